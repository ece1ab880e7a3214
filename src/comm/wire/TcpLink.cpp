#include "comm/wire/TcpLink.h"

#include "comm/wire/LanCipher.h"
#include "comm/wire/LinkSocket.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Clock.h"

#include <QList>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// err_log itself throws when the log cannot be written; a handler must still not raise.

bool networkedServer() { return NetEdition && StationRole == QLatin1String("S"); }
} // namespace

int ExtPort(const QString &address, int defaultPort)
{
    const int colon = int(address.indexOf(QLatin1Char(':')));
    if (colon < 0) return defaultPort;
    const QString text = address.mid(colon + 1, 5);
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (ok && port >= 1 && port <= 65535) return port;
    DText(999, QStringLiteral("<SR.ExtPort>'") + text + QStringLiteral("' is not a valid port number"));
    return defaultPort;
}

QString IPHostPart(const QString &address) { return AddressHostPart(address); }

QString DeviceHost(const QString &address, bool byDomainName)
{
    const QString host = AddressHostPart(address);
    // Only the twelve-digit form needs its dots put back; a dotted address or a host name
    // is used as written, whether or not the site names its devices by host name.
    // Twelve digits, a line end after them allowed (as a pattern's "$" allows it), checked
    // by hand: every poll of a LAN device asks.
    const QStringView digits = host.endsWith(QLatin1Char('\n')) ? QStringView(host).chopped(1) : QStringView(host);
    if (digits.size() != 12 || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return host;
    Q_UNUSED(byDomainName);
    QString dotted;
    dotted.reserve(15);
    for (int group = 0; group < 4; ++group) {
        if (group > 0) dotted += QLatin1Char('.');
        dotted += digits.mid(group * 3, 3);
    }
    return dotted;
}

int WinSockErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::NetworkError: return 10051;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    default: return 10053;
    }
}

TTcpLink::TTcpLink(TWireProtocol *drv, QObject *owner) : QObject(owner), drv_(drv)
{
    makeSocket();
    if (drv_) drv_->AttachLink(this);
}

TTcpLink::~TTcpLink()
{
    if (drv_ && drv_->AttachedLink() == this) drv_->AttachLink(nullptr);
    for (TKeptLink &k : kept_) {
        k.Socket->disconnect(this);
        k.Socket->close();
    }
    kept_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->close();
    }
}

void TTcpLink::makeSocket()
{
    // Converters and network controllers sit on the site's own network: a plain socket, no
    // proxy asked about.
    socket_ = new TLinkSocket(this);
    socket_->setObjectName(QStringLiteral("IPSocket1"));
    TLinkSocket *s = socket_;
    connect(s, &TLinkSocket::readyRead, this, [this, s]() {
        if (s == socket_) {
            IPSocket1Read();
            return;
        }
        // An idle kept connection answers nothing that is asked now.
        if (isKept(s)) {
            s->readAll();
            return;
        }
        // A read of a replaced socket still belongs to the ring.
        if (drv_) drv_->InjectRx(s->readAll());
    });
    connect(s, &TLinkSocket::connected, this, [this, s]() {
        if (s == socket_) IPSocket1Connect();
    });
    connect(s, &TLinkSocket::disconnected, this, [this, s]() {
        if (s == socket_) IPSocket1Disconnect();
        else if (isKept(s)) forgetKept(s);
    });
    connect(s, &TLinkSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (s == socket_) onError(e);
        else if (isKept(s)) endKept(s);
    });
}

QString TTcpLink::addressKey(const QString &host, quint16 port) { return host + QLatin1Char(':') + QString::number(port); }

bool TTcpLink::isKept(const TLinkSocket *s) const
{
    for (const TKeptLink &k : kept_)
        if (k.Socket == s) return true;
    return false;
}

void TTcpLink::forgetKept(TLinkSocket *s)
{
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->Socket != s) continue;
        kept_.erase(it);
        s->deleteLater();
        DText(20, QStringLiteral("Link.Kept.Ended"));
        return;
    }
}

void TTcpLink::endKept(TLinkSocket *s)
{
    // Out of the list first: its close tells a disconnect within the call.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->Socket != s) continue;
        kept_.erase(it);
        s->close();
        s->deleteLater();
        return;
    }
}

void TTcpLink::pruneKept()
{
    QList<TLinkSocket *> ended;
    for (const TKeptLink &k : std::as_const(kept_))
        if (k.Socket->state() != QAbstractSocket::ConnectedState || k.Idle.hasExpired(KeptIdleMs)) ended.append(k.Socket);
    for (TLinkSocket *s : ended) endKept(s);
    if (kept_.isEmpty() && keptTimer_) keptTimer_->stop();
}

bool TTcpLink::Keep()
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    pruneKept();
    const QString key = addressKey(host_, port_);
    if (const auto it = kept_.constFind(key); it != kept_.cend()) endKept(it->Socket);
    while (kept_.size() >= MaxKept) {
        TLinkSocket *oldest = nullptr;
        qint64 longest = -1;
        for (const TKeptLink &k : std::as_const(kept_)) {
            if (k.Idle.elapsed() <= longest) continue;
            longest = k.Idle.elapsed();
            oldest = k.Socket;
        }
        endKept(oldest);
    }
    socket_->readAll();
    TKeptLink k;
    k.Socket = socket_;
    k.Idle.start();
    kept_.insert(key, k);
    if (spare_) socket_ = std::exchange(spare_, nullptr);
    else makeSocket();
    line_->Link.Connected = false;
    if (!keptTimer_) {
        keptTimer_ = new QTimer(this);
        keptTimer_->setInterval(KeptIdleMs / 4);
        connect(keptTimer_, &QTimer::timeout, this, [this] { pruneKept(); });
    }
    if (!keptTimer_->isActive()) keptTimer_->start();
    return true;
}

bool TTcpLink::takeKept(const QString &key)
{
    const auto it = kept_.find(key);
    if (it == kept_.end()) return false;
    TLinkSocket *s = it->Socket;
    kept_.erase(it);
    // A late answer to an earlier turn is no answer to what is sent now; a connection the
    // converter ended meanwhile is made afresh.
    if (!s->dropArrived()) {
        s->close();
        s->deleteLater();
        DText(20, QStringLiteral("Link.Kept.Gone ") + key);
        return false;
    }
    if (spare_) socket_->deleteLater();
    else spare_ = socket_;
    socket_ = s;
    if (kept_.isEmpty() && keptTimer_) keptTimer_->stop();
    return true;
}

void TTcpLink::CloseKept()
{
    while (!kept_.isEmpty()) endKept(kept_.begin()->Socket);
    if (keptTimer_) keptTimer_->stop();
}

bool TTcpLink::Active() const { return socket_ && socket_->state() != QAbstractSocket::UnconnectedState; }
bool TTcpLink::Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

QString DecimalDottedHost(const QString &host)
{
    // Read by hand: every poll that turns to another converter opens the link.
    int values[4] = {};
    int group = 0, digits = 0;
    for (const QChar c : host) {
        if (c == QLatin1Char('.')) {
            if (digits == 0 || ++group > 3) return host;
            digits = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 3) {
            values[group] = values[group] * 10 + (c.unicode() - u'0');
            ++digits;
        } else {
            return host;
        }
    }
    if (group != 3 || digits == 0) return host;
    QString out;
    out.reserve(15);
    for (int g = 0; g < 4; ++g) {
        const int v = values[g];
        if (g > 0) out += QLatin1Char('.');
        if (v >= 100) out += QChar(u'0' + v / 100);
        if (v >= 10) out += QChar(u'0' + v / 10 % 10);
        out += QChar(u'0' + v % 10);
    }
    return out;
}

void TTcpLink::Open(const QString &host, quint16 port)
{
    host_ = DecimalDottedHost(host.trimmed());
    port_ = port;
    if (!kept_.isEmpty() && socket_->state() == QAbstractSocket::UnconnectedState && takeKept(addressKey(host_, port))) {
        IPSocket1Connect();
        return;
    }
    socket_->connectToHost(host_, port);
}

void TTcpLink::Close()
{
    if (!socket_) return;
    const bool wasConnected = socket_->state() == QAbstractSocket::ConnectedState;
    socket_->close();
    // A socket that never connected ends without a disconnect event; the waits that follow
    // a close watch the line's Connected, so end it here as the event would.
    if (!wasConnected && line_->Link.Connected) IPSocket1Disconnect();
}

void TTcpLink::SendIPString(const QByteArray &frame)
{
    try {
        QByteArray out = frame;
        if (LanLoginMode == 1 && LanTransformApplies(frame) && IsLanCipherModel(line_->DeviceVersion.left(10)))
            out = LanCipherFrame(frame, quint8(drv_ ? drv_->LanKeyByte : 'U'));
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
            throw std::runtime_error("Socket is not connected");
        // What the kernel does not take at once waits in the socket, in order; a failure is
        // reported by the socket's error event as well.
        if (socket_->write(out) != out.size()) throw std::runtime_error(socket_->errorString().toStdString());
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SendIPString>") + ExceptionText(e));
    }
}

void TTcpLink::IPSocket1Read()
{
    try {
        QByteArray text = socket_->readAll();
        if (text.isEmpty()) return;
        if (LanLoginMode == 1 && LanTransformApplies(text) && IsLanCipherModel(line_->DeviceVersion.left(10)))
            text = LanDecipherText(text, quint8(drv_ ? drv_->LanKeyByte : 'U'));
        if (drv_) drv_->InjectRx(text);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPS1.Rec>") + ExceptionText(e));
    }
}

void TTcpLink::IPSocket1Connect()
{
    try {
        if (SetLastMsg) SetLastMsg(QStringLiteral("Connected"));
        line_->Link.Connected = true;
        if (line_->Link.FailCount > 0) --line_->Link.FailCount;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPS1.Con") + ExceptionText(e));
    }
}

void TTcpLink::IPSocket1Disconnect()
{
    try {
        if (SetLastMsg) SetLastMsg(QStringLiteral("Disconnected"));
    } catch (...) {
    }
    line_->Link.Connected = false;
}

void TTcpLink::onError(QAbstractSocket::SocketError error)
{
    // The peer ending the connection is a disconnect, not an error of ours.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (socket_->state() == QAbstractSocket::UnconnectedState && line_->Link.Connected) IPSocket1Disconnect();
        return;
    }
    int code = WinSockErrorCode(error);
    IPSocket1Error(code);
}

void TTcpLink::IPSocket1Error(int &errorCode)
{
    try {
        line_->Link.FailCount = 10;
        line_->Link.ErrorSeen = true;
        TryErrLog(QStringLiteral("IPSocket Error.managed: (") + QString::number(errorCode) + QStringLiteral(") ") + host_);
        if (networkedServer()) {
            if (SetServerPollPanel) SetServerPollPanel(QStringLiteral("Socket Error (") + QString::number(errorCode) + QLatin1Char(')'));
            if (errorCode == 10055) line_->Link.NoBufferSpace = true;
        }
        errorCode = 0;
        if (socket_) socket_->close();
        if (line_->Link.Connected && !Active()) IPSocket1Disconnect();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPS1.Err>") + ExceptionText(e));
    }
}

void TTcpLink::ResetIPSocket()
{
    try {
        const int minute = Now().time().minute();
        if (lastResetMinute_ && (minute - *lastResetMinute_ + 60) % 60 < 3) return;
        lastResetMinute_ = minute;
        // The socket's close ends the connection within the call (its disconnect is told
        // at once), so nothing is left to wait for before the socket is replaced: the
        // engine's step that resets it returns to the event loop at once.
        if (socket_) socket_->close();
        DText(10, QStringLiteral("Reset.Close"));
        TLinkSocket *old = socket_;
        socket_ = nullptr;
        if (old) {
            old->close();
            old->deleteLater();
        }
        line_->Link.Connected = false;
        makeSocket();
        ++resets_;
        DText(10, socket_ ? QStringLiteral("Reset.OK") : QStringLiteral("Reset.Ptr=Nil"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ResetSoc>") + ExceptionText(e));
    }
}

