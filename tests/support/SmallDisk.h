#pragma once
// A folder on a file system of its own, a few hundred kilobytes large, so that a writer meets
// a really full disk: the system's own "No space left on device", short writes and all. It is
// a tmpfs mounted for the test and unmounted afterwards; mounting needs the super-user's
// rights, and Ready() is false (with the reason in Why()) where the test may not mount.

#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

class TSmallDisk {
public:
    explicit TSmallDisk(qint64 bytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Ready() const { return mounted_; }
    QString Why() const { return why_; }
    QString Path() const { return path_; }
    QString File(const QString &name) const { return path_ + QLatin1Char('/') + name; }
    // Every entry of the folder, hidden ones included.
    QStringList Entries() const;
    // Fills the disk with a file of its own until at most `room` bytes are left for others.
    bool LeaveRoom(qint64 room);
    // Removes the filler and every entry.
    void Clear();

private:
    QString path_, why_;
    bool mounted_ = false;
};

// While it lives, no file of the process grows past `bytes` (0: no limit set): a write beyond
// is refused by the system ("File too large") instead of ending the process, on any disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(qint64 bytes)
    {
        if (bytes <= 0) return;
        set_ = ::getrlimit(RLIMIT_FSIZE, &was_) == 0;
        if (!set_) return;
        signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = was_;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        if (!set_) return;
        ::setrlimit(RLIMIT_FSIZE, &was_);
        ::signal(SIGXFSZ, signal_);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    bool set_ = false;
    rlimit was_{};
    void (*signal_)(int) = SIG_DFL;
};
