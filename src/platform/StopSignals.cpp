/*
 * Carries a stop signal out of its handler over a socket pair: the handler writes one byte, the
 * notifier wakes the event loop, and readPipe emits Raised for each byte waiting. The first
 * instance claims g_writeFd; another one made while it is set installs nothing.
 */
#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The write end for the handler; only async-signal-safe calls happen there.
volatile sig_atomic_t g_writeFd = -1;

extern "C" void onStopSignal(int sig)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}
} // namespace

TStopSignals::TStopSignals(QObject *parent) : QObject(parent)
{
    if (g_writeFd >= 0) return; // another instance has them
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    g_writeFd = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &sa, &oldTerm_) == 0 && ::sigaction(SIGINT, &sa, &oldInt_) == 0;
}

TStopSignals::~TStopSignals()
{
    if (fds_[0] < 0) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    // The old handlers are restored first, so that a new signal no longer writes to a descriptor
    // about to be closed.
    g_writeFd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TStopSignals::readPipe()
{
    unsigned char b = 0;
    while (::read(fds_[1], &b, 1) == 1) Q_EMIT Raised(int(b));
}
