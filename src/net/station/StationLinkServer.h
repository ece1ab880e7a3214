#pragma once
// The server end of the station link: client stations, communication stations and mobile
// clients send scrambled requests on TCP (port 9011 or [Server] ServerPort) and get one
// scrambled reply each. Every request is unscrambled, passed through the token gate when
// the server keeps logins, and dispatched by its kind: the online poll (0x01), the device
// command (0x02, including the service codes), the mobile request (0x03) and the queued
// command record (0x04).
//
// The device command with its service codes is answered here; the other kinds, the login
// list, the API verbs and the mini-server jobs belong to other parts of the networking
// subsystem, which install their hooks. A hook left empty does the least: the request is
// logged and gets no reply, or a reply that says it failed.
//
// [Server] ListenAddress chooses the interface (all when empty) and [Server] AllowedClients
// (comma-separated addresses, empty for all) the stations that may connect at all. Past
// that, only a connection that proved it belongs to this installation (StationLinkProof)
// may command the server, switch its polling or read its online lines.

#include "comm/commands/StationWithdraw.h"
#include "net/station/ClientCommands.h"
#include "net/listen/BoundedListener.h"
#include "net/station/StationFramer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpServer;
class TCommStation;
class TDeviceScanList;
class TLineJobs;
class TMainTimerWork;
class QTcpSocket;

// The list of logged-in client stations, which the login list keeps.
class IClientLogins {
public:
    virtual ~IClientLogins() = default;
    // "A" keeps the entry of address alive, "D" removes it (logout), "X" removes it after a
    // time-out, "R" asks whether the client must be told of a change, "C" marks it told.
    virtual bool LoginCheck(QChar operation, const QString &address) = 0;
    // Whether a station of this address is logged in.
    virtual bool FromExistingIPs(const QString &address) = 0;
    // A registration (state, then the fields of a "UT" request: user, computer, address).
    virtual void LoginUpdate(QChar state, const QString &fields) = 0;
};

// No login list: nobody is logged in and a registration is not kept.
class TNoClientLogins : public IClientLogins {
public:
    bool LoginCheck(QChar, const QString &) override { return false; }
    bool FromExistingIPs(const QString &) override { return false; }
    void LoginUpdate(QChar state, const QString &fields) override;
};

struct TStationLinkHooks {
    // A line for the server memo and the client count of the server status bar.
    std::function<void(const QString &)> ServerMemo;
    std::function<void(const QString &)> ClientCountPanel;
    // The request kinds of the other parts: the reply, empty for none.
    using KindHandler = std::function<QByteArray(const QByteArray &request, const TStationClient &client)>;
    KindHandler OnlinePollRequest;   // 0x01
    KindHandler MobileRequest;       // 0x03
    KindHandler QueuedCommandRecord; // 0x04
    KindHandler ApiRequest;          // service code "WA"
    // A client withdraws a job it queued (service code "WD" with the job's key); none: no
    // job of the client is held here.
    std::function<TWithdrawAnswer(const TWithdrawRequest &request, const TStationClient &client)> WithdrawQueued;
    // Mini-server jobs: a configuration job ("R1" .. "I2"; true when taken), the settings
    // operation ("S1"; done is given its result text once, at once or when the mini server's
    // reply or time-out comes, while the station goes on), and the text a scheduler left for
    // the client.
    std::function<bool(const QString &job)> DB_PutCmd;
    std::function<void(const QString &text, std::function<void(const QString &result)> done)> SetMSvr;
    std::function<QString()> TakeMiniServerText;
};

class TStationLinkServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 9011;
    static constexpr int MaxConnections = 256;
    // Connections one address may hold: a newcomer of an address at its cap takes the place
    // of one of its own address's idle ones.
    static constexpr int MaxConnectionsPerAddress = 128;
    // What one connection may hold: requests read but not yet served, and reply bytes its
    // peer has not taken. Past either, the connection is not read until the peer reads.
    static constexpr int MaxWaitingRequests = 16;
    static constexpr qint64 MaxUnsentBytes = 64 * 1024;
    // A request must be complete within RequestTimeoutMs of its first byte; a connection
    // that gets nothing done either way for IdleTimeoutMs (no request answered, no reply
    // byte taken) is closed (a client station reconnects when it next polls or sends).
    static constexpr int RequestTimeoutMs = 10000;
    static constexpr int IdleTimeoutMs = 120000;
    // A client's polling switch (SX) whose command has not come ends after this long: the
    // client's own reply wait and a second.
    static qint64 ScanHoldTimeoutMs();
    // Clients holding polling off now.
    int ScanHolds() const { return int(scanHolds_.size()); }
    // Keep-alive bytes sent so far to clients whose device command waited for the line or ran.
    qint64 KeepAlivesSent() const { return keepAlives_; }

    explicit TStationLinkServer(StationDb *db = nullptr, QObject *parent = nullptr);
    ~TStationLinkServer() override;

    // Starts listening as the settings say; false (and logged) when that failed.
    bool Listen();
    void Close();
    bool IsListening() const;
    quint16 Port() const;
    QTcpServer *TcpServer() const { return listener_->Server(); }

    // The reply (not yet scrambled) to one unscrambled request; empty when nothing is sent.
    QByteArray ReplyToClientQuery(const QByteArray &request, const TStationClient &client);
    // Kind 0x02: the service codes and the device commands.
    QByteArray DeviceCommandRequest(const QByteArray &request, const TStationClient &client);
    // A device command of the request in hand (of a kind handler) given as a job on the line:
    // the reply's place among its connection's replies is kept and the connection's next
    // requests are served meanwhile. command runs once in its turn (told it holds the line)
    // and makes the reply; failed is the reply when the line went down first. A connection
    // that closed before the turn came gets nothing, and its command is not run. Without a
    // line queue the command runs at once. The handler itself then replies nothing.
    void ReplyFromLine(const TStationClient &client, const QString &what, std::function<QByteArray(bool lineHeld)> command,
                       const QByteArray &failed);

    TStationLinkHooks Hooks;
    // The line's job queue. A client's device command is a job there: carried out once, when
    // its turn comes (at once when the line is free), or answered failed when the line went
    // down before then. Polls, live lines and the other requests are served without waiting
    // for the line. Unset: the command is carried out at once.
    TLineJobs *Line = nullptr;
    // The line's scan list: a device's door status (the online poll's answer when no online
    // poll handler is installed) and version ("VN"), and its alarm marks cleared ("AK").
    // Unset: every status reads "000000", every version is empty and nothing is cleared.
    TDeviceScanList *ScanList = nullptr;
    // The station's timer work, which hands a fingerprint scanner's templates to the client
    // that asks for them ("8Z") within a second. Unset: the request is logged and dropped.
    TMainTimerWork *TimerWork = nullptr;
    // The station's line, whose scan list a client has rebuilt from the reader table ("RR").
    // Unset: the request is logged and nothing is rebuilt.
    TCommStation *Station = nullptr;
    TClientCommandRunner &Commands() { return commands_; }
    // The login list the token gate asks; none until one is set (nobody logged in).
    void SetLogins(IClientLogins *logins) { logins_ = logins ? logins : &noLogins_; }
    IClientLogins &Logins() { return *logins_; }
    // The installation's link key (read from the database at Listen when one was given).
    void SetLinkKey(const QByteArray &key) { linkKey_ = key; }
    // The server is a communication station (its ready line says so).
    bool CommStation = false;

    // The step of the request in hand ("001" .. "006"), empty before a request is dispatched.
    QString StepMarker;
    int ClientCount() const { return clients_; }
    int OpenConnections() const { return listener_->OpenConnections(); }
    // Connections closed to make room for new ones or for being idle or slow.
    int ConnectionsEvicted() const { return listener_->ConnectionsEvicted(); }
    // Requests handled, the proof exchanges not counted.
    int RequestsServed() const { return served_ - proofFrames_; }
    qint64 BytesReceived() const { return listener_->BytesReceived(); }
    // Reply bytes made and not yet taken by the system, over all connections.
    qint64 UnsentBytes() const { return listener_->UnsentBytes(); }

    // A remote address as the station compares it: dotted IPv4 where it has one.
    static QString AddressText(const QString &address);

Q_SIGNALS:
    // One request of a connection was handled (replied to or not).
    void RequestDone();

private:
    // What the server keeps of a connection besides what the listener keeps.
    struct ConnState {
        QByteArray Challenge;       // the challenge given to it, until it answers
        bool Proved = false;        // it answered the challenge under the installation's link key
        bool RefusalLogged = false; // one line in the log for its refused requests
        bool OnLine = false;        // its request runs as the line's job
        bool KeepAlive = false;     // its client may be sent keep-alive bytes while that request waits or runs
        // It carried device commands (and their polling switches and withdrawals), and
        // whether anything else: a client station's command link carries only those.
        bool Commanded = false, Other = false;
    };
    // What the server keeps of the connection of socket; null when it is none of ours.
    ConnState *stateOf(QTcpSocket *socket);
    TBoundedListener::Served serve(TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven);
    void opened(TBoundedListener::Peer &peer);
    void closing(TBoundedListener::Peer &peer);
    // A request read while its connection's command waits for the line or runs: true when it
    // was the client's withdrawal of that command, answered now.
    bool aside(TBoundedListener::Peer &peer, const TListenerRequest &request);
    void told(TBoundedListener::Event event, const QString &line);
    // Ends the polling switch the client of socket holds (why: the log's reason; none for
    // the client's own SY, which also gives polling back when it held none).
    void endScanHold(QTcpSocket *socket, const char *why);
    void sweepScanHolds();
    // Answers one request; false when it got nothing done (refused, or of no known kind).
    bool handleFrame(const TStationFrame &frame, const TStationClient &client);
    void showClientCount();
    bool allowed(const QString &address) const;
    QByteArray serviceCode(const QByteArray &request, const QString &code, const TStationClient &client, bool &handled);
    // The proof exchange ("UK" asks for a challenge, "UP" answers it): the reply.
    QByteArray proofStep(const QByteArray &text, const QByteArray &code, const TStationClient &client, ConnState *conn);
    // The bytes on the wire of a reply to frame; empty when it gets none.
    static QByteArray wireReply(const TStationFrame &frame, const QByteArray &reply);
    // Writes a reply to the request in hand (after the replies its connection still owes).
    void sendReply(const TStationFrame &frame, const TStationClient &client, const QByteArray &reply);
    void sendBytes(const TStationClient &client, const QByteArray &bytes);
    // Where the reply to the request in hand goes when it is made later: its place among its
    // connection's replies is kept, and the connection's next requests are served meanwhile.
    // Given once, in the link's wire form; Awaited while its connection still waits for it.
    std::shared_ptr<TLaterReply> replyLater(const TStationClient &client);

    StationDb *db_ = nullptr;
    QByteArray linkKey_;
    TBoundedListener *listener_ = nullptr;
    QHash<QTcpSocket *, ConnState> states_;
    QHash<QTcpSocket *, qint64> scanHolds_; // clients' polling switches, since when
    qint64 keepAlives_ = 0;   // keep-alive bytes sent to clients whose command waits for the line or runs
    bool lineWanted_ = false; // the request in hand asked for the line
    bool lineGiven_ = false;  // the request in hand runs as the line's job
    QTcpSocket *queued_ = nullptr; // the connection whose command is being given to the line
    // The frame of the request in hand (none outside serve).
    const TStationFrame *servingFrame_ = nullptr;
    TClientCommandRunner commands_;
    TNoClientLogins noLogins_;
    IClientLogins *logins_ = &noLogins_;
    int clients_ = 0;
    int served_ = 0;
    int proofFrames_ = 0;
};
