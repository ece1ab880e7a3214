#include "UnprivilegedRun.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void OpenPathForOthers(const QString &folder)
{
    QDir d(QFileInfo(folder).absoluteFilePath());
    while (true) {
        const QByteArray p = QFile::encodeName(d.absolutePath());
        struct stat st {};
        if (::stat(p.constData(), &st) == 0) ::chmod(p.constData(), (st.st_mode & 07777) | S_IXOTH | S_IROTH);
        if (d.isRoot() || !d.cdUp()) break;
    }
}

int RunUnprivileged(const std::function<int()> &body, int timeoutMs)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(254);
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
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}
