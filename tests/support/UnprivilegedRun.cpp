/*
 * Runs a test's code in a forked child, so that dropped privileges or a file-size limit never
 * touch the test program itself. Each public runner supplies a preparation step, and the shared
 * helper forks, prepares, runs the body and passes its result back as the exit code.
 */
#include "UnprivilegedRun.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void OpenPathForOthers(const QString &folder)
{
    QDir d(QFileInfo(folder).absoluteFilePath());
    while (true) {
        const QByteArray p = QFile::encodeName(d.absolutePath());
        struct stat st {};
        // Existing bits are kept: 0700 becomes 0705. A folder that cannot be changed is passed
        // over.
        if (::stat(p.constData(), &st) == 0) ::chmod(p.constData(), (st.st_mode & 07777) | S_IXOTH | S_IROTH);
        if (d.isRoot() || !d.cdUp()) break;
    }
}

namespace {
// Runs body in a forked child after prepare; its exit code, -1 when it did not end in time.
int runInChild(const std::function<bool()> &prepare, const std::function<int()> &body, int timeoutMs)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // 254 reports a failed preparation and 253 an exception, so a body returning these values
        // cannot be told apart from them.
        if (!prepare()) ::_exit(254);
        int rc = 255;
        try {
            rc = body();
        } catch (...) {
            rc = 253;
        }
        ::_exit(rc & 0xFF);
    }
    int status = 0;
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit code and gives -1.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}
} // namespace

int RunUnprivileged(const std::function<int()> &body, int timeoutMs)
{
    // The group goes first, since after setuid the process may no longer change it.
    return runInChild([] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }, body, timeoutMs);
}

int RunOnFullDisk(qint64 room, const std::function<int()> &body, int timeoutMs)
{
    return runInChild(
        [room] {
            // A write past the limit fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit lim {rlim_t(room), rlim_t(room)};
            return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
        },
        body, timeoutMs);
}
