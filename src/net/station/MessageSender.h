#pragma once
// The server's side of the station message channel: short status messages pushed to a
// client station, which listens on TCP 9012. A message travels as 0x04 + message + CR,
// not scrambled. The connection to a client is opened at its first message and kept for
// the next ones; an error closes it and the next message opens it again.
//
// A message goes to the client that asked for the work (the job carries its address, as
// dotted IPv4 or as the 12 digits of the station link); "*" sends it to every logged-in
// client. Opening a connection waits at most 40 turns of 50 ms that let events in, so a
// timer or a request may run inside MsgToClient.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpSocket;

struct TMessageSenderHooks {
    // One turn of the connection wait; it must let events in (WaitForEvents when empty).
    std::function<void(int ms)> Sleep;
    // The addresses of the logged-in client stations, for "*".
    std::function<QStringList()> LoggedInClients;
};

class TMessageSender : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 9012;
    static constexpr int ConnectTurns = 40;
    static constexpr int TurnMs = 50;
    // Longest message sent; a longer one is refused (the receiver would drop it).
    static constexpr qsizetype MaxMessage = 8 * 1024;

    explicit TMessageSender(QObject *parent = nullptr);
    ~TMessageSender() override;

    TMessageSenderHooks Hooks;
    // The clients' listening port.
    quint16 Port = DefaultPort;

    // Sends one message (code and text, without 0x04 and CR) to the client of that address,
    // or to every logged-in client for "*". True when it was written to every connection it
    // was meant for; false (and logged) when a client could not be reached, the address is
    // empty, or the message holds a CR.
    bool MsgToClient(const QString &client, const QString &message);

    // The frame of one message.
    static QByteArray Frame(const QString &message);
    // A client's address as the sender uses it: dotted IPv4 for the 12-digit form.
    static QString ClientAddress(const QString &client);

    int OpenConnections() const { return int(sockets_.size()); }

private:
    bool sendTo(const QString &address, const QByteArray &frame);
    QTcpSocket *connected(const QString &address);
    void drop(const QString &address);
    void wait(int ms);

    QHash<QString, QTcpSocket *> sockets_;
};
