#include "platform/DurableFile.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool failWith(QString *error, const QString &why)
{
    if (error) *error = why;
    return false;
}

bool syncFile(QFile &f, QString *error)
{
    if (!f.flush()) return failWith(error, f.errorString());
    if (::fsync(f.handle()) != 0) return failWith(error, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

// A new or renamed entry is only safe once its folder is synced too.
void syncFolder(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
// Puts a synced work copy in the file's place; the work copy is removed when that fails.
bool renameWorkCopy(const QString &work, const QString &path, QString *error)
{
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(work);
        return failWith(error, why);
    }
    syncFolder(path);
    return true;
}
} // namespace

bool AppendDurably(const QString &path, const QByteArray &data, QString *error)
{
    const bool existed = QFile::exists(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return failWith(error, f.errorString());
    // These files hold the station's records: a new one is this user's alone.
    if (!existed) KeepOpenFilePrivate(f.handle(), path);
    if (f.write(data) != data.size()) return failWith(error, f.errorString());
    if (!syncFile(f, error)) return false;
    f.close();
    if (!existed) syncFolder(path);
    return true;
}

bool AppendLinesDurably(const QString &path, const QByteArray &lines, const QByteArray &closeTorn, QString *error)
{
    QByteArray data = lines;
    QFile f(path);
    if (f.exists() && f.size() > 0) {
        if (!f.open(QIODevice::ReadOnly)) return failWith(error, f.errorString());
        char last = '\n';
        const bool read = f.seek(f.size() - 1) && f.getChar(&last);
        f.close();
        if (!read) return failWith(error, f.errorString());
        if (last != '\n') data.prepend(closeTorn);
    }
    return AppendDurably(path, data, error);
}

bool ReplaceDurably(const QString &path, const QByteArray &data, QString *error)
{
    const QString work = path + QStringLiteral(".new");
    {
        QFile f(work);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failWith(error, f.errorString());
        // Private before the first byte; a file shared with the companion group stays shared.
        KeepOpenFilePrivate(f.handle(), work, GroupOfFile(path));
        if (f.write(data) != data.size()) {
            f.close();
            QFile::remove(work);
            return failWith(error, f.errorString());
        }
        if (!syncFile(f, error)) {
            f.close();
            QFile::remove(work);
            return false;
        }
    }
    return renameWorkCopy(work, path, error);
}

bool ReplaceDurablyBy(const QString &path, const std::function<bool(const QString &work, QString *error)> &write, QString *error)
{
    const QString work = path + QStringLiteral(".new");
    QString why;
    // The work copy is made private before a byte is written, so no writer has to see to it
    // and the content is never readable by others on its way to the file's name.
    QFile::remove(work);
    KeepFilePrivate(work, GroupOfFile(path), true);
    if (!write(work, &why)) {
        QFile::remove(work);
        return failWith(error, why);
    }
    // Private before it takes the file's name.
    KeepFilePrivate(work, GroupOfFile(path), false);
    {
        QFile f(work);
        if (!f.open(QIODevice::ReadOnly)) {
            QFile::remove(work);
            return failWith(error, f.errorString());
        }
        if (::fsync(f.handle()) != 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            f.close();
            QFile::remove(work);
            return failWith(error, why);
        }
    }
    return renameWorkCopy(work, path, error);
}
