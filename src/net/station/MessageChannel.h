#pragma once
// The client station's side of the station message channel: it listens on TCP 9012 for the
// server's status messages, each 0x04 + code (2 characters) + text + CR, and acts on them
// (CheckMSDetails): progress in the "Status" window's status bar and lines, an alarm I/O
// module's status, the card list of a verify-and-rectify upload (written to USER.TMP for
// the comm engine's next start step), and lines for the fingerprint template window.
//
// Only the server station may connect: a connection from any other address is closed and
// logged, so nothing it sends reaches USER.TMP or the windows.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;
class TCommandLog;
class TWireProtocol;

// Cuts received bytes into messages: 0x04 starts one (dropping any message not ended),
// CR ends it, bytes outside a message are dropped, and a message may span reads. A message
// longer than MaxBytes is dropped whole and the bytes up to the next 0x04 with it.
class TMessageFrameSplitter {
public:
    static constexpr qsizetype MaxBytes = 8 * 1024;

    // The messages (without 0x04 and CR) completed by these bytes.
    QList<QByteArray> Feed(const QByteArray &bytes);
    // Messages dropped as too long so far.
    int Overflows() const { return overflows_; }
    bool InMessage() const { return inMessage_; }
    qsizetype Pending() const { return text_.size(); }

private:
    QByteArray text_;
    bool inMessage_ = false;
    int overflows_ = 0;
};

struct TMessageChannelHooks {
    // The server station's address ([Options] RedirectServer, else zw_ini [Server] IPAddress).
    std::function<QString()> ServerAddress;
    // Stores an alarm I/O module's status (module number, 24 characters) and refreshes the
    // floor-plan window.
    std::function<void(int module, const QString &status)> PutUMZStatus;
    std::function<void()> RefreshMap;
    // The fingerprint template window: a line, and its message memo cleared.
    std::function<void(const QString &)> ZKInsertLine;
    std::function<void()> ZKClear;
};

class TMessageChannel : public QObject {
    Q_OBJECT
public:
    // The station's wire driver, whose user-command file the verify list goes to (ExeDir +
    // "USER.TMP" when unset).
    const TWireProtocol *Driver = nullptr;
    static constexpr quint16 DefaultPort = 9012;
    static constexpr int MaxConnections = 8;

    explicit TMessageChannel(TCommandLog *log, QObject *parent = nullptr);
    ~TMessageChannel() override;

    TMessageChannelHooks Hooks;

    // Starts listening on all interfaces (port 0: any free port, for tests). False and
    // logged when it could not.
    bool Listen(quint16 port = DefaultPort);
    void Close();
    bool IsListening() const;
    quint16 Port() const;
    QTcpServer *TcpServer() const { return server_; }

    // Acts on one message (code and text, without 0x04 and CR).
    void CheckMSDetails(const QString &message);

    // The controller whose verify list arrived last; the comm engine takes it.
    QString VerifyUploadTag;
    QString TakeVerifyUploadTag();

    int MessagesHandled() const { return handled_; }
    int ConnectionsRefused() const { return refused_; }
    int OpenConnections() const { return int(connections_.size()); }

Q_SIGNALS:
    // One message was acted on (or ignored).
    void MessageDone();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void closeConnection(QTcpSocket *socket);
    bool fromServer(const QString &address) const;
    void verifyList(const QString &message);
    QString userFile() const;

    TCommandLog *log_;
    QTcpServer *server_ = nullptr;
    QHash<QTcpSocket *, TMessageFrameSplitter> connections_;
    int handled_ = 0;
    int refused_ = 0;
};
