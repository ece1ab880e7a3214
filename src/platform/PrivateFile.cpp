#include "platform/PrivateFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

namespace {
QString octal(mode_t m) { return QStringLiteral("0%1").arg(m & 07777, 3, 8, QLatin1Char('0')); }
}

namespace {
// The group id of group, or -1 (with a note) when it is empty or unknown.
gid_t groupId(const QString &group, const QString &path, PrivateFileResult &r)
{
    if (group.isEmpty()) return static_cast<gid_t>(-1);
    const QByteArray g = group.toLocal8Bit();
    if (const struct group *gr = getgrnam(g.constData())) return gr->gr_gid;
    r.note = QStringLiteral("no group \"%1\": %2 kept to this user alone; ").arg(group, path);
    return static_cast<gid_t>(-1);
}

// Narrows the open file fd (named path in the notes) to the private mode.
void narrow(int fd, const QString &path, const QString &group, gid_t gid, PrivateFileResult &r)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        r.ok = false;
        r.note += QStringLiteral("%1 not checked: %2").arg(path, ErrnoText());
        return;
    }
    const mode_t wanted = gid == static_cast<gid_t>(-1) ? 0600 : 0660;
    // A read-only file stays read-only; it only loses what others could read.
    const mode_t current = st.st_mode & 07777;
    const mode_t target = (current & 0222) ? wanted : (wanted & 0444);
    if (gid != static_cast<gid_t>(-1) && st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
        r.ok = false;
        r.note += QStringLiteral("cannot give %1 to group %2: %3; ").arg(path, group, ErrnoText());
    }
    if (current != target) {
        if (fchmod(fd, target) != 0) {
            r.ok = false;
            r.note += QStringLiteral("%1 stays %2, could not be made %3: %4").arg(path, octal(current), octal(target), ErrnoText());
        } else if (current & ~target & 0777) {
            r.note += QStringLiteral("%1 was %2, now %3").arg(path, octal(current), octal(target));
        }
    }
    if (r.note.endsWith(QLatin1String("; "))) r.note.chop(2);
}
} // namespace

PrivateFileResult KeepFilePrivate(const QString &path, const QString &group, bool create)
{
    PrivateFileResult r;
    const QByteArray p = path.toLocal8Bit();
    const gid_t gid = groupId(group, path, r);
    const mode_t wanted = gid == static_cast<gid_t>(-1) ? 0600 : 0660;
    int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        if (!create) return r;
        fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, wanted);
        if (fd < 0 && errno == EEXIST) fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        r.ok = false;
        r.note += QStringLiteral("%1 not checked: %2").arg(path, ErrnoText());
        return r;
    }
    narrow(fd, path, group, gid, r);
    ::close(fd);
    return r;
}

PrivateFileResult KeepOpenFilePrivate(int fd, const QString &path, const QString &group)
{
    PrivateFileResult r;
    if (fd < 0) {
        r.ok = false;
        r.note = path + QStringLiteral(" not checked: not open");
        return r;
    }
    narrow(fd, path, group, groupId(group, path, r), r);
    return r;
}

QString GroupOfFile(const QString &path)
{
    struct stat st {};
    // Shared with a group and kept from everybody else: the mode the companion group is given.
    if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !(st.st_mode & 0060) || (st.st_mode & 0007)) return {};
    const struct group *gr = getgrgid(st.st_gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString();
}

bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode)
{
    // Made with the owner's bits only, so no other user can open it between its making and
    // its narrowing; a reading open makes nothing and changes nothing.
    if (!(mode & QIODevice::WriteOnly)) return file.open(mode);
    if (!file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    KeepOpenFilePrivate(file.handle(), file.fileName());
    return true;
}
