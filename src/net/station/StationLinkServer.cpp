#include "net/station/StationLinkServer.h"

#include "comm/commands/StationScrambler.h"
#include "comm/commands/StationWithdraw.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/DeviceScanList.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LoginGuard.h"
#include "net/station/StationLinkProof.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace station_link {
QString latin(const QByteArray &b) { return QString::fromLatin1(b); }
bool tokenGateOn() { return TokenLogin && IniCfg.Server.TokenMode > 0; }
// What a peer may ask without having proved that it belongs to this installation: the proof
// itself, a logout, the mobile requests and the API (each behind an operator's login).
bool openToStrangers(const QByteArray &text, const QByteArray &code, bool deviceRequest)
{
    if (text.startsWith('\x03')) return true;
    return deviceRequest && (code == "UK" || code == "UP" || code == "UX" || code == "WA");
}
// Whether an unscrambled request has the shape of one of the kinds the dispatcher answers.
bool knownKind(const QByteArray &text)
{
    if (text.size() < 2) return false;
    const char kind = text.at(0);
    if (kind == 0x01) return text.at(1) == '\r';
    return (kind == 0x02 || kind == 0x03 || kind == 0x04) && text.indexOf('\r', 1) > 0;
}
// The station framer as the listener's framer of a connection; the flags carry the mobile
// framing of each request.
constexpr int AndroidFlag = 1, SilentFlag = 2, RefusedFlag = 4;
// The answer to a request that cannot be served: an acknowledgement byte, "XX" and the
// terminator, the form of every refusal of the link.
const QByteArray refusal("\x06" "XX\r");
class Framer : public IRequestFramer {
public:
    explicit Framer(bool android) : framer_(android) {}
    Result Feed(const QByteArray &bytes, QList<TListenerRequest> &out) override
    {
        const TStationFramer::Result r = framer_.Feed(bytes);
        for (const TStationFrame &f : framer_.Take())
            out.append({f.Scrambled, (f.Android ? AndroidFlag : 0) | (f.Silent ? SilentFlag : 0) | (f.Refused ? RefusedFlag : 0)});
        result = r;
        return r == TStationFramer::Result::Ok ? Result::Ok : Result::Dropped;
    }
    qsizetype Pending() const override { return framer_.Pending(); }
    TStationFramer::Result result = TStationFramer::Result::Ok; // of the last read, for the log

private:
    TStationFramer framer_;
};
} // namespace station_link

void TNoClientLogins::LoginUpdate(QChar, const QString &fields)
{
    DText(10, QStringLiteral("<LoginUpdate> no login list, registration not kept: ") + fields.simplified());
}

TStationLinkServer::TStationLinkServer(StationDb *db, QObject *parent) : QObject(parent), db_(db), commands_(db)
{
    listener_ = new TBoundedListener({.MaxConnections = MaxConnections,
                                      .MaxPerAddress = MaxConnectionsPerAddress,
                                      .MaxWaitingRequests = MaxWaitingRequests,
                                      // Each waiting request is at most the framer's own bound.
                                      .MaxWaitingBytes = MaxWaitingRequests * TStationFramer::MaxBytes,
                                      .MaxUnsentBytes = MaxUnsentBytes,
                                      .ReadBufferSize = MaxUnsentBytes,
                                      // A request of the kind without a terminator is the rest of one read.
                                      .ReadChunk = 2048,
                                      .RequestTimeoutMs = RequestTimeoutMs,
                                      .IdleTimeoutMs = IdleTimeoutMs,
                                      .SweepMs = 1000,
                                      .OneAtATime = false,
                                      .LogName = "Server"},
                                     this);
    listener_->Server()->setObjectName(QStringLiteral("Server_SSocket"));
    TBoundedListener::Serving &on = listener_->On;
    on.MakeFramer = [] { return std::make_unique<station_link::Framer>(IniCfg.Options.Android); };
    on.Admit = [this](const QString &address) {
        if (allowed(address)) return true;
        DText(30, QStringLiteral("Server.Refused: ") + address + QStringLiteral(" - not an allowed client"));
        return false;
    };
    on.Opened = [this](TBoundedListener::Peer &peer) { opened(peer); };
    on.Closing = [this](TBoundedListener::Peer &peer) { closing(peer); };
    on.SocketError = [this](TBoundedListener::Peer &peer, QAbstractSocket::SocketError code) {
        if (logins_->LoginCheck(QLatin1Char('D'), peer.Address()) && DebugLevel == 12)
            DText(10, QStringLiteral("Sock.Err.Rem : ") + peer.Address());
        DText(999, QStringLiteral("Server socket error managed: (") + QString::number(int(code)) + QStringLiteral(")  C=") + peer.Address());
    };
    on.Dropped = [](TBoundedListener::Peer &peer, IRequestFramer::Result) {
        const auto *framer = static_cast<const station_link::Framer *>(peer.Framer.get());
        if (framer->result == TStationFramer::Result::Overflow)
            DText(20, QStringLiteral("Server.CRead: request without end from ") + peer.Address() + QStringLiteral(" dropped"));
        else if (framer->result == TStationFramer::Result::BadHex)
            DText(20, QStringLiteral("Server.CRead: mobile request of bad hex from ") + peer.Address() + QStringLiteral(" dropped"));
    };
    on.Serve = [this](TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven) {
        return serve(peer, request, lineGiven);
    };
    // A client's withdrawal of the command it waits for is answered at once.
    on.Aside = [this](TBoundedListener::Peer &peer, const TListenerRequest &request) { return aside(peer, request); };
    // A client's own command the listener holds for the line: should the line go down before
    // its turn (the port closed or changed, the station stops), it is served once all the same
    // and answered failed without being carried out, so its client is not left waiting.
    on.LineJob = [this](std::function<void()> run, std::function<void()> down) {
        const QPointer<QTcpSocket> socket(std::exchange(queued_, nullptr));
        if (Line) Line->Give(QStringLiteral("client command"), std::move(run), std::move(down), true);
        else if (run) run();
        // A command that did not run at once waits for the line: its client hears so at once
        // (and once a second from the sweep while it waits).
        const TBoundedListener::Peer *peer = socket ? listener_->Find(socket.data()) : nullptr;
        const ConnState *state = socket ? stateOf(socket.data()) : nullptr;
        if (peer && state && peer->LineHeld && state->KeepAlive && peer->Unsent.empty() && !TBoundedListener::AwaitsLaterReply(*peer)) {
            socket->write(QByteArray(1, '\0'));
            ++keepAlives_;
        }
    };
    on.Told = [this](TBoundedListener::Event event, const QString &line) { told(event, line); };
    on.Sweeping = [this] {
        sweepScanHolds();
        // Login holds that ended meanwhile are written down even when no login follows.
        StationLoginGuard().Sweep();
    };
    commands_.KeepAliveAllowed = [this](QTcpSocket *socket) {
        const TBoundedListener::Peer *peer = listener_->Find(socket);
        return !peer || !TBoundedListener::AwaitsLaterReply(*peer);
    };
}

TStationLinkServer::~TStationLinkServer() = default;

QString TStationLinkServer::AddressText(const QString &address) { return TBoundedListener::AddressText(address); }

bool TStationLinkServer::Listen()
{
    try {
        if (listener_->IsListening()) return true;
        const quint16 port = IniCfg.Server.ServerPort > 0 ? quint16(IniCfg.Server.ServerPort) : DefaultPort;
        QHostAddress address(QHostAddress::Any);
        const QString wanted = IniCfg.Server.ListenAddress.trimmed();
        if (!wanted.isEmpty() && !address.setAddress(wanted))
            throw std::runtime_error(("no such address: " + wanted).toStdString());
        // The installation's link key, which our client stations read from the same database.
        if (db_ && linkKey_.isEmpty()) linkKey_ = StationLinkKey(*db_);
        if (linkKey_.isEmpty()) DText(999, QStringLiteral("<StationLink> no link key: every client station's command is refused"));
        if (!listener_->Listen(address, port)) throw std::runtime_error(listener_->Server()->errorString().toStdString());
        const QString ready = InIntern(99, CommStation ? QStringLiteral("CommStation Ready.") : QStringLiteral("Server Ready."));
        if (Hooks.ServerMemo) Hooks.ServerMemo(ready);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<StationLink> ") + ExceptionText(e));
        return false;
    }
}

void TStationLinkServer::Close() { listener_->Close(); }

bool TStationLinkServer::IsListening() const { return listener_->IsListening(); }
quint16 TStationLinkServer::Port() const { return listener_->Port(); }

bool TStationLinkServer::allowed(const QString &address) const
{
    const QString list = IniCfg.Server.AllowedClients.trimmed();
    if (list.isEmpty()) return true;
    for (const QString &entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (AddressText(entry.trimmed()) == address) return true;
    return false;
}

void TStationLinkServer::showClientCount()
{
    if (!TokenLogin && Hooks.ClientCountPanel) Hooks.ClientCountPanel(QString::number(clients_));
}

TStationLinkServer::ConnState *TStationLinkServer::stateOf(QTcpSocket *socket)
{
    const auto found = socket ? states_.find(socket) : states_.end();
    return found != states_.end() ? &found.value() : nullptr;
}

void TStationLinkServer::opened(TBoundedListener::Peer &peer)
{
    states_.insert(peer.Socket, ConnState());
    if (IniCfg.Server.TokenMode <= 0) {
        ++clients_;
        showClientCount();
    }
}

bool TStationLinkServer::aside(TBoundedListener::Peer &peer, const TListenerRequest &request)
{
    if (request.Flags & station_link::RefusedFlag) return false;
    TWithdrawRequest withdraw;
    // A queued job's withdrawal is answered in its turn, as its polls are.
    if (!ParseStationWithdraw(SP_Decrypt(request.Bytes), withdraw) || withdraw.QueuedJob()) return false;
    const ConnState *conn = stateOf(peer.Socket);
    // Only a connection that may command the server has a command to withdraw.
    if (!conn || !conn->Proved) return false;
    const TStationFrame frame{request.Bytes, (request.Flags & station_link::AndroidFlag) != 0,
                              (request.Flags & station_link::SilentFlag) != 0, false};
    const TStationClient client{peer.Address(), peer.Socket};
    QByteArray deviceField;
    LinkField(LinkBytes(Format(QStringLiteral("%12s"), withdraw.Device.left(12))), 1, 12, nullptr, &deviceField);
    TWithdrawAnswer answer = TWithdrawAnswer::NothingWaits;
    if (peer.LineHeld && !peer.Waiting.isEmpty()) {
        // The command must be the one the client names: its device and its code.
        const QByteArray held = SP_Decrypt(peer.Waiting.first().Bytes);
        qsizetype next = 0;
        const QString device = LinkField(held, 6, 12, &next).trimmed();
        if (held.startsWith('\x02') && Copy(held, 4, 2) == "00" && device == withdraw.Device && LinkField(held, next, 2) == withdraw.Code &&
            listener_->WithdrawHeld(peer)) {
            answer = TWithdrawAnswer::Withdrawn;
            DText(10, QStringLiteral("Server: ") + client.Address + QStringLiteral(" withdrew its command ") +
                          withdraw.Code + QStringLiteral(" to ") + withdraw.Device + QStringLiteral(" before its turn; not run"));
            endScanHold(peer.Socket, "its command was withdrawn");
        }
    } else if (peer.InService && conn->OnLine) {
        answer = TWithdrawAnswer::Running;
        DText(10, QStringLiteral("Server: ") + client.Address + QStringLiteral(" asked to withdraw its command ") +
                      withdraw.Code + QStringLiteral(" to ") + withdraw.Device + QStringLiteral(", which runs already; it finishes"));
    } else {
        // Being answered some other way: the withdrawal waits its turn and is told nothing waits.
        return false;
    }
    sendReply(frame, client, StationWithdrawReply(deviceField, answer));
    return true;
}

void TStationLinkServer::closing(TBoundedListener::Peer &peer)
{
    const bool lent = commands_.ConverterLentTo(peer.Socket);
    const bool heldByJCode = commands_.ClientGone(peer.Socket);
    if (lent && Line) Line->Kick();
    endScanHold(peer.Socket, "connection closed");
    // Polling this client held with a J code comes back as it was before the hold, unless
    // another client's switch or a command under way still holds it (that command gives it
    // back itself when it ends).
    if (heldByJCode && scanHolds_.isEmpty() && !commands_.ClientCmdRunning) ScanningOn = commands_.SavedScanning;
    const ConnState *conn = stateOf(peer.Socket);
    const bool commandLink = conn && conn->Commanded && !conn->Other;
    states_.remove(peer.Socket);
    if (IniCfg.Server.TokenMode <= 0) {
        // A client station's command link closing (it closes when idle) leaves the station's
        // login to its own link, which is still open.
        bool another = false;
        if (commandLink)
            for (auto it = states_.cbegin(); it != states_.cend() && !another; ++it) {
                const TBoundedListener::Peer *other = listener_->Find(it.key());
                another = other && other->Socket != peer.Socket && !other->Closed && other->Address() == peer.Address();
            }
        if (!another && logins_->LoginCheck(QLatin1Char('D'), peer.Address()) && DebugLevel == 12)
            DText(10, QStringLiteral("Disc.Rem : ") + peer.Address());
        if (clients_ > 0) --clients_;
        showClientCount();
    }
}

void TStationLinkServer::told(TBoundedListener::Event event, const QString &line)
{
    using Event = TBoundedListener::Event;
    if (event == Event::Fault) DText(999, QStringLiteral("<Server.CRead>") + line);
    else if (event != Event::Idle && event != Event::Reentered) DText(30, line);
}

void TStationLinkServer::endScanHold(QTcpSocket *socket, const char *why)
{
    const bool held = socket && scanHolds_.remove(socket) > 0;
    if (why && !held) return;
    if (why) DText(30, QStringLiteral("Client's polling switch ended: ") + QLatin1String(why));
    // Polling comes back once no client holds it, no J code holds it, and no client's
    // command runs (the command gives it back itself).
    if (scanHolds_.isEmpty() && !commands_.ScanHold && !commands_.ClientCmdRunning) ScanningOn = true;
}

qint64 TStationLinkServer::ScanHoldTimeoutMs()
{
    return qint64(ClientDelaySeconds()) * 1000 + 1000;
}

void TStationLinkServer::sweepScanHolds()
{
    const qint64 now = TickCount();
    // A polling switch whose command never came (or whose client is gone) ends after the
    // command's time-out; one whose command is being answered or waits for the line stays.
    QList<QTcpSocket *> overdue;
    for (auto it = scanHolds_.cbegin(); it != scanHolds_.cend(); ++it) {
        const TBoundedListener::Peer *c = listener_->Find(it.key());
        if (c && (c->InService || c->LineHeld)) continue;
        if (!c || now - it.value() >= ScanHoldTimeoutMs()) overdue << it.key();
    }
    for (QTcpSocket *s : overdue) endScanHold(s, "no command in time");
    // A client holding the converter past its bound gives it back as its closing would: polling
    // comes back as it was before the hold unless something else holds it, and the jobs that
    // waited for the converter go.
    if (commands_.TakeConverterBack(now)) {
        if (!commands_.ScanHold && scanHolds_.isEmpty() && !commands_.ClientCmdRunning) ScanningOn = commands_.SavedScanning;
        if (Line) Line->Kick();
    }
    // A client whose device command waits for the line or runs on it hears one keep-alive
    // byte a second: its wait for the answer goes on while a long job holds the line.
    for (auto it = states_.cbegin(); it != states_.cend(); ++it) {
        const TBoundedListener::Peer *c = listener_->Find(it.key());
        // None ahead of a reply the connection still owes: the bytes would come before it.
        if (!c || !it->KeepAlive || !(c->LineHeld || it->OnLine) || it.key()->bytesToWrite() >= MaxUnsentBytes ||
            TBoundedListener::AwaitsLaterReply(*c))
            continue;
        it.key()->write(QByteArray(1, '\0'));
        ++keepAlives_;
    }
}

TBoundedListener::Served TStationLinkServer::serve(TBoundedListener::Peer &peer, const TListenerRequest &request, bool lineGiven)
{
    const TStationFrame frame{request.Bytes, (request.Flags & station_link::AndroidFlag) != 0, (request.Flags & station_link::SilentFlag) != 0,
                              (request.Flags & station_link::RefusedFlag) != 0};
    const TStationClient client{peer.Address(), peer.Socket};
    // A request served inside another one's wait keeps that one's state as it found it.
    const bool outerWanted = std::exchange(lineWanted_, false);
    const bool outerGiven = std::exchange(lineGiven_, lineGiven);
    if (ConnState *state = stateOf(peer.Socket)) state->OnLine = lineGiven;
    // A request answered inside another one's wait (a device command's) comes back here.
    const TStationFrame *outerFrame = std::exchange(servingFrame_, &frame);
    bool answered = false;
    try {
        answered = handleFrame(frame, client);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Server.CRead>") + ExceptionText(e));
    }
    servingFrame_ = outerFrame;
    if (ConnState *state = stateOf(peer.Socket)) state->OnLine = false;
    lineGiven_ = outerGiven;
    if (std::exchange(lineWanted_, outerWanted)) {
        // A device command: it goes as a job on the line, in its turn.
        // A station's client skips NUL bytes and counts them as signs of life; a mobile or
        // silent request has no such reader.
        if (ConnState *state = stateOf(peer.Socket)) state->KeepAlive = !frame.Silent && !frame.Android;
        queued_ = peer.Socket;
        return TBoundedListener::Served::WantsLine;
    }
    ++served_;
    Q_EMIT RequestDone();
    // A request refused or of no known kind gets nothing done: a peer sending only such
    // requests is idle.
    return answered ? TBoundedListener::Served::Answered : TBoundedListener::Served::NoEffect;
}

bool TStationLinkServer::handleFrame(const TStationFrame &frame, const TStationClient &client)
{
    // A request dropped unread (logged as it was dropped) is told so in its own framing.
    if (frame.Refused) {
        sendReply(frame, client, station_link::refusal);
        return false;
    }
    const QByteArray text = SP_Decrypt(frame.Scrambled);
    const QByteArray code = Copy(text, 4, 2);
    const bool deviceRequest = text.startsWith('\x02') && text.indexOf('\r', 1) > 0;
    ConnState *conn = stateOf(client.Socket.data());
    const auto send = [this, &frame, &client](const QByteArray &reply) { sendReply(frame, client, reply); };
    if (deviceRequest && (code == "UK" || code == "UP")) {
        ++proofFrames_;
        send(proofStep(text, code, client, conn));
        // A wrong answer gets nothing done.
        return code == "UK" || (conn && conn->Proved);
    }
    if (!station_link::openToStrangers(text, code, deviceRequest) && !(conn && conn->Proved)) {
        // A peer that knows the scrambler but not the installation's key: no command, no
        // polling switch, no online lines.
        if (conn && !conn->RefusalLogged) {
            conn->RefusalLogged = true;
            DText(10, QStringLiteral("Server: ") + client.Address + QStringLiteral(" has not proved it belongs to this installation; its requests are refused"));
        }
        // A device command is told it failed, as any failed command is; a service code
        // gets nothing.
        if (deviceRequest && code == "00") {
            QByteArray tagField;
            LinkField(text, 6, 12, nullptr, &tagField);
            send('\x06' + tagField + "XX\r");
        }
        return false;
    }
    // Only a registration or deregistration passes without a login: a device command request
    // whose service code is "UT" or "UX". The same letters in a request of another kind open nothing.
    const bool registration = deviceRequest && (code == "UT" || code == "UX");
    if (station_link::tokenGateOn() && !registration && !logins_->FromExistingIPs(client.Address)) {
        DText(30, QStringLiteral("EM.Sock.R.Reject: ") + client.Address + QStringLiteral(" - forced logout."));
        sendBytes(client, SP_Encrypt(QByteArray("\x01_XMENU_\r")));
        return false;
    }
    if (conn) {
        if (deviceRequest && (code == "00" || code == "SX" || code == "SY" || code == "WD")) conn->Commanded = true;
        else conn->Other = true;
    }
    send(ReplyToClientQuery(text, client));
    return station_link::knownKind(text);
}

QByteArray TStationLinkServer::wireReply(const TStationFrame &frame, const QByteArray &reply)
{
    if (reply.isEmpty() || frame.Silent) return {};
    const QByteArray scrambled = SP_Encrypt(reply);
    return frame.Android ? AndroidEncode(scrambled) : scrambled;
}

void TStationLinkServer::sendBytes(const TStationClient &client, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !client.Socket) return;
    // Through the listener, so a reply never passes one its connection still owes.
    if (TBoundedListener::Peer *peer = listener_->Find(client.Socket.data())) listener_->Send(*peer, bytes);
    else client.Socket->write(bytes);
}

void TStationLinkServer::sendReply(const TStationFrame &frame, const TStationClient &client, const QByteArray &reply)
{
    sendBytes(client, wireReply(frame, reply));
}

std::shared_ptr<TLaterReply> TStationLinkServer::replyLater(const TStationClient &client)
{
    // The reply in the link's wire form, to the place the listener keeps for it or, for a
    // request not read from one of our connections, to its socket if it is still there.
    class Later : public TLaterReply {
    public:
        Later(std::shared_ptr<TLaterReply> place, QPointer<QTcpSocket> socket, TStationFrame frame, QString address)
            : place_(std::move(place)), socket_(std::move(socket)), frame_(std::move(frame)), address_(std::move(address))
        {
        }
        void Give(const QByteArray &reply) override
        {
            const QByteArray bytes = wireReply(frame_, reply);
            if (!place_) {
                if (socket_ && !given_ && !bytes.isEmpty()) socket_->write(bytes);
                given_ = true;
                return;
            }
            if (!place_->Awaited())
                DText(30, QStringLiteral("Server: ") + address_ + QStringLiteral(" closed its connection before its answer came; the answer is dropped"));
            place_->Give(bytes);
        }
        bool Awaited() const override { return place_ ? place_->Awaited() : socket_ && !given_; }

    private:
        std::shared_ptr<TLaterReply> place_;
        QPointer<QTcpSocket> socket_;
        TStationFrame frame_;
        QString address_;
        bool given_ = false;
    };
    const TStationFrame frame = servingFrame_ ? *servingFrame_ : TStationFrame{};
    TBoundedListener::Peer *peer = client.Socket ? listener_->Find(client.Socket.data()) : nullptr;
    return std::make_shared<Later>(peer ? listener_->SendLater(*peer) : nullptr, client.Socket, frame, client.Address);
}

void TStationLinkServer::ReplyFromLine(const TStationClient &client, const QString &what, std::function<QByteArray(bool lineHeld)> command,
                                       const QByteArray &failed)
{
    const std::shared_ptr<TLaterReply> answer = replyLater(client);
    if (!Line) {
        answer->Give(command(false));
        return;
    }
    const QString address = client.Address;
    Line->Give(
        QStringLiteral("client command"),
        [answer, command = std::move(command), failed, what, address] {
            // Its connection went while it waited: nobody hears its outcome, so it is not run.
            if (!answer->Awaited()) {
                DText(10, QStringLiteral("Server: ") + address + QStringLiteral(" closed its connection before its ") + what +
                              QStringLiteral(" had its turn on the line; not run"));
                return;
            }
            QByteArray reply = failed;
            try {
                reply = command(true);
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<Server.") + what + QLatin1Char('>') + ExceptionText(e));
            }
            answer->Give(reply);
        },
        [answer, failed, what, address] {
            DText(10, QStringLiteral("Server: the line went down before the ") + what + QStringLiteral(" of ") + address +
                          QStringLiteral(" had its turn; answered failed"));
            answer->Give(failed);
        },
        true);
}

QByteArray TStationLinkServer::proofStep(const QByteArray &text, const QByteArray &code, const TStationClient &client, ConnState *conn)
{
    if (!conn) return {};
    if (code == "UK") {
        // Each request for a challenge gets a fresh one; an earlier proof stands.
        conn->Challenge = StationLinkChallenge();
        return StationProofChallenge(conn->Challenge);
    }
    QByteArray answer = text.mid(5);
    if (answer.endsWith('\r')) answer.chop(1);
    const bool right = !conn->Challenge.isEmpty() && StationLinkAnswerRight(linkKey_, conn->Challenge, answer);
    // A challenge is answered once, right or wrong.
    conn->Challenge.clear();
    if (right) {
        conn->Proved = true;
        if (DebugLevel == 12) DText(10, QStringLiteral("Server: ") + client.Address + QStringLiteral(" proved it belongs to this installation"));
    } else {
        const QString line = QStringLiteral("Server: ") + client.Address + QStringLiteral(" failed to prove it belongs to this installation; refused");
        DText(10, line);
        if (Hooks.ServerMemo) Hooks.ServerMemo(line);
    }
    return StationProofVerdict(right);
}

QByteArray TStationLinkServer::ReplyToClientQuery(const QByteArray &request, const TStationClient &client)
{
    QByteArray reply;
    StepMarker.clear();
    try {
        if (TokenLogin) logins_->LoginCheck(QLatin1Char('A'), client.Address);
        if (request.size() < 2) return reply;
        StepMarker = QStringLiteral("001");
        const char kind = request.at(0);
        const bool ended = request.indexOf('\r', 1) > 0;
        const auto otherPart = [&](const TStationLinkHooks::KindHandler &handler, const char *name) {
            if (handler) return handler(request, client);
            DText(10, QStringLiteral("Server: ") + QLatin1String(name) + QStringLiteral(" from ") + client.Address +
                          QStringLiteral(" not served here; refused"));
            return station_link::refusal;
        };
        if (kind == 0x01 && request.at(1) == '\r') {
            StepMarker = QStringLiteral("002");
            if (Hooks.OnlinePollRequest) {
                reply = Hooks.OnlinePollRequest(request, client);
            } else {
                // The device's status alone; the online lines and job results are not kept here.
                QString status;
                const QString tag = LinkField(request, 3, 12).trimmed();
                if (!ScanList || !ScanList->GetDoorStatus(tag, status) || status.size() != 6) status = QStringLiteral("000000");
                reply = '\x06' + status.toLatin1() + '\r';
            }
        } else if (kind == 0x03 && ended) {
            StepMarker = QStringLiteral("003");
            reply = otherPart(Hooks.MobileRequest, "mobile request");
        } else if (kind == 0x04 && ended) {
            StepMarker = QStringLiteral("004");
            if (IniCfg.CommSetting.ScanResumeSec > 0) ResumeCountdown = IniCfg.CommSetting.ScanResumeSec;
            reply = otherPart(Hooks.QueuedCommandRecord, "queued command record");
        } else if (kind == 0x02 && ended) {
            StepMarker = QStringLiteral("005");
            reply = DeviceCommandRequest(request, client);
        } else {
            DText(20, QStringLiteral("Server: request of no known kind from ") + client.Address + QStringLiteral(", ") +
                          QString::number(request.size()) + QStringLiteral(" bytes, refused"));
            reply = station_link::refusal;
        }
        StepMarker = QStringLiteral("006");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReplyClient>") + ExceptionText(e) + QStringLiteral(" Err=") + StepMarker);
    }
    return reply;
}

// request: the device command request without its CR.
QByteArray TStationLinkServer::serviceCode(const QByteArray &request, const QString &code, const TStationClient &client, bool &handled)
{
    handled = true;
    const QByteArray tagField = Copy(request, 6, 12);
    const QString body = LinkText(request.mid(3)); // positions 4 to the next-to-last, in characters
    if ((code == QLatin1String("UT") || code == QLatin1String("UX")) && TokenLogin) {
        qsizetype next = 0;
        const QString user = LinkField(request, 6, 12, &next).trimmed();
        const QString computer = LinkField(request, next, 15).trimmed();
        const QString who = user + QStringLiteral(" (") + computer;
        // A station is registered and removed under the address its connection comes from,
        // the one every later request is checked by, whatever address its text names.
        if (code == QLatin1String("UT")) {
            logins_->LoginUpdate(QLatin1Char('N'), PadRight(LinkField(request, 6, 27), 27) +
                                                       Format(QStringLiteral("%15s"), client.Address.left(15)));
            if (Hooks.ServerMemo) Hooks.ServerMemo(QStringLiteral("Login:  ") + who + QLatin1Char(')'));
            if (DebugLevel == 12) DText(10, QStringLiteral("Login:  ") + who + QStringLiteral(") ") + client.Address);
            return QByteArray("\x06" "00UT\r");
        }
        if (logins_->LoginCheck(QLatin1Char('D'), client.Address)) {
            if (Hooks.ServerMemo) Hooks.ServerMemo(QStringLiteral("Logout: ") + who + QLatin1Char(')'));
            if (DebugLevel == 12) DText(10, QStringLiteral("Logout: ") + who + QStringLiteral(") ") + client.Address);
        }
        return QByteArray("\x06" "00UX\r");
    }
    if (code == QLatin1String("RR")) {
        DText(10, QStringLiteral("Client asks to rebuilt scan list."));
        if (Station) Station->BuildScanList();
        else DText(999, QStringLiteral("<Server.RR> no scan list to rebuild"));
        return {};
    }
    static const QStringList miniServerJobs{"R1", "R2", "R3", "R4", "E1", "E2", "O1", "O2", "I1", "I2"};
    if (miniServerJobs.contains(code)) {
        // The client is told "OK" only for a job the mini-server queue took.
        if (Hooks.DB_PutCmd && Hooks.DB_PutCmd(body)) return QByteArray("OK");
        if (!Hooks.DB_PutCmd) DText(999, QStringLiteral("<Server.") + code + QStringLiteral("> no mini-server queue, job not taken"));
        return QByteArray("XX");
    }
    if (code == QLatin1String("S1")) {
        if (!Hooks.SetMSvr) {
            DText(999, QStringLiteral("<Server.S1> no mini-server link, setting not made"));
            return {};
        }
        // The mini server's answer may take seconds: this client's reply keeps its place among
        // its connection's replies while every other request is served.
        const std::shared_ptr<TLaterReply> answer = replyLater(client);
        Hooks.SetMSvr(body, [answer](const QString &result) {
            DText(0, QStringLiteral("Setting M.Svr - ") + result);
            answer->Give(LinkBytes(result));
        });
        return {};
    }
    if (code == QLatin1String("V2")) {
        const QString pending = Hooks.TakeMiniServerText ? Hooks.TakeMiniServerText() : QString();
        if (!pending.isEmpty()) return '\x06' + QByteArray("V2") + tagField + "OK" + LinkBytes(pending) + '\r';
        return QByteArray("\x06" "V2OK\r");
    }
    if (code == QLatin1String("SX")) {
        // The client's polling switch lasts for its next command only: that command's end,
        // the client's SY, its connection's close or the time-out gives polling back.
        ScanningOn = false;
        if (client.Socket) scanHolds_.insert(client.Socket.data(), TickCount());
        DText(30, QStringLiteral("Client request: Off Scannning"));
        return {};
    }
    if (code == QLatin1String("SY")) {
        endScanHold(client.Socket.data(), nullptr);
        return {};
    }
    if (code == QLatin1String("AK")) {
        if (ScanList) ScanList->ClearAlarmMarks();
        return {};
    }
    if (code == QLatin1String("WD")) {
        // A withdrawal that was not taken ahead of its command (see aside): nothing of this
        // connection waits for the line now.
        TWithdrawRequest withdraw;
        if (!ParseStationWithdraw(request, withdraw)) return {};
        if (withdraw.QueuedJob())
            return StationWithdrawReply(tagField, Hooks.WithdrawQueued ? Hooks.WithdrawQueued(withdraw, client) : TWithdrawAnswer::NothingWaits);
        return StationWithdrawReply(tagField, TWithdrawAnswer::NothingWaits);
    }
    if (code == QLatin1String("WA")) {
        if (Hooks.ApiRequest) return Hooks.ApiRequest(request + '\r', client);
        DText(10, QStringLiteral("Server: API request from ") + client.Address + QStringLiteral(" not served here"));
        return '\x06' + QByteArray("00") + Copy(request, 4, 6) + "XX" + '\r';
    }
    handled = false;
    return {};
}

QByteArray TStationLinkServer::DeviceCommandRequest(const QByteArray &request, const TStationClient &client)
{
    if (IniCfg.CommSetting.ScanResumeSec > 0) ResumeCountdown = IniCfg.CommSetting.ScanResumeSec;
    // The fields are read without the terminator: a request shorter than its layout gives
    // short fields, never a CR inside the reply.
    const QByteArray body = request.endsWith('\r') ? request.left(request.size() - 1) : request;
    const QString service = station_link::latin(Copy(body, 4, 2));
    bool handled = false;
    const QByteArray answer = serviceCode(body, service, client, handled);
    if (handled) return answer;

    // The device field is twelve characters of UTF-8 (a tag in another script takes more
    // bytes than twelve); the command and its data follow it.
    QByteArray tagField;
    qsizetype next = 0;
    const QString tag = LinkField(body, 6, 12, &next, &tagField).trimmed();
    const QString code = station_link::latin(Copy(body, next, 2));
    const QString data = LinkText(body.mid(next + 1));
    if (code == QLatin1String("VN")) {
        const QString version = ScanList ? ScanList->GetVersion(tag) : QString();
        return '\x06' + Format(QStringLiteral("%-15s"), version).toLatin1() + '\r';
    }
    if (code == QLatin1String("8Z")) {
        if (TimerWork) TimerWork->PendingZKTemplates = client.Address;
        else DText(999, QStringLiteral("<Server.8Z> no fingerprint scanner hand-off for ") + client.Address);
        return QByteArray("\x06\r");
    }
    // The command is carried out as a job on the line, in its turn. The client that took the
    // converter for its list takes it again at once, and a J4 while the converter is lent is
    // answered at once (the holder's gives it back, any other changes nothing): the line's
    // jobs wait for that converter to come back.
    const bool converterHolder =
        !lineGiven_ && ((code == QLatin1String("J4") && commands_.ConverterLent()) ||
                        (code == QLatin1String("J3") && commands_.ConverterLentTo(client.Socket.data())));
    if (!lineGiven_ && Line && !converterHolder) {
        lineWanted_ = true;
        return {};
    }
    if (!converterHolder && listener_->LineWentDown()) {
        DText(10, QStringLiteral("Server: the line went down before the command ") + code + QStringLiteral(" to ") + tag +
                      QStringLiteral(" of ") + client.Address + QStringLiteral(" had its turn; answered failed"));
        endScanHold(client.Socket.data(), "its command ended");
        return '\x06' + tagField + "XX" + '\r';
    }
    const char flag = request.at(1);
    const bool secondCard = flag != '0' && (static_cast<unsigned char>(flag) & 1) != 0;
    // The flag goes with this one command, whatever the command does.
    struct SecondCard {
        bool on;
        explicit SecondCard(bool o) : on(o)
        {
            if (!on) return;
            SendingSecondCard = true;
            DText(30, QStringLiteral("Second Card: On"));
        }
        ~SecondCard()
        {
            if (!on) return;
            SendingSecondCard = false;
            DText(30, QStringLiteral("Second Card: Off"));
        }
    } second(secondCard);
    QString reply;
    const bool ok = commands_.ExecClientCommand(tag, code, data, reply, client, lineGiven_ || converterHolder);
    // The converter back, the jobs that waited for it go.
    if (converterHolder && !commands_.ConverterLent() && Line) Line->Kick();
    // The polling switch the client asked for before this command ends with it; a batch
    // asks again before each of its commands.
    endScanHold(client.Socket.data(), "its command ended");
    if (ok) return '\x06' + tagField + "OK" + LinkBytes(reply) + '\r';
    if (commands_.ClientCmdUnanswered) {
        DText(10, QStringLiteral("Server: command ") + code + QStringLiteral(" to ") + tag + QStringLiteral(" of ") + client.Address +
                      QStringLiteral(" sent, no answer from the controller"));
        return '\x06' + tagField + StationLinkUnanswered + '\r';
    }
    if (commands_.ClientCmdBusy) return '\x06' + tagField + "??" + '\r';
    // A J3's answer carries the mark of the loan it made.
    return '\x06' + tagField + "XX" + (code == QLatin1String("J3") ? LinkBytes(reply) : QByteArray()) + '\r';
}
