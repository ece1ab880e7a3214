#pragma once
// The server's side of the station message channel: short status messages pushed to a
// client station, which listens on TCP 9012. A message travels as 0x04 + message + CR,
// not scrambled. The connection to a client is opened at its first message and kept for
// the next ones; an error closes it and the next message opens it again.
//
// A message goes to the client that asked for the work (the job carries its address, as
// dotted IPv4 or as the 12 digits of the station link); "*" sends it to every logged-in
// client. Nothing waits: a message for a client whose connection is still being opened is
// held and written, in order, once it opens; a connection that fails or is not open within
// ConnectWaitMs drops what it held, with a log line.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpSocket;

struct TMessageSenderHooks {
    // The addresses of the logged-in client stations, for "*".
    std::function<QStringList()> LoggedInClients;
};

class TMessageSender : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 9012;
    // Longest message sent; a longer one is refused (the receiver would drop it).
    static constexpr qsizetype MaxMessage = 8 * 1024;

    explicit TMessageSender(QObject *parent = nullptr);
    ~TMessageSender() override;

    TMessageSenderHooks Hooks;
    // The clients' listening port.
    quint16 Port = DefaultPort;
    // How long a connection may take to open before what it holds is dropped.
    int ConnectWaitMs = 2000;
    // Most messages held for one connection being opened; more drop the oldest.
    static constexpr int MaxHeld = 64;

    // Sends one message (code and text, without 0x04 and CR) to the client of that address,
    // or to every logged-in client for "*", without waiting. True when it was written to
    // every connection it was meant for or is held for one being opened (dropped with a log
    // line if that one fails); false (and logged) when a write failed, the address is empty,
    // no client is logged in for "*", or the message holds a CR.
    bool MsgToClient(const QString &client, const QString &message);

    // The frame of one message.
    static QByteArray Frame(const QString &message);
    // A client's address as the sender uses it: dotted IPv4 for the 12-digit form.
    static QString ClientAddress(const QString &client);

    int OpenConnections() const { return int(sockets_.size()); }

private:
    bool sendTo(const QString &address, const QByteArray &frame);
    QTcpSocket *socketFor(const QString &address);
    void opened(const QString &address, QTcpSocket *s);
    void drop(const QString &address);

    QHash<QString, QTcpSocket *> sockets_;
    // Messages waiting for their client's connection to open, oldest first.
    QHash<QString, QList<QByteArray>> held_;
};
