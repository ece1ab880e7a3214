#include "platform/SharedMemoryView.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedMemoryView::~SharedMemoryView() { Close(); }

bool SharedMemoryView::Create(const QString &name, std::size_t size)
{
    Close();
    failure_ = Failure::Object;
    const QByteArray path = "/" + name.toLocal8Bit();
    const int fd = shm_open(path.constData(), O_CREAT | O_RDWR, 0666);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    fchmod(fd, 0666);
    struct stat st {};
    if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    failure_ = Failure::View;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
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
