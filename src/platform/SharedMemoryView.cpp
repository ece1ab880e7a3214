/*
 * Makes or opens a named shared memory object, checks its owner, sets its group, rights and size,
 * then maps it. failure_ is set ahead of each stage, so an early return leaves the stage that
 * failed. Close unmaps the view only; the object stays under its name.
 */
#include "platform/SharedMemoryView.h"

#include "platform/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedMemoryView::~SharedMemoryView() { Close(); }

bool SharedMemoryView::Create(const QString &name, std::size_t size, const QString &companionGroup)
{
    Close();
    failure_ = Failure::Object;
    error_.clear();
    // -1 stands for no group asked for.
    gid_t gid = static_cast<gid_t>(-1);
    if (!companionGroup.isEmpty()) {
        const QByteArray g = companionGroup.toLocal8Bit();
        const struct group *gr = getgrnam(g.constData());
        if (!gr) {
            error_ = QStringLiteral("no group \"%1\" for companion programs").arg(companionGroup);
            return false;
        }
        gid = gr->gr_gid;
    }
    const mode_t mode = companionGroup.isEmpty() ? 0600 : 0660;
    const QByteArray path = "/" + name.toLocal8Bit();
    const int fd = shm_open(path.constData(), O_CREAT | O_RDWR, mode);
    if (fd < 0) {
        error_ = ErrnoText();
        return false;
    }
    // The reason is built before this runs, so close cannot change the errno it tells.
    auto fail = [&](const QString &why) {
        error_ = why;
        ::close(fd);
        return false;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(ErrnoText());
    // A view another account made could be read or written behind the station's back.
    if (st.st_uid != geteuid())
        return fail(QStringLiteral("%1 is owned by another user (uid %2), not used").arg(name).arg(st.st_uid));
    if (gid != static_cast<gid_t>(-1) && st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0)
        return fail(QStringLiteral("cannot give %1 to group %2: %3").arg(name, companionGroup, ErrnoText()));
    // shm_open applies the mode to a new object only, and less the umask, so the rights are set
    // here again.
    if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) return fail(ErrnoText());
    // A larger object keeps its size, as cutting it would take pages from programs that have them
    // mapped.
    if (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(ErrnoText());
    failure_ = Failure::View;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        error_ = ErrnoText();
        return false;
    }
    failure_ = Failure::None;
    data_ = static_cast<char *>(p);
    size_ = size;
    return true;
}

void SharedMemoryView::Close()
{
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
