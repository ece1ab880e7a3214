#include "platform/DurableFile.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void SyncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {
bool failWith(QString *error, const QString &why)
{
    if (error) *error = why;
    return false;
}

// Closes the descriptors it holds as it goes.
struct TOpenFiles {
    std::vector<int> fds;
    ~TOpenFiles()
    {
        for (const int fd : fds) ::close(fd);
    }
};

bool syncFile(QFile &f, QString *error)
{
    if (!f.flush()) return failWith(error, f.errorString());
    if (::fsync(f.handle()) != 0) return failWith(error, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

// Puts a synced work copy in the file's place; the work copy is removed when that fails.
bool renameWorkCopy(const QString &work, const QString &path, QString *error)
{
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(work);
        return failWith(error, why);
    }
    SyncFolderOf(path);
    return true;
}

// The file open for appending on one descriptor, made private when missing (created says
// so). One descriptor and a handful of calls: the transaction journal is appended to and
// marked for every record a controller hands over.
int openForAppend(const QByteArray &name, bool &created)
{
    created = false;
    int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    // Made by another writer in between: appended to as it is.
    return errno == EEXIST ? ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC) : -1;
}

bool appendTo(const QString &path, const QByteArray &data, const QByteArray *closeTorn, QString *error)
{
    const auto failed = [error] { return failWith(error, QString::fromLocal8Bit(std::strerror(errno))); };
    bool created = false;
    const int fd = openForAppend(QFile::encodeName(path), created);
    if (fd < 0) return failed();
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // These files hold the station's records: a new one is this user's alone.
    if (created) KeepOpenFilePrivate(fd, path);
    QByteArray out;
    if (closeTorn) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return failed();
        char last = '\n';
        if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) return failed();
        if (last != '\n') out = *closeTorn;
    }
    out += data;
    // One write where the kernel takes it whole, so a crash cuts at most the last line.
    for (qsizetype done = 0; done < out.size();) {
        const ssize_t n = ::write(fd, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return failed();
        done += n;
    }
    if (::fsync(fd) != 0) return failed();
    if (created) SyncFolderOf(path);
    return true;
}
} // namespace

bool AppendDurably(const QString &path, const QByteArray &data, QString *error) { return appendTo(path, data, nullptr, error); }

bool AppendLinesDurably(const QString &path, const QByteArray &lines, const QByteArray &closeTorn, QString *error)
{
    return appendTo(path, lines, &closeTorn, error);
}

bool SyncFilesTogether(const QStringList &paths, QString *failed, QString *error)
{
    const auto failAt = [failed, error](const QString &path) {
        if (failed) *failed = path;
        return failWith(error, QString::fromLocal8Bit(std::strerror(errno)));
    };
    TOpenFiles open;
    open.fds.reserve(size_t(paths.size()));
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failAt(path);
        open.fds.push_back(fd);
#ifdef __linux__
        // Only a start: what it meets, the sync below meets again and names.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (::fsync(open.fds[size_t(i)]) != 0) return failAt(paths.at(i));
    return true;
}

bool ReplaceDurably(const QString &path, const QByteArray &data, QString *error)
{
    const QString work = path + QStringLiteral(".new");
    {
        QFile f(work);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failWith(error, f.errorString());
        // Private before the first byte; a file shared with the companion group stays shared.
        KeepOpenFilePrivate(f.handle(), work, GroupOfFile(path));
        TWholeWrites whole(f);
        if (whole.write(data) != data.size()) {
            f.close();
            QFile::remove(work);
            return failWith(error, whole.errorString());
        }
        if (!syncFile(f, error)) {
            f.close();
            QFile::remove(work);
            return false;
        }
    }
    return renameWorkCopy(work, path, error);
}

QString StartWorkCopy(const QString &path)
{
    const QString work = path + QStringLiteral(".new");
    // The work copy is made private before a byte is written, so no writer has to see to it
    // and the content is never readable by others on its way to the file's name.
    QFile::remove(work);
    KeepFilePrivate(work, GroupOfFile(path), true);
    return work;
}

void RemoveWorkCopy(const QString &work)
{
    if (!work.isEmpty()) QFile::remove(work);
}

bool CommitWorkCopy(const QString &work, const QString &path, QString *error)
{
    // Private before it takes the file's name.
    KeepFilePrivate(work, GroupOfFile(path), false);
    {
        QFile f(work);
        if (!f.open(QIODevice::ReadOnly)) {
            const QString why = f.errorString();
            QFile::remove(work);
            return failWith(error, why);
        }
        if (::fsync(f.handle()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            f.close();
            QFile::remove(work);
            return failWith(error, why);
        }
    }
    return renameWorkCopy(work, path, error);
}

bool ReplaceDurablyBy(const QString &path, const std::function<bool(const QString &work, QString *error)> &write, QString *error)
{
    const QString work = StartWorkCopy(path);
    QString why;
    if (!write(work, &why)) {
        QFile::remove(work);
        return failWith(error, why);
    }
    return CommitWorkCopy(work, path, error);
}

QString FileFailureText(const QFileDevice &f, int systemError)
{
    if (f.error() != QFileDevice::NoError && f.errorString() != QLatin1String("Unknown error")) return f.errorString();
    if (systemError != 0) return QString::fromLocal8Bit(std::strerror(systemError));
    return f.errorString();
}

TWholeWrites::TWholeWrites(QFileDevice &file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

bool TWholeWrites::seek(qint64 pos) { return file_.seek(pos) && QIODevice::seek(pos); }

qint64 TWholeWrites::size() const { return file_.size(); }

qint64 TWholeWrites::writeData(const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        errno = 0;
        const qint64 n = file_.write(data + done, len - done);
        if (n <= 0) {
            const int system = errno ? errno : EIO;
            setErrorString(FileFailureText(file_, system));
            failed_ = true;
            return -1;
        }
        done += n;
        // A short write is the disk's: the rest would only fail the same way.
        if (done < len) {
            const int system = errno ? errno : ENOSPC;
            setErrorString(FileFailureText(file_, system));
            failed_ = true;
            return -1;
        }
    }
    return done;
}

bool CommitWhole(QSaveFile &f, QString *why)
{
    errno = 0;
    if (!f.flush()) {
        if (why) *why = FileFailureText(f, errno ? errno : EIO);
        f.cancelWriting();
        return false;
    }
    errno = 0;
    if (f.commit()) return true;
    if (why) *why = FileFailureText(f, errno ? errno : EIO);
    return false;
}
