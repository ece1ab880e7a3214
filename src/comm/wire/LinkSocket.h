#pragma once
// The client socket of the TCP link: a non-blocking stream socket whose events arrive on
// the thread that made it, with the few calls the link needs (connect, close, read what
// came, write a frame).
//
// A site behind LAN converters closes the link and connects it again at nearly every
// poll, one converter after another. The socket therefore keeps one descriptor number and
// one pair of notifiers for its whole life: a connection is moved onto that number and,
// when closed, replaced there by the read end of a pipe that never becomes readable or
// writable. The event loop polls the number as before, with nothing to register or
// unregister for each connection. (This relies on the event dispatcher polling the
// descriptor numbers afresh each time, as Qt's dispatchers on Unix do; one that kept the
// open file itself, as epoll does, would go on watching the closed socket.)

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QHostInfo;

class TLinkSocket : public QObject {
    Q_OBJECT
public:
    explicit TLinkSocket(QObject *parent = nullptr);
    ~TLinkSocket() override;

    QAbstractSocket::SocketState state() const { return state_; }
    // The last failure (UnknownSocketError once a connect starts again); a peer that ends
    // the connection leaves RemoteHostClosedError.
    QAbstractSocket::SocketError error() const { return error_; }
    QString errorString() const { return errorText_; }
    quint16 peerPort() const { return state_ == QAbstractSocket::ConnectedState ? port_ : 0; }
    // The connection's descriptor while there is one, else -1.
    int socketDescriptor() const { return state_ == QAbstractSocket::UnconnectedState ? -1 : fd_; }

    // Starts connecting to a numeric address, or looks a host name up first (each address
    // found is tried in turn). Ignored unless unconnected. Events follow, never within the call.
    void connectToHost(const QString &host, quint16 port);
    // Ends the connection or the attempt at once; what was not yet sent is dropped.
    // A connection that was up reports disconnected() within the call.
    void close();

    // Sends what the kernel takes at once and keeps the rest, in order, for when the socket
    // can take more. -1 (with errorString) when not connected or the connection failed.
    qint64 write(const QByteArray &data);
    // What has arrived and not yet been taken.
    QByteArray readAll();
    // Drops what has arrived, in the kernel too, within the call and with no event: false
    // when the peer has ended the connection or it failed (or there is none).
    bool dropArrived();

Q_SIGNALS:
    void connected();
    void disconnected();
    void readyRead();
    void errorOccurred(QAbstractSocket::SocketError error);

private:
    void lookedUp(const QHostInfo &info);
    void connectNext();
    void onReadable();
    void onWritable();
    void fail(QAbstractSocket::SocketError error, int errnum, bool tryNext);
    void release();
    bool flushOut();
    void setWriteWatch(bool on);

    int fd_ = -1;            // the one number the notifiers watch
    int idle_[2] = {-1, -1}; // the pipe that stands in while there is no connection
    bool hasSocket_ = false; // a connection (or its attempt) holds fd_
    QSocketNotifier *readWatch_ = nullptr;
    QSocketNotifier *writeWatch_ = nullptr;
    QAbstractSocket::SocketState state_ = QAbstractSocket::UnconnectedState;
    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    QString errorText_;
    QList<QHostAddress> addresses_;
    quint16 port_ = 0;
    int lookupId_ = -1;
    quint64 attempt_ = 0; // tells a queued event of an ended attempt from the current one
    QByteArray in_;
    QByteArray out_;
    qsizetype outSent_ = 0; // bytes of out_ already taken by the kernel
};
