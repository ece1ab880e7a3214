/*
 * Mounts a size-limited tmpfs on a fresh temporary folder and fills it on demand, so that writes
 * there run out of space. The constructor makes the folder and then mounts on it, recording the
 * reason if either step fails. The filler that takes up the space is an ordinary file on that
 * disk, left out of the listing but removed by clearing.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QString fillerName() { return QStringLiteral(".filler"); }
}

TSmallDisk::TSmallDisk(qint64 bytes)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/smalldisk-XXXXXX"));
    // mkdtemp replaces the X's in the buffer itself, so the folder's name is read back from it
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
        why_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    path_ = QFile::decodeName(pattern);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", pattern.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        why_ = QStringLiteral("cannot mount a small disk: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

TSmallDisk::~TSmallDisk()
{
    // An empty path means no folder was made; after a failed mount the folder exists and still has
    // to go.
    if (path_.isEmpty()) return;
    const QByteArray p = QFile::encodeName(path_);
    // Detached at once even when a file on it is still open.
    if (mounted_) ::umount2(p.constData(), MNT_DETACH);
    QDir(path_).removeRecursively();
}

QStringList TSmallDisk::Entries() const
{
    QStringList out = QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    out.removeAll(fillerName());
    return out;
}

bool TSmallDisk::LeaveRoom(qint64 room)
{
    const QByteArray name = QFile::encodeName(File(fillerName()));
    // Truncating gives back an earlier filler's space before the free space is measured.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    QStorageInfo info(path_);
    info.refresh();
    const qint64 take = info.bytesAvailable() - room;
    const QByteArray block(4096, 'f');
    bool ok = true;
    // With 262144 bytes free and a room of 8192, take is 253952, which is 62 blocks.
    for (qint64 done = 0; ok && done + block.size() <= take;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        ok = n == block.size();
        done += n > 0 ? n : 0;
    }
    ::close(fd);
    return ok;
}

void TSmallDisk::Clear()
{
    for (const QString &e : QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!QFile::remove(File(e))) QDir(File(e)).removeRecursively();
}
