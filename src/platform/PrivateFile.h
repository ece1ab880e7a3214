#pragma once
// Files that hold secrets (the local data file keeps the operators' passwords) are kept to
// this user alone (mode 0600), or to this user and one companion group (mode 0660).

#include <QIODevice>
#include <QString>

class QFile;

struct PrivateFileResult {
    bool ok = true;   // the file has (or, missing and not to be made, needs) no wider access
    QString note;     // what was changed or could not be, for the log; empty when nothing was
};

// Gives path the private mode: 0600, or 0660 with its group set to group when group is not
// empty. A missing file is made empty with that mode when create is set, else left missing.
// A file with no write permission keeps none (it stays read-only, only narrower). A wider
// file is narrowed and the note says from which mode. An unknown group falls back to 0600.
PrivateFileResult KeepFilePrivate(const QString &path, const QString &group, bool create);

// The same for a file already open on fd (a work copy being written, whatever its name),
// so that what it becomes is private from its first byte; path names it in the note.
PrivateFileResult KeepOpenFilePrivate(int fd, const QString &path, const QString &group = QString());
// Opens file (its name already set) in mode for the station's own records: a file it makes
// is this user's alone from its first byte, and one found wider is narrowed (KeepOpenFilePrivate).
bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode);
// The group that shares path with this user alone (group access, none for others), or empty
// when none does: a replacement of the file keeps that sharing.
QString GroupOfFile(const QString &path);

// The text of the last system error (errno), for the notes and logs of file steps.
QString ErrnoText();
