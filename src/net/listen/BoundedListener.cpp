#include "net/listen/BoundedListener.h"

#include "platform/Clock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/socket.h>
#include <utility>

namespace bounded_listener {
// The most one reply part gives at once: a file goes out in pieces of this size at most.
constexpr qint64 PieceBytes = 64 * 1024;

// A later reply: its place among the connection's replies and its maker's handle share it.
struct TLaterBytes {
    TBytesPart Bytes{QByteArray()};
    bool Given = false;
    bool Dropped = false; // its place went with its connection
};
class TLaterPart : public IReplyPart {
public:
    explicit TLaterPart(std::shared_ptr<TLaterBytes> later) : later_(std::move(later)) {}
    ~TLaterPart() override { later_->Dropped = true; }
    QByteArray Next(qint64 max, bool &ok) override
    {
        ok = true;
        return later_->Given ? later_->Bytes.Next(max, ok) : QByteArray();
    }
    bool Ready() const override { return later_->Given; }

private:
    std::shared_ptr<TLaterBytes> later_;
};
class TLaterHandle : public TLaterReply {
public:
    TLaterHandle(std::shared_ptr<TLaterBytes> later, std::function<void()> given) : later_(std::move(later)), given_(std::move(given)) {}
    void Give(const QByteArray &bytes) override
    {
        if (later_->Given || later_->Dropped) return;
        later_->Bytes = TBytesPart(bytes);
        later_->Given = true;
        given_();
    }
    bool Awaited() const override { return !later_->Given && !later_->Dropped; }

private:
    std::shared_ptr<TLaterBytes> later_;
    std::function<void()> given_;
};
} // namespace bounded_listener

QByteArray TBytesPart::Next(qint64 max, bool &ok)
{
    ok = true;
    const qsizetype n = qsizetype(qMin<qint64>(max, bytes_.size() - given_));
    if (n <= 0) return QByteArray();
    // Mostly the whole of it at once, without a copy.
    QByteArray out = given_ == 0 && n == bytes_.size() ? bytes_ : bytes_.mid(given_, n);
    given_ += n;
    return out;
}

TBoundedListener::TBoundedListener(const TListenerLimits &limits, QObject *parent) : QObject(parent), limits_(limits)
{
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &TBoundedListener::onNewConnection);
    drainTimer_ = new QTimer(this);
    drainTimer_->setSingleShot(true);
    drainTimer_->setInterval(0);
    connect(drainTimer_, &QTimer::timeout, this, &TBoundedListener::drain);
    sweepTimer_ = new QTimer(this);
    sweepTimer_->setInterval(limits_.SweepMs);
    connect(sweepTimer_, &QTimer::timeout, this, &TBoundedListener::sweep);
}

TBoundedListener::~TBoundedListener()
{
    // Its owner is being taken down: nothing the flush stirs on a socket may call back into it.
    for (auto it = peers_.begin(); it != peers_.end(); ++it) it.key()->disconnect(this);
    flushReady();
}

void TBoundedListener::flushReady()
{
    // An answer given as the station stops (a command that will not run now) is pushed to the
    // line as far as the line takes it without waiting; the close drops only what is left.
    // A flush can end a connection (its error closes it), so each is looked up again.
    const auto sockets = peers_.keys();
    for (QTcpSocket *s : sockets)
        if (const std::shared_ptr<Peer> p = peers_.value(s); p && !p->Closed) s->flush();
}

QString TBoundedListener::AddressText(const QString &address)
{
    const QHostAddress a(address);
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : address;
}

bool TBoundedListener::Listen(const QHostAddress &address, quint16 port)
{
    if (server_->isListening()) return true;
    // Room in the system's queue for a burst of newcomers several times what the listener
    // holds: a connection the queue has no room for looks open to its peer but is not taken
    // until its peer tries again, seconds later, and newcomers that wait for a refusal stay
    // there meanwhile (the system caps the queue at its own bound).
    server_->setListenBacklogSize(std::max(server_->listenBacklogSize(), 4 * (limits_.MaxConnections + limits_.MaxRefusing)));
    if (!server_->listen(address, port)) return false;
    sweepTimer_->start();
    return true;
}

void TBoundedListener::Close()
{
    server_->close();
    sweepTimer_->stop();
    flushReady();
    const auto sockets = peers_.keys();
    for (QTcpSocket *s : sockets) CloseConnection(s);
    for (const QPointer<QTcpSocket> &s : std::exchange(waitingNewcomers_, {}))
        if (s) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
}

void TBoundedListener::SetConnectionLimits(int maxConnections, int maxPerAddress)
{
    limits_.MaxConnections = std::max(1, maxConnections);
    limits_.MaxPerAddress = std::clamp(maxPerAddress, 1, limits_.MaxConnections);
}

bool TBoundedListener::IsListening() const { return server_->isListening(); }
quint16 TBoundedListener::Port() const { return server_->serverPort(); }

TBoundedListener::Peer *TBoundedListener::Find(QTcpSocket *socket) const { return peers_.value(socket).get(); }

qint64 TBoundedListener::UnsentBytes() const
{
    qint64 n = 0;
    for (const auto &p : peers_) n += p->Socket->bytesToWrite();
    return n;
}

void TBoundedListener::told(Event event, const QString &address, const QString &other)
{
    if (!On.Told) return;
    const QString name = QLatin1String(limits_.LogName);
    QString line;
    switch (event) {
    case Event::Evicted:
        line = name + QStringLiteral(": connection limit, the least active connection of ") + address + QStringLiteral(" closed for one of ") + other;
        break;
    case Event::Refused:
        line = name + QStringLiteral(": too many connections, one of ") + address + QStringLiteral(" refused");
        break;
    case Event::SlowRequest:
        line = name + QStringLiteral(": request not complete in time from ") + address + QStringLiteral(", closed");
        break;
    case Event::Idle:
        line = name + QStringLiteral(": connection of ") + address + QStringLiteral(" idle, closed");
        break;
    case Event::Reentered:
        break;
    case Event::Fault:
        line = address + QStringLiteral(": ") + other;
        break;
    }
    On.Told(event, line);
}

TBoundedListener::Room TBoundedListener::makeRoom(const QString &address, bool sameAddress)
{
    // Never a connection with a request in service, waiting or on its way, or reply bytes its
    // peer has not taken yet: closing it would lose work a client is waiting for. A request
    // the server holds back (a login after wrong guesses) is a penalty, not work in hand: its
    // connection gives way like an idle one, or a few guessing addresses would hold them all.
    QList<QTcpSocket *> sockets;
    QList<const TPeerActivity *> activity;
    QList<bool> spared, sparedLater;
    const qint64 now = TickCount();
    for (auto it = peers_.cbegin(); it != peers_.cend(); ++it) {
        const Peer &p = *it.value();
        if (sameAddress && p.Address() != address) continue;
        sockets << it.key();
        activity << &p.Activity;
        // Bytes read from the system but not yet taken by the framer are a request on its way.
        const bool heldBack = p.HeldUntil > 0 && !p.InService && !p.LineHeld && p.Unsent.empty() && p.Socket->bytesToWrite() == 0;
        // A connection just taken, not served yet, is a newcomer too: its request may be on
        // its way (until it is served, its progress is the tick it was taken).
        const bool justCome = !p.Activity.Served && now - p.Activity.Progress < limits_.NewcomerGraceMs;
        const bool working = !heldBack && (p.InService || p.LineHeld || !p.Waiting.isEmpty() || !p.Unsent.empty() ||
                                           p.Socket->bytesToWrite() > 0 || p.Socket->bytesAvailable() > 0);
        spared << (justCome || working);
        sparedLater << working;
    }
    const int victim = PeerToEvict(activity, spared);
    if (victim < 0) {
        // Only connections just taken are in the way: one of them gives way once its grace
        // has passed with nothing asked, so the newcomer waits for that instead of a refusal
        // (idle connections opened a moment before do not keep a client out).
        return PeerToEvict(activity, sparedLater) >= 0 ? Room::Later : Room::None;
    }
    ++evicted_;
    told(Event::Evicted, activity.at(victim)->Address, address);
    CloseConnection(sockets.at(victim));
    return Room::Made;
}

void TBoundedListener::onNewConnection()
{
    while (QTcpSocket *s = server_->nextPendingConnection()) admit(s);
}

void TBoundedListener::admit(QTcpSocket *s)
{
    const QString address = AddressText(s->peerAddress().toString());
    if (On.Admit && !On.Admit(address)) {
        s->abort();
        s->deleteLater();
        return;
    }
    int ofAddress = 0;
    for (const auto &p : std::as_const(peers_)) ofAddress += p->Address() == address;
    Room room = Room::Made;
    if (ofAddress >= limits_.MaxPerAddress) room = makeRoom(address, true);
    else if (peers_.size() >= limits_.MaxConnections) room = makeRoom(address, false);
    if (room == Room::Later) {
        holdNewcomer(s);
        QTimer::singleShot(limits_.NewcomerGraceMs, this, [this] { callWaitingNewcomers(); });
        return;
    }
    if (room == Room::None) {
        if (On.Refusal && refusing_ >= limits_.MaxRefusing) {
            holdNewcomer(s);
            return;
        }
        ++refused_;
        told(Event::Refused, address);
        refuse(s);
        return;
    }
    // A reply goes out as soon as it is written, not held back for a fuller segment until
    // the peer acknowledges the last one (which a peer delays for tens of milliseconds).
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto peer = std::make_shared<Peer>();
    peer->Socket = s;
    peer->Activity.Accepted(address, TickCount());
    peer->Framer = On.MakeFramer();
    peers_.insert(s, peer);
    // Qt stops reading a connection whose buffer is full, so a peer that sends faster than
    // it is served is held back by TCP itself.
    s->setReadBufferSize(limits_.ReadBufferSize);
    const auto readOn = [this, s] {
        const std::shared_ptr<Peer> p = peers_.value(s);
        if (!p) return;
        readMore(*p);
        if (!p->Closed) enqueue(*p);
    };
    connect(s, &QTcpSocket::readyRead, this, readOn);
    connect(s, &QTcpSocket::bytesWritten, this, [this, s] { onBytesWritten(s); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] { CloseConnection(s); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError code) {
        if (code == QAbstractSocket::RemoteHostClosedError) return; // the disconnect closes it
        const std::shared_ptr<Peer> p = peers_.value(s);
        if (p && On.SocketError) On.SocketError(*p, code);
        CloseConnection(s);
    });
    if (On.Opened) On.Opened(*peer);
    // A newcomer that waited may have sent its request meanwhile: no new signal tells of it.
    if (s->bytesAvailable() > 0) QTimer::singleShot(0, this, readOn);
}

void TBoundedListener::holdNewcomer(QTcpSocket *s)
{
    // Every refusal is in use, or only connections still in their grace are in the way: this
    // newcomer is neither read nor closed until a refusal has ended or the grace has passed,
    // and the ones after it stay with the system meanwhile.
    s->setReadBufferSize(limits_.ReadChunk);
    waitingNewcomers_.push_back(QPointer<QTcpSocket>(s));
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        waitingNewcomers_.removeAll(QPointer<QTcpSocket>(s));
        s->disconnect(this);
        s->deleteLater();
    });
    server_->pauseAccepting();
}

void TBoundedListener::callWaitingNewcomers()
{
    if (waitingNewcomers_.isEmpty() || newcomersCalled_) return;
    newcomersCalled_ = true;
    QTimer::singleShot(0, this, [this] {
        newcomersCalled_ = false;
        const QList<QPointer<QTcpSocket>> waiting = std::exchange(waitingNewcomers_, {});
        if (server_->isListening()) server_->resumeAccepting();
        for (const QPointer<QTcpSocket> &s : waiting) {
            if (!s) continue;
            s->disconnect(this);
            if (!server_->isListening() || s->state() != QAbstractSocket::ConnectedState) {
                s->abort();
                s->deleteLater();
                continue;
            }
            admit(s.data());
        }
        if (server_->isListening()) onNewConnection();
    });
}

void TBoundedListener::refuse(QTcpSocket *s)
{
    if (!On.Refusal || refusing_ >= limits_.MaxRefusing) {
        s->abort();
        s->deleteLater();
        return;
    }
    // The refusal is written and the sending side shut; what the newcomer sends meanwhile is
    // read and dropped, so that the close does not reset the connection before the newcomer
    // has read the refusal. It ends when the newcomer closes, or after RefusalLingerMs.
    ++refusing_;
    const auto ended = std::make_shared<bool>(false);
    const auto end = [this, s, ended] {
        if (std::exchange(*ended, true)) return;
        --refusing_;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        callWaitingNewcomers();
    };
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s->setReadBufferSize(limits_.ReadChunk);
    connect(s, &QTcpSocket::readyRead, this, [s] {
        while (s->bytesAvailable() > 0)
            if (s->read(4096).isEmpty()) break;
    });
    connect(s, &QTcpSocket::bytesWritten, this, [s] {
        if (s->bytesToWrite() == 0 && s->socketDescriptor() >= 0) ::shutdown(int(s->socketDescriptor()), SHUT_WR);
    });
    connect(s, &QTcpSocket::disconnected, this, end);
    connect(s, &QTcpSocket::errorOccurred, this, end);
    QTimer::singleShot(limits_.RefusalLingerMs, s, end);
    QByteArray bytes;
    try {
        bytes = On.Refusal();
    } catch (const std::exception &e) {
        told(Event::Fault, AddressText(s->peerAddress().toString()), QString::fromUtf8(e.what()));
    }
    if (bytes.isEmpty()) end();
    else s->write(bytes);
}

void TBoundedListener::CloseConnection(QTcpSocket *socket)
{
    const auto it = peers_.find(socket);
    if (it == peers_.end()) return;
    const std::shared_ptr<Peer> peer = it.value();
    if (On.Closing) On.Closing(*peer);
    peers_.remove(socket);
    peer->Closed = true;
    peer->Unsent.clear();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    callWaitingNewcomers();
}

void TBoundedListener::onBytesWritten(QTcpSocket *socket)
{
    const std::shared_ptr<Peer> p = peers_.value(socket);
    if (!p) return;
    // Bytes the peer took are progress; a whole reply taken is something done.
    p->Activity.Written(TickCount(), socket->bytesToWrite() == 0 && p->Unsent.empty());
    pump(*p);
    if (p->Closed || socket->bytesToWrite() > 0 || repliesHoldBack(*p) || p->Closing) return;
    // Room again for replies: read on and serve what waits.
    readMore(*p);
    if (!p->Closed) enqueue(*p);
}

void TBoundedListener::Send(Peer &peer, const QByteArray &bytes)
{
    if (peer.Closed) return;
    if (!bytes.isEmpty()) peer.Unsent.push_back(std::make_unique<TBytesPart>(bytes));
    pump(peer);
}

void TBoundedListener::Send(Peer &peer, std::vector<std::unique_ptr<IReplyPart>> parts)
{
    if (peer.Closed) return;
    for (auto &part : parts)
        if (part) peer.Unsent.push_back(std::move(part));
    pump(peer);
}

void TBoundedListener::Send(Peer &peer, std::unique_ptr<IReplyPart> part)
{
    if (peer.Closed || !part) return;
    peer.Unsent.push_back(std::move(part));
    pump(peer);
}

std::shared_ptr<TLaterReply> TBoundedListener::SendLater(Peer &peer)
{
    auto later = std::make_shared<bounded_listener::TLaterBytes>();
    if (peer.Closed) later->Dropped = true;
    else peer.Unsent.push_back(std::make_unique<bounded_listener::TLaterPart>(later));
    const QPointer<TBoundedListener> self(this);
    const QPointer<QTcpSocket> socket(peer.Socket);
    return std::make_shared<bounded_listener::TLaterHandle>(later, [self, socket] {
        if (self && socket) self->laterGiven(socket.data());
    });
}

std::function<void()> TBoundedListener::Waker(Peer &peer)
{
    const QPointer<TBoundedListener> self(this);
    const QPointer<QTcpSocket> socket(peer.Socket);
    return [self, socket] {
        if (self && socket) self->laterGiven(socket.data());
    };
}

bool TBoundedListener::AwaitsLaterReply(const Peer &peer)
{
    for (const auto &part : peer.Unsent)
        if (!part->Ready()) return true;
    return false;
}

bool TBoundedListener::repliesHoldBack(const Peer &peer) const
{
    if (peer.Socket->bytesToWrite() >= limits_.MaxUnsentBytes) return true;
    if (peer.Unsent.empty()) return false;
    // A reply still being written goes first. Replies waiting behind a later one wait for it,
    // not for the peer: the next request is served meanwhile, up to a bound.
    return peer.Unsent.front()->Ready() || int(peer.Unsent.size()) >= limits_.MaxWaitingRequests;
}

void TBoundedListener::laterGiven(QTcpSocket *socket)
{
    const std::shared_ptr<Peer> p = peers_.value(socket);
    if (!p || p->Closed) return;
    pump(*p);
    if (p->Closed || p->InService) return;
    // Requests held back behind it are served now.
    readMore(*p);
    if (!p->Closed) enqueue(*p);
}

bool TBoundedListener::WithdrawHeld(Peer &peer)
{
    if (peer.Closed || !peer.LineHeld || peer.Waiting.isEmpty()) return false;
    peer.Waiting.removeFirst();
    peer.LineHeld = false;
    ++peer.LineTicket;
    // What waited behind it is served in its turn.
    if (!peer.InService) enqueue(peer);
    return true;
}

void TBoundedListener::CloseAfterReply(Peer &peer)
{
    peer.Closing = true;
    peer.Waiting.clear();
}

void TBoundedListener::pump(Peer &peer)
{
    // The parts are made only as fast as the peer takes them: at most MaxUnsentBytes (and one
    // piece of each part) wait in the socket at any time. What is ready now is gathered and
    // written at once, so a reply's head, body and tail leave together.
    QTcpSocket *s = peer.Socket;
    QByteArray out;
    const auto room = [&] { return limits_.MaxUnsentBytes - s->bytesToWrite() - qint64(out.size()); };
    // A later reply not yet given holds back what comes after it.
    while (!peer.Closed && !peer.Unsent.empty() && peer.Unsent.front()->Ready() && room() > 0) {
        bool ok = true;
        QByteArray piece;
        try {
            piece = peer.Unsent.front()->Next(qMin(bounded_listener::PieceBytes, room()), ok);
        } catch (const std::exception &e) {
            ok = false;
            told(Event::Fault, peer.Address(), QString::fromUtf8(e.what()));
        }
        if (!ok) {
            // The peer was promised bytes that cannot come: it is told so by the close.
            told(Event::Fault, peer.Address(), QStringLiteral("a reply could not be made to its end; the connection is closed"));
            CloseConnection(s);
            return;
        }
        if (piece.isEmpty()) peer.Unsent.pop_front();
        else if (out.isEmpty()) out = piece;
        else out += piece;
    }
    if (!out.isEmpty()) s->write(out);
    if (!peer.Closed && peer.Closing && peer.Unsent.empty() && s->bytesToWrite() == 0) s->disconnectFromHost();
}

void TBoundedListener::readMore(Peer &peer)
{
    QTcpSocket *s = peer.Socket;
    try {
        // Read only while this connection has room for requests and its peer takes its
        // replies; the rest stays in the socket until then.
        const auto waitingBytes = [&peer] {
            qint64 n = 0;
            for (const TListenerRequest &r : std::as_const(peer.Waiting)) n += r.Bytes.size();
            return n;
        };
        while (!peer.Closed && !peer.Closing && peer.Waiting.size() < limits_.MaxWaitingRequests &&
               waitingBytes() < limits_.MaxWaitingBytes && s->bytesToWrite() < limits_.MaxUnsentBytes && s->bytesAvailable() > 0) {
            const QByteArray bytes = s->read(limits_.ReadChunk);
            if (bytes.isEmpty()) break;
            received_ += bytes.size();
            QList<TListenerRequest> requests;
            const IRequestFramer::Result r = peer.Framer->Feed(bytes, requests);
            peer.Activity.Read(TickCount(), !requests.isEmpty(), peer.Framer->Pending() > 0);
            for (const TListenerRequest &request : std::as_const(requests)) {
                if (peer.Closed) return;
                // One that concerns the request in hand may be answered now, ahead of it.
                if ((peer.LineHeld || peer.InService) && On.Aside && On.Aside(peer, request)) continue;
                peer.Waiting.append(request);
            }
            if (r != IRequestFramer::Result::Ok && On.Dropped) On.Dropped(peer, r);
            if (r == IRequestFramer::Result::Fatal) {
                CloseConnection(s);
                return;
            }
        }
    } catch (const std::exception &e) {
        told(Event::Fault, peer.Address(), QString::fromUtf8(e.what()));
        CloseConnection(s);
    }
}

void TBoundedListener::enqueue(Peer &peer)
{
    if (peer.Queued || peer.InService || peer.Waiting.isEmpty() || peer.HeldUntil > 0 || peer.Closing || peer.Closed) return;
    peer.Queued = true;
    ready_.append(QPointer<QTcpSocket>(peer.Socket));
    if (!drainTimer_->isActive()) drainTimer_->start();
}

void TBoundedListener::drain()
{
    if (limits_.OneAtATime && busy_ && !lineGiven_) {
        // Serving a request can wait on a controller; what arrives meanwhile is queued and
        // served when that request is done.
        told(Event::Reentered, QString());
        return;
    }
    const bool outer = busy_;
    busy_ = true;
    // The line belongs to the request in whose wait these are served, never to them: one
    // that wants it goes as a job on the line, in its turn.
    const bool outerGiven = std::exchange(lineGiven_, false), outerDown = std::exchange(lineDown_, false);
    // One request of each connection that has one, then back to the event loop: a peer with
    // many requests waits its turn like every other and polling goes on between turns.
    // Where a request may wait for the controllers while events are processed, this runs
    // again inside that wait for the other connections; a connection is answered one request
    // at a time, and may close while its request is answered.
    QList<QPointer<QTcpSocket>> round;
    round.swap(ready_);
    for (const QPointer<QTcpSocket> &socket : std::as_const(round)) {
        if (!socket) continue;
        const std::shared_ptr<Peer> p = peers_.value(socket.data());
        if (!p) continue;
        p->Queued = false;
        // A reply still being written goes first: the next one is made once it is out.
        if (p->InService || p->LineHeld || p->Closing || p->Waiting.isEmpty() || repliesHoldBack(*p)) continue;
        if (On.HoldUntil) {
            if (const qint64 until = On.HoldUntil(*p, p->Waiting.first())) {
                p->HeldUntil = until;
                continue;
            }
        }
        serveFirst(p);
    }
    busy_ = outer;
    lineGiven_ = outerGiven;
    lineDown_ = outerDown;
    if (!ready_.isEmpty() && !drainTimer_->isActive()) drainTimer_->start();
}

void TBoundedListener::serveFirst(const std::shared_ptr<Peer> &p, bool lineGiven, bool lineDown)
{
    const TListenerRequest request = p->Waiting.takeFirst();
    p->InService = true;
    Served served = Served::NoEffect;
    const bool outerDown = std::exchange(lineDown_, lineDown);
    try {
        served = On.Serve(*p, request, lineGiven);
    } catch (const std::exception &e) {
        told(Event::Fault, p->Address(), QString::fromUtf8(e.what()));
    }
    lineDown_ = outerDown;
    p->InService = false;
    if (served == Served::WantsLine && On.LineJob) {
        // It goes as a job on the line, in its turn; this connection's later requests wait
        // behind it, every other connection is served meanwhile.
        p->Waiting.prepend(request);
        p->LineHeld = true;
        const quint64 ticket = ++p->LineTicket;
        const QPointer<QTcpSocket> held(p->Socket);
        On.LineJob(
            [self = QPointer<TBoundedListener>(this), held, ticket] {
                if (self && held) self->serveOnLine(held.data(), false, ticket);
            },
            [self = QPointer<TBoundedListener>(this), held, ticket] {
                if (self && held) self->serveOnLine(held.data(), true, ticket);
            });
        return;
    }
    if (served == Served::Answered) p->Activity.Answered(TickCount());
    if (p->Closed) return;
    readMore(*p);
    if (!p->Closed) enqueue(*p);
}

void TBoundedListener::serveOnLine(QTcpSocket *socket, bool lineDown, quint64 ticket)
{
    const std::shared_ptr<Peer> p = peers_.value(socket);
    // Gone while it waited: nothing was sent for it.
    if (!p) return;
    // Withdrawn while it waited: its turn does nothing.
    if (!p->LineHeld || p->LineTicket != ticket) return;
    p->LineHeld = false;
    if (p->Waiting.isEmpty() || p->Closing) return;
    const bool outer = busy_;
    busy_ = true;
    const bool outerGiven = std::exchange(lineGiven_, true);
    serveFirst(p, true, lineDown);
    lineGiven_ = outerGiven;
    busy_ = outer;
    // What came while the command ran is served now.
    if (!outer && !ready_.isEmpty() && !drainTimer_->isActive()) drainTimer_->start();
}

void TBoundedListener::sweep()
{
    if (On.Sweeping) On.Sweeping();
    const qint64 now = TickCount();
    QList<QTcpSocket *> slow, idle;
    for (auto it = peers_.cbegin(); it != peers_.cend(); ++it) {
        Peer &p = *it.value();
        if (p.InService) continue;
        if (p.HeldUntil > 0) {
            if (p.HeldUntil > now) continue;
            p.HeldUntil = 0;
            enqueue(p);
            continue;
        }
        // A connection with a request waiting for its turn owes the server nothing. One with
        // reply bytes unsent has one bound: its peer takes some within the idle time.
        // One whose reply is still being made by another peer of the server owes nothing either;
        // that reply's own time-out bounds the wait.
        const bool owed = AwaitsLaterReply(p);
        const bool replying = p.Socket->bytesToWrite() > 0 || (!p.Unsent.empty() && p.Unsent.front()->Ready());
        if (replying || owed || p.Queued || p.LineHeld || !p.Waiting.isEmpty()) p.Activity.Held(now);
        if (!replying && (owed || p.Queued || p.LineHeld || !p.Waiting.isEmpty())) continue;
        const TPeerActivity::Timeout t = p.Activity.TimedOut(now, limits_.RequestTimeoutMs, limits_.IdleTimeoutMs, replying);
        if (t == TPeerActivity::Timeout::SlowRequest) slow << it.key();
        else if (t == TPeerActivity::Timeout::Idle) idle << it.key();
    }
    for (QTcpSocket *s : slow) {
        if (const Peer *p = Find(s)) told(Event::SlowRequest, p->Address());
        ++evicted_;
        CloseConnection(s);
    }
    for (QTcpSocket *s : idle) {
        if (const Peer *p = Find(s)) told(Event::Idle, p->Address());
        ++evicted_;
        CloseConnection(s);
    }
}
