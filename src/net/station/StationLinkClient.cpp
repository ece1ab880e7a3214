/*
 * Keeps a client station's TCP link to the server: it connects, proves that it holds the link key,
 * sends scrambled requests and sorts the replies. Bytes read are cut at each CR by the assembler;
 * a reply is offered first to the proof, then to the registration, and otherwise reaches the reply
 * fields, Reader and ReplyArrived. Requests made while the proof is under way wait in held_.
 * Connecting, proof, registration and idle close all end through socket signals or timers, and
 * callbacks carry the outcome to the caller.
 */
#include "net/station/StationLinkClient.h"

#include "comm/commands/StationScrambler.h"
#include "net/station/StationLinkProof.h"
#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LogEvery.h"
#include "core/StationDb.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <exception>

namespace station_client {
// Decides the field order in DirectRequest: these codes are followed by their data, the others are
// preceded by it.
bool isQueueCode(const QString &code)
{
    static const char *const codes[] = {"$2", "$3", "$4", "$5", "$9", "$A"};
    for (const char *c : codes)
        if (code == QLatin1String(c)) return true;
    return false;
}
// A CR or NUL inside a field would end or break the request on the server.
QString cleanField(const QString &s)
{
    // Cut first, then replaced character for character, so the result never exceeds 1024
    // characters.
    QString t = s.left(1024);
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QChar(0), QLatin1Char(' '));
    return t;
}
} // namespace station_client

// ---- reply assembly ----

bool TStationReplyAssembler::Feed(const QByteArray &read)
{
    bool ok = true;
    for (const char ch : read) {
        if (ch == '\0') continue;
        if (ch == '\r') {
            if (!skipping_) ready_.append(SP_Decrypt(buf_));
            skipping_ = false;
            buf_.clear();
            continue;
        }
        if (skipping_) continue;
        // A reply that outgrows MaxBytes is dropped whole: the rest of it is skipped up to its CR,
        // so its tail is not taken for a reply of its own. Replies after that CR are collected
        // normally, and false is returned although they may be waiting in Take().
        if (buf_.size() >= MaxBytes) {
            buf_.clear();
            skipping_ = true;
            ok = false;
            continue;
        }
        buf_.append(ch);
    }
    return ok;
}

QList<QByteArray> TStationReplyAssembler::Take()
{
    QList<QByteArray> out;
    out.swap(ready_);
    return out;
}

// Needed whenever the connection changes, or half a reply from the old one would be joined to the
// first reply of the new one.
void TStationReplyAssembler::Clear()
{
    buf_.clear();
    ready_.clear();
    skipping_ = false;
}

// ---- the link ----

TStationLinkClient::TStationLinkClient(StationDb *db, QObject *parent) : QObject(parent), db_(db)
{
    socket_ = new QTcpSocket(this);
    socket_->setObjectName(QStringLiteral("Client_Csocket"));
    connect(socket_, &QTcpSocket::readyRead, this, &TStationLinkClient::onRead);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        DTextEvery(10, QStringLiteral("Client.Connected ") + Host() + QLatin1Char(':') + QString::number(ServerPort()), QStringLiteral("Client connected."), 10000);
        // The server is there again: the map's panel names it in place of "Server: DOWN".
        if (Hooks.MapStatus) Hooks.MapStatus(InIntern(825, QStringLiteral("Server")) + QStringLiteral(": ") + Host());
        // Must come before connectEnded, which may send a waiting registration: the proof has to
        // be under way by then for SendRaw to hold that request back.
        startProof();
        if (connecting_) connectEnded(true);
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) { onError(int(code)); });
    proofTimer_ = new QTimer(this);
    proofTimer_->setSingleShot(true);
    proofTimer_->setInterval(1000);
    // A server that does not finish the proof within the second delays requests but does not block
    // them: what was held is sent without a verdict.
    connect(proofTimer_, &QTimer::timeout, this, [this] { sendHeld(); });
    connectTimer_ = new QTimer(this);
    connectTimer_->setInterval(50);
    connect(connectTimer_, &QTimer::timeout, this, [this] { connectStep(); });
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        // IdleCloseMs is read again because it may have been set to 0 after the timer was started.
        if (!IsConnected() || IdleCloseMs <= 0) return;
        DText(20, QStringLiteral("Client: link to ") + Host() + QStringLiteral(" idle, closed"));
        Close();
    });
    registrationTimer_ = new QTimer(this);
    registrationTimer_->setSingleShot(true);
    connect(registrationTimer_, &QTimer::timeout, this, [this] {
        DText(20, QStringLiteral("Token: no answer"));
        registrationEnded(false);
    });
}

QString StoredServerAddress(StationDb &db)
{
    return db.DbIniText(DbIniKey::ServerAddress);
}

void StoreServerAddress(StationDb &db, const QString &address)
{
    db.SetDbIni(DbIniKey::ServerAddress, address);
}

// The socket is a child object, deleted by the QObject base after this class's members are gone. A
// signal it raised then would run handlers that use those members.
TStationLinkClient::~TStationLinkClient() { socket_->disconnect(this); }


void TStationLinkClient::busy()
{
    // Starting a running timer again restarts it, so the idle time counts from the last send or
    // read.
    if (IdleCloseMs > 0) idleTimer_->start(IdleCloseMs);
}

void TStationLinkClient::ClearReply()
{
    ClientReplyBuffer.clear();
    ClientReplyComplete = false;
    ClientBytesArrived = false;
}

// The redirect setting comes first, then the address stored in the database, then the local
// machine.
QString TStationLinkClient::ServerAddress() const
{
    const QString redirect = IniCfg.Options.RedirectServer.trimmed();
    if (!redirect.isEmpty()) return redirect;
    const QString stored = db_ ? StoredServerAddress(*db_).trimmed() : QString();
    return stored.isEmpty() ? QStringLiteral("127.0.0.1") : stored;
}

QString TStationLinkClient::ServerHost() const
{
    // The DNS name replaces the address for connecting, even a redirected one; ConnectToServer
    // still logs and shows ServerAddress.
    const QString dns = IniCfg.Server.ServerThruDNS.trimmed();
    return dns.isEmpty() ? ServerAddress() : dns;
}

QString TStationLinkClient::Host() const { return hostOverride_.isEmpty() ? ServerHost() : hostOverride_; }

quint16 TStationLinkClient::ServerPort() const
{
    const int port = IniCfg.Server.ServerPort;
    return port > 0 && port < 65536 ? quint16(port) : DefaultPort;
}

bool TStationLinkClient::IsConnected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

QString TStationLinkClient::LocalAddress() const
{
    if (!IsConnected()) return {};
    bool v4 = false;
    // An IPv4 address carried in IPv6 form is turned back into its dotted form; a true IPv6
    // address is returned as it is.
    const quint32 ip = socket_->localAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : socket_->localAddress().toString();
}

void TStationLinkClient::startProof()
{
    proof_ = TProof::None;
    dropHeld();
    // The server and its client stations share the database, and with it the link key.
    key_ = !givenKey_.isEmpty() ? givenKey_ : db_ ? StationLinkKey(*db_) : QByteArray();
    // Without a key there is no proof: the state stays None and requests go out at once.
    if (key_.isEmpty()) return;
    proof_ = TProof::Asking;
    proofTimer_->start();
    // Written straight to the socket, since SendRaw would put the question itself among the held
    // requests.
    socket_->write(SP_Encrypt(StationProofAsk()));
}

bool TStationLinkClient::proofUnderWay() const
{
    // The timer counts as well as the state. After it has run out the state may still be Asking or
    // Answering, but requests are no longer held, while proofReply still accepts a late answer.
    return proofTimer_->isActive() && (proof_ == TProof::Asking || proof_ == TProof::Answering);
}

void TStationLinkClient::sendHeld()
{
    proofTimer_->stop();
    const QByteArray bytes = std::exchange(held_, QByteArray());
    if (!bytes.isEmpty() && IsConnected()) socket_->write(bytes);
}

void TStationLinkClient::dropHeld()
{
    proofTimer_->stop();
    held_.clear();
}

// Takes the proof's two replies in turn: the challenge, answered with a value made from the key,
// then the verdict. A reply that does not fit the current step returns false and is treated by
// onRead as an ordinary one.
bool TStationLinkClient::proofReply(const QByteArray &reply)
{
    if (proof_ == TProof::Asking) {
        const QByteArray challenge = ChallengeOfProofReply(reply);
        if (challenge.isEmpty()) return false;
        proof_ = TProof::Answering;
        socket_->write(SP_Encrypt(StationProofAnswer(StationLinkAnswer(key_, challenge))));
        return true;
    }
    bool right = false;
    if (proof_ != TProof::Answering || !IsProofVerdict(reply, right)) return false;
    proof_ = right ? TProof::Proved : TProof::Failed;
    if (!right) DText(999, QStringLiteral("<Client> the server refused this station's proof: its link key differs; its requests will be refused"));
    // Held requests go out after a refusal too, so their senders get the server's answer instead
    // of silence.
    sendHeld();
    return true;
}

bool TStationLinkClient::Open()
{
    try {
        // An attempt or link still open is cut first, because a socket must be unconnected before
        // it can connect again. True means only that the attempt has begun; the connected or error
        // signal brings the outcome.
        if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
        assembler_.Clear();
        proof_ = TProof::None;
        dropHeld();
        const QString host = Host();
        if (host.isEmpty()) throw std::runtime_error("no server address");
        socket_->connectToHost(host, ServerPort());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("Failed to connect to Server: ") + Host() + QStringLiteral(" ") + ExceptionText(e));
        return false;
    }
}

void TStationLinkClient::Close()
{
    // Abort closes at once and discards bytes not yet written, so requests just sent may be lost
    // along with the held ones.
    socket_->abort();
    assembler_.Clear();
    proof_ = TProof::None;
    dropHeld();
}

void TStationLinkClient::ConnectToServer(std::function<void(bool)> done)
{
    const QString address = ServerAddress();
    if (!IniCfg.Options.RedirectServer.trimmed().isEmpty()) DText(10, QStringLiteral("Server Redirected: ") + address);
    if (Hooks.MapStatus) Hooks.MapStatus(InIntern(825, QStringLiteral("Server")) + QStringLiteral(": ") + address);
    hostOverride_.clear();
    // A start-up connection asked for again replaces the one awaited, whose caller is told
    // it failed; a registration waiting for it follows the new one.
    if (auto earlier = std::exchange(connectDone_, nullptr)) earlier(false);
    connectAddress_ = address;
    connectDone_ = std::move(done);
    connecting_ = true;
    connectTicks_ = 0;
    // Only an exception in Open is handled here; a socket error reaches connectEnded through
    // onError.
    if (!Open()) {
        connectEnded(false);
        return;
    }
    // The outcome comes with the connection's signal or at the last step of its time.
    connectStep();
    // The first step may already have ended the attempt, and the timer must not run for one that
    // is over.
    if (connecting_) connectTimer_->start();
}

void TStationLinkClient::connectStep()
{
    if (!connecting_) return;
    if (IsConnected()) {
        connectEnded(true);
        return;
    }
    // The first step runs at once and the others 50 ms apart, so step 3 reports 30 after about 100
    // ms. Time is up at step ConnectTicks + 1. The socket is not aborted then, so a connection
    // that comes late still opens the link and starts its proof.
    if (++connectTicks_ > ConnectTicks) {
        connectEnded(false);
        return;
    }
    if (Hooks.Progress) Hooks.Progress(connectTicks_ * 10);
}

// Each start-up attempt ends here. The timer and flags are reset before any hook or callback runs,
// so a callback may ask for a new connection.
void TStationLinkClient::connectEnded(bool connected)
{
    connectTimer_->stop();
    connecting_ = false;
    connectTicks_ = 0;
    if (connected) {
        if (Hooks.Progress) Hooks.Progress(0);
        DText(0, QStringLiteral("Client Connect to ") + connectAddress_ + QStringLiteral(" - OK"));
        // Keeps a reply left from an earlier connection from being read as an answer on this one.
        ClearReply();
    } else {
        DText(0, QStringLiteral("Client attempts to connect ") + connectAddress_ + QStringLiteral(" - FAILED"));
    }
    // A registration that waited for the connection goes out now, or is given up.
    if (!registration_.isEmpty() && !registrationSent_) sendRegistration();
    // The callback is taken out before it is called, so it runs once and may set another by
    // calling ConnectToServer.
    if (auto done = std::exchange(connectDone_, nullptr)) done(connected);
}

void TStationLinkClient::onRead()
{
    try {
        const QByteArray read = socket_->readAll();
        if (read.isEmpty()) return;
        busy();
        ClientBytesArrived = true;
        if (Reader) Reader->OnStationLinkBytes();
        if (!assembler_.Feed(read))
            DText(20, QStringLiteral("Client.Read: reply over ") + QString::number(TStationReplyAssembler::MaxBytes) + QStringLiteral(" bytes dropped"));
        for (const QByteArray &reply : assembler_.Take()) {
            // Proof and registration replies stop here; they would otherwise be taken for the
            // answer to a request in progress.
            if (proofReply(reply) || registrationReply(reply)) continue;
            // Holds one reply only: when a read completes two, the second replaces the first,
            // while Reader and the signal are given both in turn.
            ClientReplyBuffer = reply;
            ClientReplyComplete = true;
            if (Reader) Reader->OnStationLinkReply(reply);
            Q_EMIT ReplyArrived();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Client.Read>") + ExceptionText(e));
    }
}

void TStationLinkClient::onError(int code)
{
    try {
        // A server that drops every connection is told of once in a while, with the count left out.
        DTextEvery(999, QStringLiteral("Client.Error ") + Host() + QLatin1Char(':') + QString::number(ServerPort()) + QLatin1Char(' ') + QString::number(code),
                   QStringLiteral("Client socket error managed: (") + QString::number(code) + QStringLiteral(") ") +
                       socket_->peerAddress().toString() + QStringLiteral(" ") + Host(),
                   10000);
        // Qt also reports the server closing the connection as an error, so this path runs then
        // too. Held requests are dropped, not kept for the next connection.
        socket_->abort();
        assembler_.Clear();
        dropHeld();
        if (IniCfg.CommSetting.WarnNetworkDown && Hooks.ShowNetworkStatus) Hooks.ShowNetworkStatus();
        if (Hooks.MapStatus) Hooks.MapStatus(QStringLiteral("Server: DOWN"));
        // A start-up connection refused is given up at once.
        if (connecting_) connectEnded(false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Client.Error>") + ExceptionText(e));
    }
}

bool TStationLinkClient::SendRaw(const QByteArray &scrambled)
{
    if (!IsConnected()) return false;
    busy();
    // Nothing goes ahead of the proof: the server would refuse it.
    if (proofUnderWay()) {
        // True here means accepted, not sent: an error or Close before the proof ends discards
        // these bytes.
        held_ += scrambled;
        return true;
    }
    return socket_->write(scrambled) == scrambled.size();
}

bool TStationLinkClient::Send(const QByteArray &plain) { return SendRaw(SP_Encrypt(plain)); }

// Code "$2" with data "5" gives ten spaces, "XX$2" and "5"; a code outside the queue list, "AB"
// with "CARD", gives eight spaces and "CARDAB". The width pads but does not cut, so data over 12
// characters pushes the code to the right.
QByteArray TStationLinkClient::DirectRequest(const QString &code, const QString &data)
{
    const QString c = station_client::cleanField(code).left(2);
    const QString d = station_client::cleanField(data);
    const QString body = station_client::isQueueCode(c) ? Format(QStringLiteral("%12s%s%s"), QStringLiteral("XX"), c, d)
                                                        : Format(QStringLiteral("%12s%s%s"), d, c, QString());
    // The literal is in two pieces because the zeros would otherwise be read as more digits of the
    // hexadecimal escape.
    return "\x02" "0000" + LinkBytes(body) + '\r';
}

QString TStationLinkClient::DirectRequestField(const QString &code, const QString &data)
{
    // Positions count from 1: the kind is byte 1, the zeros are 2 to 5, and the 12 character field
    // begins at 6. For a queue code the result is therefore "XX", not the data.
    return LinkField(DirectRequest(code, data), 6, 12).trimmed();
}

QByteArray TStationLinkClient::Registration(bool in, const QString &user, const QString &computer, const QString &address)
{
    // Each value is cut to its width first, since padding alone would let a long user name shift
    // the fields after it.
    const QString fields = Format(QStringLiteral("%12s%15s%15s"), station_client::cleanField(user).left(12),
                                  station_client::cleanField(computer).left(15), station_client::cleanField(address).left(15));
    return "\x02" "XX" + QByteArray(in ? "UT" : "UX") + LinkBytes(fields) + '\r';
}

void TStationLinkClient::TellServerWhoAMI(const QString &mode, const QString &user, const QString &computer,
                                          const QString &address, std::function<void(bool)> done)
{
    try {
        // An earlier registration still waiting is reported as failed first; ending it later would
        // clear the new one's fields.
        if (!registration_.isEmpty()) registrationEnded(false);
        // Any mode other than "I" sends the deregistration, "UX".
        const bool in = mode == QLatin1String("I");
        registration_ = Registration(in, user, computer, address);
        registrationCode_ = in ? "UT" : "UX";
        registrationSent_ = false;
        registrationDone_ = std::move(done);
        // Made at start-up, the connection may still be coming: the registration follows it.
        if (!connecting_) sendRegistration();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TellSvr>") + ExceptionText(e));
        registrationEnded(false);
    }
}

void TStationLinkClient::sendRegistration()
{
    // Also reached after a failed connection attempt, where this test gives the waiting
    // registration up and tells its caller.
    if (!IsConnected() || !Send(registration_)) {
        DText(20, QStringLiteral("Token: not connected"));
        registrationEnded(false);
        return;
    }
    registrationSent_ = true;
    // Out before anything that may end the station soon after (the deregistration at exit).
    socket_->flush();
    // A request held behind the proof goes out when the proof ends.
    registrationTimer_->start(RegistrationWaitMs + (proofTimer_->isActive() ? proofTimer_->remainingTime() : 0));
}

bool TStationLinkClient::registrationReply(const QByteArray &reply)
{
    // The code is looked for at offset 3, where the request carries it after the kind and "XX". A
    // deregistration is therefore not ended by a late "UT" reply, and nothing matches before the
    // request has been sent.
    if (!registrationSent_ || reply.size() <= 4 || reply.mid(3, 2) != registrationCode_) return false;
    DText(20, QStringLiteral("Token: Registered."));
    registrationEnded(true);
    return true;
}

void TStationLinkClient::registrationEnded(bool answered)
{
    registrationTimer_->stop();
    registration_.clear();
    registrationCode_.clear();
    registrationSent_ = false;
    // Runs last, with the registration already cleared, so the callback can start another one
    // without it being wiped here.
    if (auto done = std::exchange(registrationDone_, nullptr)) done(answered);
}
