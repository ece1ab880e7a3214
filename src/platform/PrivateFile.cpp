#include "platform/PrivateFile.h"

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

PrivateFileResult KeepFilePrivate(const QString &path, const QString &group, bool create)
{
    PrivateFileResult r;
    const QByteArray p = path.toLocal8Bit();
    gid_t gid = static_cast<gid_t>(-1);
    if (!group.isEmpty()) {
        const QByteArray g = group.toLocal8Bit();
        if (const struct group *gr = getgrnam(g.constData())) gid = gr->gr_gid;
        else r.note = QStringLiteral("no group \"%1\": %2 kept to this user alone; ").arg(group, path);
    }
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
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        r.ok = false;
        r.note += QStringLiteral("%1 not checked: %2").arg(path, ErrnoText());
        ::close(fd);
        return r;
    }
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
    ::close(fd);
    if (r.note.endsWith(QLatin1String("; "))) r.note.chop(2);
    return r;
}
