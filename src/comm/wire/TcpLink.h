#pragma once
// The TCP link to controllers behind LAN-to-serial converters and to controllers with a
// network port of their own: one client socket whose events arrive on the GUI thread,
// sending the driver's frames (ciphered for the cipher model in LAN mode), feeding what it
// receives into the driver's receive ring, its connect, disconnect and error handling and
// the socket's reset. The poll cycle opens and closes it; its events are kept in the
// bookkeeping of the line it serves (LineBook.h).

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "comm/wire/LineBook.h"

class QTimer;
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
    // The line whose socket bookkeeping the events write and whose device's version decides
    // the LAN cipher: the engine's, once it uses this link; otherwise (null) the link's own.
    TLineBook &Line() const { return *line_; }
    void UseLine(TLineBook *line) { line_ = line ? line : &ownLine_; }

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
    // Connects to host and port; a connection kept for that address (Keep) is taken up again
    // instead, within the call: it is connected on return, what came on it meanwhile dropped.
    void Open(const QString &host, quint16 port);
    // Ends the link's connection (the kept ones stay).
    void Close();

    // ---- connections kept between the turns of a site's converters ----
    // The connection in use is kept for its address, idle, and the link has none until it is
    // opened again; false (nothing kept) when it is not connected. What arrives on a kept
    // connection is dropped; one the peer ends or that fails is forgotten. At most MaxKept
    // are kept, the longest idle given up first, and none longer than KeptIdleMs.
    bool Keep();
    // Ends every kept connection (the one in use stays).
    void CloseKept();
    int KeptCount() const { return int(kept_.size()); }
    static constexpr int MaxKept = 64;
    static constexpr int KeptIdleMs = 120000;

    // Captions the main window shows (last message; the server's poll panel).
    std::function<void(const QString &)> SetLastMsg;
    std::function<void(const QString &)> SetServerPollPanel;

    int ResetCount() const { return resets_; }

private:
    void makeSocket();
    void onError(QAbstractSocket::SocketError error);
    static QString addressKey(const QString &host, quint16 port);
    // Takes the connection kept for key as the link's own; false when none is there or it
    // has ended.
    bool takeKept(const QString &key);
    void forgetKept(TLinkSocket *s);
    void endKept(TLinkSocket *s);
    void pruneKept();
    bool isKept(const TLinkSocket *s) const;

    TWireProtocol *drv_;
    TLineBook ownLine_;
    TLineBook *line_ = &ownLine_;
    TLinkSocket *socket_ = nullptr;
    QString host_;
    quint16 port_ = 0;
    struct TKeptLink {
        TLinkSocket *Socket = nullptr;
        QElapsedTimer Idle;
    };
    QHash<QString, TKeptLink> kept_;
    // A socket with no connection, ready to stand in when the one in use is kept.
    TLinkSocket *spare_ = nullptr;
    QTimer *keptTimer_ = nullptr;
    std::optional<int> lastResetMinute_;
    int resets_ = 0;
};
