#pragma once
// The TCP link to controllers behind LAN-to-serial converters and to controllers with a
// network port of their own: one client socket whose events arrive on the GUI thread,
// sending the driver's frames (ciphered for the cipher model in LAN mode), feeding what it
// receives into the driver's receive ring, its connect, disconnect and error handling and
// the socket's reset. The poll cycle opens and closes it (its bookkeeping: PollState.h).

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "comm/wire/PollState.h"

class TLinkSocket;
class TWireProtocol;

// The port after the first ":" of a device's address text (up to 5 characters), else the
// default. A port that is no number in 1 to 65535 is logged and gives the default.
int ExtPort(const QString &address, int defaultPort);
// The text before the first ":" (the whole text without one).
QString IPHostPart(const QString &address);
// The host to connect to: twelve digits become four dot-joined groups of three
// ("192.168.001.010"); a dotted address or a host name is the host part as written.
QString DeviceHost(const QString &address, bool byDomainName);
// A dotted address of four groups of one to three digits with each group as the decimal
// number it is ("192.168.001.010" -> "192.168.1.10": a group written with leading zeros
// would be read as octal); any other host as given.
QString DecimalDottedHost(const QString &host);
// The number under which a socket error is logged (the numbers operators know).
int WinSockErrorCode(QAbstractSocket::SocketError error);

class TTcpLink : public QObject {
    Q_OBJECT
public:
    // The link feeds drv's receive ring and becomes its TCP sender.
    explicit TTcpLink(TWireProtocol *drv, QObject *owner = nullptr);
    ~TTcpLink() override;

    TLinkSocket *IPSocket1() const { return socket_; }

    // ---- the socket's handlers ----
    void SendIPString(const QByteArray &frame);
    void IPSocket1Read();
    void IPSocket1Connect();
    void IPSocket1Disconnect();
    void IPSocket1Error(int &errorCode);
    // Replaces the socket, at most once in 3 minutes (minutes of the hour, wrapping at 60),
    // within the call: it waits for nothing.
    void ResetIPSocket();

    // ---- the socket as the poll cycle uses it ----
    bool Active() const;    // connecting or connected
    bool Connected() const; // connected
    QString RemoteHost() const { return host_; }
    void Open(const QString &host, quint16 port);
    void Close();

    // Captions the main window shows (last message; the server's poll panel).
    std::function<void(const QString &)> SetLastMsg;
    std::function<void(const QString &)> SetServerPollPanel;

    int ResetCount() const { return resets_; }

private:
    void makeSocket();
    void onError(QAbstractSocket::SocketError error);

    TWireProtocol *drv_;
    TLinkSocket *socket_ = nullptr;
    QString host_;
    std::optional<int> lastResetMinute_;
    int resets_ = 0;
};

// The link the main form owns (the per-device senders of other windows reach it here).
inline TTcpLink *IPLink = nullptr;
