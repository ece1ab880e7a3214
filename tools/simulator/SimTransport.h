#pragma once
// Ways a simulated line reaches the station: the slave side of a pseudo-terminal (the
// station opens it as its COM port) or a TCP port on 127.0.0.1 (a LAN converter or a
// network controller).

#include "SimBus.h" // TSimLine, and the bus most users give the transports

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

class TSimPty : public QObject {
    Q_OBJECT
public:
    explicit TSimPty(TSimLine *bus, QObject *parent = nullptr);
    ~TSimPty() override;
    bool IsOpen() const { return master_ >= 0; }
    QString SlavePath() const { return slavePath_; }
    // Bytes written straight onto the line, bypassing the controllers (noise, partial replies).
    void WriteRaw(const QByteArray &bytes);
    // Takes in now what the station has written so far, without waiting for the event loop.
    void Drain() { onReadable(); }

private:
    void onReadable();
    TSimLine *bus_;
    int master_ = -1, slave_ = -1;
    QString slavePath_;
    QSocketNotifier *notifier_ = nullptr;
};

class TSimTcp : public QObject {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 (port 0 picks a free one).
    TSimTcp(TSimLine *bus, quint16 port = 0, QObject *parent = nullptr);
    quint16 Port() const;
    bool IsListening() const;
    // A converter slow to take a connection: for ms its port's queue of connections is held
    // full, so a connect made meanwhile is taken only at the opener's next try (about a
    // second after its first, as the kernel tries again).
    void HoldConnectsFor(int ms);
    // Connections taken since the start.
    int Accepted() const { return accepted_; }
    // Ends the connection of the station in hand, as a converter that restarts does.
    void DropClient();

private:
    TSimLine *bus_;
    QTcpServer *server_;
    QTcpSocket *client_ = nullptr;
    int accepted_ = 0;
};

class QTextStream;
// The transport of a simulator program: TCP on 127.0.0.1:tcpPort when tcpPort >= 0, else a
// pseudo-terminal; prints where the station finds it ("listening on ..." or the terminal's
// path) or why it could not open. False when it could not.
bool OpenSimTransport(TSimLine *line, int tcpPort, QTextStream &out, QObject *parent);
