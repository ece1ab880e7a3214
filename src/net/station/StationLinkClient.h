#pragma once
// The client end of the station link: one TCP connection of a client station to the
// server station (port 9011 or [Server] ServerPort). Requests go out scrambled; each reply
// comes back as bytes up to a CR (NUL bytes in between are keep-alives the server sends
// while a long command runs) and is unscrambled once it is complete.
//
// Nothing here blocks: the connection is opened without waiting for it. The start-up
// connection, the proof of a new connection and the registration go on from the event
// loop when their answer or their time-out comes. A client's requests that wait for the
// server's answer are the command layer's (TUserCommands), on the commands' own link.

#include "comm/commands/StationReplyReader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;
class QTimer;
class StationDb;

// Turns the bytes of the reads into whole replies: NUL bytes are dropped, a CR ends a
// reply (not kept), and each reply is unscrambled alone, so bytes after a CR start the
// next reply. A reply longer than MaxBytes is dropped whole.
class TStationReplyAssembler {
public:
    static constexpr qsizetype MaxBytes = 512 * 1024;
    // The bytes of one read; false when a reply in them was dropped as too long.
    bool Feed(const QByteArray &read);
    QList<QByteArray> Take();
    qsizetype Pending() const { return buf_.size(); }
    void Clear();

private:
    QByteArray buf_;
    bool skipping_ = false; // the rest of an overlong reply is passed over up to its CR
    QList<QByteArray> ready_;
};

struct TStationClientHooks {
    // The map window's second status panel.
    std::function<void(const QString &)> MapStatus;
    // The network status window ([Comm Setting] WarnNetworkDown), shown on a link error.
    std::function<void()> ShowNetworkStatus;
    // The splash window's progress while the start-up connection is awaited (percent).
    std::function<void(int)> Progress;
};

// The server's address that a server station stores in the shared database as it starts
// listening, and that its client stations connect to.
QString StoredServerAddress(StationDb &db);
void StoreServerAddress(StationDb &db, const QString &address);

class TStationLinkClient : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 9011;

    // db: the database the station shares with its server, which holds the server's address
    // and the installation's link key (none: the address is 127.0.0.1 and no key is proved).
    explicit TStationLinkClient(StationDb *db = nullptr, QObject *parent = nullptr);
    ~TStationLinkClient() override;

    TStationClientHooks Hooks;
    // What each complete reply and each arrival of bytes is handed to: the client's poll on
    // the polling link, the command layer on the commands' link. Unset: the replies are only
    // kept below.
    IStationReplyReader *Reader = nullptr;

    // The shared reply of the senders: the newest complete reply (unscrambled, without its
    // CR), and whether one / some bytes arrived since the last Clear.
    QByteArray ClientReplyBuffer;
    bool ClientReplyComplete = false;
    bool ClientBytesArrived = false;
    void ClearReply();

    // The installation's link key, given instead of the database's (a station without one):
    // with a key, every connection proves to the server that this station belongs to the
    // installation before it sends anything.
    void SetLinkKey(const QByteArray &key) { givenKey_ = key; }

    // The server's address as the settings give it: [Options] RedirectServer, else the one
    // the server stored in the database.
    QString ServerAddress() const;
    // The host connected to: [Server] ServerThruDNS when set, else the address.
    QString ServerHost() const;
    quint16 ServerPort() const;

    // The start-up connection: opens the link without waiting for it. Once the link is up,
    // or has not come up within ConnectTicks steps of 50 ms (the splash's progress is fed at
    // each), the outcome is logged and given to done. A link that comes up later is still
    // used.
    void ConnectToServer(std::function<void(bool connected)> done = {});
    static constexpr int ConnectTicks = 10;
    // The start-up connection's outcome is still awaited.
    bool Connecting() const { return connecting_; }
    // Starts a connection to the configured server without waiting (the engine's
    // reconnection). False when it could not even be started.
    bool Open();
    void Close();
    bool IsConnected() const;
    // The dotted local address of the connection, empty when none.
    QString LocalAddress() const;
    QTcpSocket *Socket() const { return socket_; }
    // Sets the host the next Open connects to (a communication station's own server).
    void SetHost(const QString &host) { hostOverride_ = host; }
    QString Host() const;

    // Bytes already scrambled, sent as they are; false when not connected.
    bool SendRaw(const QByteArray &scrambled);
    bool Send(const QByteArray &plain);

    // The request of a code that the server carries out for this station (a polling hold
    // "J1" to "J4", a card job "$1" ... for its queue), answered "OK", "XX" or "??" after its
    // twelve-character field. A queue code's field is "XX" and its data follows the code;
    // any other code's field is the data.
    static QByteArray DirectRequest(const QString &code, const QString &data);
    // The field the server's answer to that request names.
    static QString DirectRequestField(const QString &code, const QString &data);

    // "I" registers this station with the server ("UT"), anything else deregisters ("UX"):
    // sent at once when the link is up, or once the start-up connection awaited is made.
    // done gets whether the server answered it within RegistrationWaitMs; the answer is
    // taken by this wait alone. A registration sent while an earlier one awaits its answer
    // ends that wait as unanswered.
    void TellServerWhoAMI(const QString &mode, const QString &user, const QString &computer, const QString &address,
                          std::function<void(bool answered)> done = {});
    int RegistrationWaitMs = 1000;
    bool RegistrationAwaited() const { return !registration_.isEmpty(); }
    static QByteArray Registration(bool in, const QString &user, const QString &computer, const QString &address);

    // A link with nothing sent or received for this long closes itself quietly (0: never,
    // also for a wait under way).
    // A client's command link is opened for its commands only.
    int IdleCloseMs = 0;

    // Where the proof of the connection stands.
    enum class TProof { None, Asking, Answering, Proved, Failed };
    TProof Proof() const { return proof_; }

Q_SIGNALS:
    void ReplyArrived();

private:
    void onRead();
    void onError(int code);
    void startProof();
    // A reply of the proof exchange, taken; false for any other reply.
    bool proofReply(const QByteArray &reply);
    // While the proof of the connection is under way (a second at most: a server that does
    // not answer it, an older one, is not waited for longer), requests are held back in
    // their order, and sent when it ends.
    bool proofUnderWay() const;
    void sendHeld();
    void dropHeld();
    void connectStep();
    void connectEnded(bool connected);
    void sendRegistration();
    // A reply that answers the registration awaited, taken; false for any other reply.
    bool registrationReply(const QByteArray &reply);
    void registrationEnded(bool answered);

    StationDb *db_ = nullptr;
    QByteArray givenKey_;
    QTcpSocket *socket_ = nullptr;
    TStationReplyAssembler assembler_;
    QString hostOverride_;
    TProof proof_ = TProof::None;
    QByteArray key_;
    QTimer *proofTimer_ = nullptr;
    QByteArray held_;
    QTimer *connectTimer_ = nullptr;
    int connectTicks_ = 0;
    bool connecting_ = false;
    QString connectAddress_;
    std::function<void(bool)> connectDone_;
    // The registration request awaiting its send or its answer, the code its answer names,
    // whether it went out, and who is told.
    QByteArray registration_, registrationCode_;
    bool registrationSent_ = false;
    QTimer *registrationTimer_ = nullptr;
    QTimer *idleTimer_ = nullptr;
    void busy();
    std::function<void(bool)> registrationDone_;
};
