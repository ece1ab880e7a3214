/*
 * Runs one outgoing TCP connection at a time as a small state machine driven by a read and a write
 * notifier. connectToHost fills a list of addresses, directly or through a lookup, and connectNext
 * tries them until one attempt is under way; the notifiers then report its success or failure.
 * Once connected, arriving bytes gather in a buffer for readAll, and unsent bytes wait for the
 * socket to become writable. Both closing and failing go through release, which puts the idle pipe
 * back under the watched descriptor. A counter that changes with each attempt lets late callbacks,
 * and code resuming after a signal, notice that their connection is gone.
 */
#include "comm/wire/LinkSocket.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one readable event takes at most before the loop runs again.
constexpr qsizetype ReadPerEvent = 64 * 1024;

// Sorts the errno of a failed connect into Qt's error kinds; the exact cause stays readable in the
// error text, which fail makes from the same errno.
QAbstractSocket::SocketError connectError(int errnum)
{
    switch (errnum) {
    case ECONNREFUSED:
    case EINVAL: return QAbstractSocket::ConnectionRefusedError;
    case EACCES:
    case EPERM: return QAbstractSocket::SocketAccessError;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return QAbstractSocket::SocketResourceError;
    case EADDRNOTAVAIL: return QAbstractSocket::SocketAddressNotAvailableError;
    case EAFNOSUPPORT: return QAbstractSocket::UnsupportedSocketOperationError;
    default: return QAbstractSocket::NetworkError;
    }
}

QAbstractSocket::SocketError streamError(int errnum)
{
    if (errnum == ECONNRESET || errnum == EPIPE) return QAbstractSocket::RemoteHostClosedError;
    if (errnum == ENOBUFS || errnum == ENOMEM) return QAbstractSocket::SocketResourceError;
    return QAbstractSocket::NetworkError;
}

QString errnoText(int errnum) { return QString::fromLocal8Bit(std::strerror(errnum)); }

} // namespace

TLinkSocket::TLinkSocket(QObject *parent) : QObject(parent)
{
    // If the pipe or the duplicate cannot be made, fd_ stays -1 and there are no notifiers.
    // Connecting then fails through connectNext with EMFILE.
    if (::pipe2(idle_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // A second number for the pipe's read end: connections replace this one, while idle_[0] stays
    // open to be copied back by release.
    fd_ = ::fcntl(idle_[0], F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Reading watches the number for the socket's whole life: the idle pipe never wakes it.
    readWatch_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(readWatch_, &QSocketNotifier::activated, this, &TLinkSocket::onReadable);
    writeWatch_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Write, this);
    // A connected socket is writable nearly all the time, so this notifier is on only while a
    // connect or unsent data waits for it.
    writeWatch_->setEnabled(false);
    connect(writeWatch_, &QSocketNotifier::activated, this, &TLinkSocket::onWritable);
}

TLinkSocket::~TLinkSocket()
{
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    // The notifiers go before their descriptor is closed, so that they never watch a closed
    // number.
    delete readWatch_;
    delete writeWatch_;
    for (int fd : {fd_, idle_[0], idle_[1]})
        if (fd >= 0) ::close(fd);
}

void TLinkSocket::connectToHost(const QString &host, quint16 port)
{
    if (state_ != QAbstractSocket::UnconnectedState) return;
    // From here on, a lookup result or queued failure of an earlier attempt no longer matches and
    // is ignored.
    ++attempt_;
    error_ = QAbstractSocket::UnknownSocketError;
    errorText_.clear();
    in_.clear();
    out_.clear();
    outSent_ = 0;
    port_ = port;
    addresses_.clear();
    QHostAddress address;
    if (address.setAddress(host)) {
        addresses_.append(address);
        state_ = QAbstractSocket::ConnectingState;
        connectNext();
        return;
    }
    state_ = QAbstractSocket::HostLookupState;
    const quint64 attempt = attempt_;
    lookupId_ = QHostInfo::lookupHost(host, this, [this, attempt](const QHostInfo &info) {
        // A result that belongs to an attempt since closed or replaced must not touch the current
        // one.
        if (attempt == attempt_) lookedUp(info);
    });
}

void TLinkSocket::lookedUp(const QHostInfo &info)
{
    lookupId_ = -1;
    if (state_ != QAbstractSocket::HostLookupState) return;
    addresses_ = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    if (addresses_.isEmpty()) {
        state_ = QAbstractSocket::UnconnectedState;
        error_ = QAbstractSocket::HostNotFoundError;
        errorText_ = QStringLiteral("Host not found");
        Q_EMIT errorOccurred(error_);
        return;
    }
    state_ = QAbstractSocket::ConnectingState;
    connectNext();
}

void TLinkSocket::connectNext()
{
    // Reported when the list holds no IPv4 or IPv6 address at all, so that no system call sets a
    // cause.
    int lastError = EADDRNOTAVAIL;
    while (!addresses_.isEmpty()) {
        // Taken off the list before it is tried, so a later call from fail goes on with the next
        // address.
        const QHostAddress address = addresses_.takeFirst();
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        const sockaddr *to = nullptr;
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port_);
            v4.sin_addr.s_addr = htonl(address.toIPv4Address());
            to = reinterpret_cast<const sockaddr *>(&v4);
            length = sizeof v4;
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port_);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&v6.sin6_addr, &bytes, sizeof v6.sin6_addr);
            const QString scope = address.scopeId();
            if (!scope.isEmpty()) {
                bool numeric = false;
                // A scope may be an index such as "2" or an interface name such as "eth0", which
                // is looked up; an unknown name gives 0.
                v6.sin6_scope_id = scope.toUInt(&numeric);
                if (!numeric) v6.sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
            }
            to = reinterpret_cast<const sockaddr *>(&v6);
            length = sizeof v6;
        } else {
            continue;
        }
        if (fd_ < 0) {
            lastError = EMFILE;
            break;
        }
        const int s = ::socket(to->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        // The connection takes the watched number; the idle pipe's copy there is closed.
        const bool moved = ::dup3(s, fd_, O_CLOEXEC) == fd_;
        // Saved before close, which may overwrite errno. The value means something only if the
        // move failed.
        lastError = errno;
        ::close(s);
        if (!moved) continue;
        hasSocket_ = true;
        // release switches reading off when the pipe could not be put back; the new connection
        // needs it again.
        if (!readWatch_->isEnabled()) readWatch_->setEnabled(true);
        if (::connect(fd_, to, length) == 0 || errno == EINPROGRESS) {
            // Writable once connected (or failed); a connect that ended at once is told
            // from the loop all the same.
            setWriteWatch(true);
            return;
        }
        // Taken before release, whose own system calls may change errno.
        lastError = errno;
        release();
    }
    // No address could be tried: the failure is told from the loop, as a refused connect is.
    const quint64 attempt = attempt_;
    // Queued because connectNext may be running inside connectToHost, whose caller must not get
    // errorOccurred before the call returns. By the time it runs, close or a new connect may have
    // come, hence the check of attempt and state.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, lastError] {
            if (attempt == attempt_ && state_ == QAbstractSocket::ConnectingState)
                fail(connectError(lastError), lastError, false);
        },
        Qt::QueuedConnection);
}

void TLinkSocket::onReadable()
{
    if (state_ == QAbstractSocket::ConnectingState) {
        // A connect that fails shows as an error or a hang-up on the socket.
        if (!hasSocket_) return;
        // Reading SO_ERROR also clears it, so the value is passed on to fail at once. Zero means
        // the connect is still open, and onWritable decides it.
        int err = 0;
        socklen_t length = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) == 0 && err != 0) fail(connectError(err), err, true);
        return;
    }
    if (state_ != QAbstractSocket::ConnectedState) return;
    const quint64 attempt = attempt_;
    qsizetype taken = 0;
    int failure = 0;
    bool ended = false;
    char buffer[16 * 1024];
    // Four full reads of 16 KB reach the 64 KB limit and end the loop. What remains keeps the
    // socket readable, so the notifier fires again after other events have had their turn.
    while (taken < ReadPerEvent) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            in_.append(buffer, qsizetype(n));
            taken += n;
        } else if (n == 0) {
            ended = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) failure = errno;
            break;
        }
    }
    if (taken > 0) {
        // Told before an end or failure found in the same pass, so the last bytes can be read
        // before the connection is reported lost.
        Q_EMIT readyRead();
        // A readyRead handler may have closed the socket or connected it anew; the end found above
        // would then belong to the old connection.
        if (attempt != attempt_ || state_ != QAbstractSocket::ConnectedState) return;
    }
    if (ended) {
        // Set here because fail, given errno 0, leaves the text alone.
        errorText_ = QStringLiteral("The remote host closed the connection");
        fail(QAbstractSocket::RemoteHostClosedError, 0, false);
    } else if (failure) {
        fail(streamError(failure), failure, false);
    }
}

void TLinkSocket::onWritable()
{
    if (!hasSocket_) return;
    if (state_ == QAbstractSocket::ConnectingState) {
        int err = 0;
        socklen_t length = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err != 0) {
            fail(connectError(err), err, true);
            return;
        }
        // Writable with no error is connected; a peer name proves it.
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd_, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) {
            // Not connected yet: an event left over from the connection this number held
            // before. A socket that is writable all the same will never connect.
            const int failure = errno;
            // Asks with no waiting whether the socket is ready at this moment. If it is not, the
            // event was stale and the write notifier stays on for the real one.
            pollfd now{fd_, POLLOUT, 0};
            if (::poll(&now, 1, 0) == 1 && (now.revents & (POLLOUT | POLLERR | POLLHUP)))
                fail(connectError(failure), failure, true);
            return;
        }
        // Switched off before the signal: a connected() handler may write, and flushOut may then
        // need it on.
        setWriteWatch(false);
        state_ = QAbstractSocket::ConnectedState;
        Q_EMIT connected();
        return;
    }
    if (state_ == QAbstractSocket::ConnectedState) flushOut();
}

// Sends from outSent_ onwards until the buffer is empty or the kernel takes no more. False means
// that fail has already run and its signals have been sent.
bool TLinkSocket::flushOut()
{
    while (outSent_ < out_.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd_, out_.constData() + outSent_, size_t(out_.size() - outSent_),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outSent_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            fail(streamError(err), err, false);
            return false;
        }
        // The rest stays in out_, and onWritable continues here when there is room.
        setWriteWatch(true);
        return true;
    }
    out_.clear();
    outSent_ = 0;
    setWriteWatch(false);
    return true;
}

qint64 TLinkSocket::write(const QByteArray &data)
{
    if (state_ != QAbstractSocket::ConnectedState) {
        errorText_ = QStringLiteral("Socket is not connected");
        return -1;
    }
    if (data.isEmpty()) return 0;
    const bool queued = !out_.isEmpty();
    out_.append(data);
    // With 1000 bytes held and 600 of them sent, adding 200 makes 1200, and the next send starts
    // at 600. The write notifier is already on for the waiting part.
    if (queued) return data.size(); // behind what waits, in order
    return flushOut() ? data.size() : -1;
}

QByteArray TLinkSocket::readAll()
{
    QByteArray all;
    // The swap hands the bytes over and leaves the buffer empty for the next arrivals.
    all.swap(in_);
    return all;
}

// Reports trouble only by its result: the state stays connected and no signal is sent, so after
// false it is for the caller to close.
bool TLinkSocket::dropArrived()
{
    if (state_ != QAbstractSocket::ConnectedState) return false;
    in_.clear();
    char buffer[4096];
    // A peer that never stops talking is not a link to keep.
    qsizetype dropped = 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            dropped += n;
            // Sixteen full reads of 4096 bytes just reach the limit; one more byte goes over it.
            if (dropped > ReadPerEvent) return false;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // Nothing left to read is the good outcome; other errors mean the connection failed.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void TLinkSocket::close()
{
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    const bool wasConnected = state_ == QAbstractSocket::ConnectedState;
    // Makes queued callbacks stale, and tells onReadable or fail, if this call came from one of
    // their signals, to stop.
    ++attempt_;
    release();
    addresses_.clear();
    in_.clear();
    state_ = QAbstractSocket::UnconnectedState;
    // Sent last, with the state already unconnected, so a handler may connect again at once.
    if (wasConnected) Q_EMIT disconnected();
}

void TLinkSocket::release()
{
    if (hasSocket_) {
        // Closes the connection and puts the idle pipe back under the watched number. The
        // number itself is never closed: a file opened meanwhile could take it and be
        // watched (and later replaced) as this socket. Should the pipe not take its place,
        // the socket stays there shut and unwatched until the next connection replaces it.
        int moved;
        // dup3 closes the connection and installs the pipe in one step, so the number is at no
        // moment free. EINTR and EBUSY are passing conditions and are retried.
        do moved = ::dup3(idle_[0], fd_, O_CLOEXEC);
        while (moved < 0 && (errno == EINTR || errno == EBUSY));
        if (moved != fd_) {
            ::shutdown(fd_, SHUT_RDWR);
            readWatch_->setEnabled(false);
        }
        hasSocket_ = false;
    }
    setWriteWatch(false);
    out_.clear();
    outSent_ = 0;
}

// While connecting, an error moves on to the next address if tryNext is set and one is left;
// otherwise it ends the attempt with errorOccurred alone. On an established connection,
// disconnected follows as well.
void TLinkSocket::fail(QAbstractSocket::SocketError error, int errnum, bool tryNext)
{
    if (state_ == QAbstractSocket::ConnectingState) {
        // Must come before connectNext, which puts its new socket under the same number.
        release();
        if (tryNext && !addresses_.isEmpty()) {
            connectNext();
            return;
        }
        state_ = QAbstractSocket::UnconnectedState;
        error_ = error;
        if (errnum) errorText_ = errnoText(errnum);
        Q_EMIT errorOccurred(error);
        return;
    }
    // A connection that breaks reports the error while still up, then its end.
    const quint64 attempt = attempt_;
    error_ = error;
    if (errnum) errorText_ = errnoText(errnum);
    Q_EMIT errorOccurred(error);
    // The error handler may already have closed or reconnected; going on would tear down the new
    // connection or report the end twice.
    if (attempt != attempt_ || state_ != QAbstractSocket::ConnectedState) return;
    ++attempt_;
    release();
    // Unread bytes were still there for the errorOccurred handler; what it left is dropped.
    in_.clear();
    state_ = QAbstractSocket::UnconnectedState;
    Q_EMIT disconnected();
}

void TLinkSocket::setWriteWatch(bool on)
{
    // The notifiers are null if the constructor could not get its descriptors. Switching only on a
    // change spares work, as flushOut calls this after each complete send.
    if (writeWatch_ && writeWatch_->isEnabled() != on) writeWatch_->setEnabled(on);
}
