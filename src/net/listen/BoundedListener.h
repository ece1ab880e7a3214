#pragma once
// One listening socket that no few peers can hold, shared by the web server and the station
// link: it accepts within a cap per address and a cap in all (closing the connection that
// holds least value to make room), closes connections that stay idle or bring a request too
// slowly, reads each connection only while it has room for requests and its peer takes its
// replies, serves one request of each ready connection per turn of the event loop, hands a
// request that needs the line to the line's queue, and writes each reply as the socket
// drains, so one peer holds at most a bounded number of unsent bytes. What is ready to go
// out is written as one buffer, on sockets that send at once (no waiting to fill a segment),
// so a reply of head, file and tail does not stall on the peer's delayed acknowledgement.
// A newcomer that finds no room is given the server's refusal (when it has one) and closed.
//
// What a request is and how it is answered belongs to the server: it gives a framer per
// connection and a serve step, and writes its replies through Send.

#include "net/listen/PeerLimits.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;

// One whole request as a framer cut it; Flags carry what the server's framer noted of it.
struct TListenerRequest {
    QByteArray Bytes;
    int Flags = 0;
};

// Cuts the bytes of one connection into whole requests.
class IRequestFramer {
public:
    enum class Result {
        Ok,      // everything taken
        Dropped, // bytes that could not be read were dropped; what follows is read on
        Fatal    // the stream cannot be followed: the connection is closed
    };
    virtual ~IRequestFramer() = default;
    // The bytes of one read; whole requests are appended to out.
    virtual Result Feed(const QByteArray &bytes, QList<TListenerRequest> &out) = 0;
    // Bytes held for a request not yet whole.
    virtual qsizetype Pending() const = 0;
};

// A piece of a reply made as the socket drains (a file read in pieces).
class IReplyPart {
public:
    virtual ~IReplyPart() = default;
    // Its next bytes, at most max (max > 0); empty once all were given. ok false: it cannot go
    // on, and the connection is closed (its peer was promised what is missing).
    virtual QByteArray Next(qint64 max, bool &ok) = 0;
    // False while its bytes are still being made elsewhere (a reply that waits for a peer of
    // the server's own): nothing of it or of what comes after it is written until then.
    virtual bool Ready() const { return true; }
};

// A reply part of bytes already made.
class TBytesPart : public IReplyPart {
public:
    explicit TBytesPart(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QByteArray Next(qint64 max, bool &ok) override;

private:
    QByteArray bytes_;
    qsizetype given_ = 0;
};

// The place of a reply whose bytes come later, kept in its turn among the connection's
// replies (TBoundedListener::SendLater). Given once; given after its connection went, the
// bytes go nowhere.
class TLaterReply {
public:
    virtual ~TLaterReply() = default;
    virtual void Give(const QByteArray &bytes) = 0;
    // Its connection is still there and waits for it.
    virtual bool Awaited() const = 0;
};

struct TListenerLimits {
    int MaxConnections = 64;
    // Connections one address may hold; a newcomer of an address at its cap makes room among
    // its address's own connections.
    int MaxPerAddress = 32;
    // Newcomers being refused at once (given the refusal, their bytes read and dropped until
    // they close or RefusalLingerMs passed); one past these waits, unread, for the end of one
    // of them, and no more newcomers are taken from the system meanwhile.
    int MaxRefusing = 32;
    int RefusalLingerMs = 2000;
    // A connection that has had no request answered yet gives way to a newcomer only once it
    // has been open this long: before that its first request may be on its way.
    int NewcomerGraceMs = 1000;
    // What one connection may hold: requests read but not yet served (so many, or so many
    // bytes of them), and reply bytes its peer has not taken yet. Past either, the connection
    // is not read until it is served or its peer reads.
    int MaxWaitingRequests = 16;
    qint64 MaxWaitingBytes = 256 * 1024;
    qint64 MaxUnsentBytes = 256 * 1024;
    // What the system may hold unread for a connection, and the most taken from it at once.
    qint64 ReadBufferSize = 64 * 1024;
    qint64 ReadChunk = 4096;
    // A request must be whole within RequestTimeoutMs of its first byte; a connection that
    // gets nothing done either way for IdleTimeoutMs is closed.
    int RequestTimeoutMs = 10000;
    int IdleTimeoutMs = 15000;
    int SweepMs = 1000;
    // Requests are served one at a time, never one inside another's wait, except inside the
    // wait of a request that runs as the line's job: a long job there (a card download) must
    // not hold every other peer's answer until it ends.
    bool OneAtATime = false;
    // How the listener's lines name it ("Web", "Server").
    const char *LogName = "Listener";
};

class TBoundedListener : public QObject {
    Q_OBJECT
public:
    // One connection.
    struct Peer {
        QTcpSocket *Socket = nullptr;
        TPeerActivity Activity;
        std::unique_ptr<IRequestFramer> Framer;
        QList<TListenerRequest> Waiting;                // read, not yet served, oldest first
        std::deque<std::unique_ptr<IReplyPart>> Unsent; // reply parts not yet written, in order
        qint64 HeldUntil = 0;                           // its next request is held until this tick
        bool Queued = false;                            // in the ready list
        bool InService = false;                         // its request is being answered
        bool LineHeld = false;                          // its first request is a job waiting for the line
        quint64 LineTicket = 0;                         // which hold on the line is its current one
        bool Closing = false;                           // closes once its last reply is sent
        bool Closed = false;                            // gone
        const QString &Address() const { return Activity.Address; }
    };
    // How a request was served: answered (the peer got something done), taken without
    // effect (refused, of no known kind: no activity), or left for the line (it stays first
    // and is served again as the line's job).
    enum class Served { Answered, NoEffect, WantsLine };
    enum class Event {
        Evicted,     // address: the connection closed; other: the newcomer it made room for
        Refused,     // a newcomer of address found no room
        SlowRequest, // a request of address did not come whole in time
        Idle,        // a connection of address did nothing for too long
        Reentered,   // a request came to be served while another one was (one at a time)
        Fault        // other: what failed
    };
    // What the server gives the listener: its framer, its serve step and what it is told.
    struct Serving {
        std::function<std::unique_ptr<IRequestFramer>()> MakeFramer;
        // False: the address may not connect (the hook says why).
        std::function<bool(const QString &address)> Admit;
        std::function<void(Peer &)> Opened;
        // The connection is closing, for whatever reason (its socket still there).
        std::function<void(Peer &)> Closing;
        // A socket error other than the peer's own close; the connection closes after it.
        std::function<void(Peer &, QAbstractSocket::SocketError)> SocketError;
        std::function<void(Peer &, IRequestFramer::Result)> Dropped;
        // The tick until which this request of the peer is held back; 0 to serve it now.
        std::function<qint64(Peer &, const TListenerRequest &)> HoldUntil;
        // Answers one request (lineGiven: it runs as the line's job), writing through Send.
        std::function<Served(Peer &, const TListenerRequest &, bool lineGiven)> Serve;
        // A request read while the connection's first one waits for the line or is being
        // answered: true when the server answered it at once, ahead of that one (one that
        // concerns the request in hand, such as its withdrawal); false leaves it to wait its
        // turn as usual.
        std::function<bool(Peer &, const TListenerRequest &)> Aside;
        // Runs a request that wants the line as a job on the line's queue: run in its turn, or
        // down instead when the line goes down before then.
        std::function<void(std::function<void()> run, std::function<void()> down)> LineJob;
        // What befell a connection, with the line that says so.
        std::function<void(Event, const QString &line)> Told;
        // Each sweep, before the connections are looked at.
        std::function<void()> Sweeping;
        // The bytes a newcomer gets when there is no room for it (unset: closed at once).
        std::function<QByteArray()> Refusal;
    } On;

    explicit TBoundedListener(const TListenerLimits &limits, QObject *parent = nullptr);
    ~TBoundedListener() override;

    bool Listen(const QHostAddress &address, quint16 port);
    // Stops listening and closes every connection.
    void Close();
    // Inside Serve of a request given the line: its line went down before its turn, so it
    // must be answered failed and not run.
    bool LineWentDown() const { return lineDown_; }
    bool IsListening() const;
    quint16 Port() const;
    QTcpServer *Server() const { return server_; }
    const TListenerLimits &Limits() const { return limits_; }
    // The caps in all and per address for connections accepted from now on (at least one
    // each, the one per address no more than the one in all).
    void SetConnectionLimits(int maxConnections, int maxPerAddress);

    // Writes reply bytes, after what the connection has not sent yet.
    void Send(Peer &peer, const QByteArray &bytes);
    // Writes a reply part as the socket drains.
    void Send(Peer &peer, std::unique_ptr<IReplyPart> part);
    // Writes the parts of one reply in order, what is ready of them in one buffer.
    void Send(Peer &peer, std::vector<std::unique_ptr<IReplyPart>> parts);
    // Keeps the place of a reply made later: the replies after it wait behind it, while the
    // connection's next requests are still served (up to MaxWaitingRequests replies held).
    std::shared_ptr<TLaterReply> SendLater(Peer &peer);
    // The connection waits for a reply made later.
    static bool AwaitsLaterReply(const Peer &peer);
    // What a reply part made elsewhere calls once more of its bytes are at hand (its Ready
    // turned true): the connection writes on. Does nothing once the connection went.
    std::function<void()> Waker(Peer &peer);
    // Drops the connection's request that waits for the line, unrun and unanswered: its turn
    // on the line does nothing, and the connection's next requests are served. False when
    // none waits.
    bool WithdrawHeld(Peer &peer);
    // The connection closes once the reply now being made is sent; what it asked after is dropped.
    void CloseAfterReply(Peer &peer);
    void CloseConnection(QTcpSocket *socket);

    // The connection of socket; null when it is not one of ours (any more).
    Peer *Find(QTcpSocket *socket) const;
    int OpenConnections() const { return int(peers_.size()); }
    // Newcomers refused for want of room (given the refusal or closed at once).
    int ConnectionsRefused() const { return refused_; }
    // Connections closed to make room for new ones or for being idle or slow.
    int ConnectionsEvicted() const { return evicted_; }
    qint64 BytesReceived() const { return received_; }
    // Reply bytes made and not yet taken by the system, over all connections.
    qint64 UnsentBytes() const;

    // A remote address as the station compares it: dotted IPv4 where it has one.
    static QString AddressText(const QString &address);

private:
    void onNewConnection();
    void admit(QTcpSocket *socket);
    void holdNewcomer(QTcpSocket *socket);
    void callWaitingNewcomers();
    void refuse(QTcpSocket *socket);
    // Room for a newcomer: made, to come once a connection just taken has had its grace, or none.
    enum class Room { Made, Later, None };
    Room makeRoom(const QString &address, bool sameAddress);
    void onBytesWritten(QTcpSocket *socket);
    void readMore(Peer &peer);
    void enqueue(Peer &peer);
    void flushReady();
    void pump(Peer &peer);
    void drain();
    // lineGiven: this request runs as the line's job. Only it has the line: a request of
    // another connection served inside its waits does not.
    void serveFirst(const std::shared_ptr<Peer> &peer, bool lineGiven = false, bool lineDown = false);
    // lineDown: the line went down before the request's turn; it is served once more so
    // that its server answers it failed (LineWentDown), never run.
    void serveOnLine(QTcpSocket *socket, bool lineDown, quint64 ticket);
    // A later reply of the connection of socket was given: what waited behind it goes out.
    void laterGiven(QTcpSocket *socket);
    // The connection's replies hold back its next request: some wait for the peer to take
    // them, or too many wait behind a later reply.
    bool repliesHoldBack(const Peer &peer) const;
    void sweep();
    void told(Event event, const QString &address, const QString &other = QString());

    TListenerLimits limits_;
    QTcpServer *server_ = nullptr;
    QTimer *drainTimer_ = nullptr; // serves one request per ready connection per event-loop turn
    QTimer *sweepTimer_ = nullptr; // idle and slow connections, held requests
    QHash<QTcpSocket *, std::shared_ptr<Peer>> peers_;
    QList<QPointer<QTcpSocket>> ready_; // connections with a request to serve, each once, in turn
    bool busy_ = false;
    bool lineGiven_ = false; // the request being served runs as the line's job
    bool lineDown_ = false;  // of the request being served
    int evicted_ = 0;
    int refused_ = 0;
    int refusing_ = 0; // newcomers being given the refusal now
    // Newcomers that found every refusal in use, in the order they came; while there are any
    // the server takes no more from the system.
    QList<QPointer<QTcpSocket>> waitingNewcomers_;
    bool newcomersCalled_ = false;
    qint64 received_ = 0;
};
