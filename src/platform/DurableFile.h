#pragma once
// Writes that are on the disk when they return: the data is flushed and synced, so a crash
// or a power cut right afterwards keeps it. For the few files whose loss loses data, not
// for logs.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

// Appends data to the file (made when missing) and syncs it. False with the reason in
// error when the data may not be on disk.
bool AppendDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
// As AppendDurably for a file of lines: a last line left without its end by a crash is
// closed off first with closeTorn (which should make it a line its reader refuses), so the
// lines appended are never merged into it.
bool AppendLinesDurably(const QString &path, const QByteArray &lines, const QByteArray &closeTorn = "\n",
                        QString *error = nullptr);
// Replaces the file's content as one step: a work copy is written and synced, then renamed
// over the file, so a reader finds either the old or the new content.
bool ReplaceDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
// As ReplaceDurably for content that write() puts into the work copy whose path it is given
// (for a library that writes files by name). The work copy is synced and renamed over the
// file when write() succeeds, and removed when it fails; write() gives the reason then.
bool ReplaceDurablyBy(const QString &path, const std::function<bool(const QString &work, QString *error)> &write,
                      QString *error = nullptr);
// The two ends of ReplaceDurablyBy for a work copy written over a longer time: the name of
// the work copy beside path, made empty and private where it can be (where it cannot, its
// writer meets the reason), and, once it is complete, its sync and rename over path. A work
// copy given up is only removed (RemoveWorkCopy); one that fails to take the file's name is
// removed too.
QString StartWorkCopy(const QString &path);
bool CommitWorkCopy(const QString &work, const QString &path, QString *error = nullptr);
void RemoveWorkCopy(const QString &work);

// A new or renamed entry is only safe once its folder is synced too: syncs the folder that
// holds path.
void SyncFolderOf(const QString &path);

// Puts files written without a sync on the disk, for work copies that take their names
// together: the writing of every one is started before any is waited for, so the disk takes
// them in one go instead of one file after another. False at the first that cannot be
// synced, with its path and the reason.
bool SyncFilesTogether(const QStringList &paths, QString *failed = nullptr, QString *error = nullptr);

class QFileDevice;
class QSaveFile;

// The reason a step on a file failed: the file's own error text, else the system's last
// error (a write the disk took only part of sets no error of the file's own, and its text
// then reads "Unknown error").
QString FileFailureText(const QFileDevice &f, int systemError);

// Writes that reach a file whole or fail with their reason: a write the file takes only in
// part (the disk filled up) fails here, with the system's reason ("No space left on device")
// as this device's error text. Seeks go through to the file.
class TWholeWrites : public QIODevice {
public:
    explicit TWholeWrites(QFileDevice &file);
    // A write has failed (for a writer that does not look at what each write answers).
    bool Failed() const { return failed_; }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    QFileDevice &file_;
    bool failed_ = false;
};

// Puts a save file's complete work copy in its place: flushed first, so that a disk that
// fills up with the last bytes is named, then committed. False with the reason (the work
// copy is then gone).
bool CommitWhole(QSaveFile &f, QString *why);
