#pragma once
// A controller's own install port (4001 on a real unit) on 127.0.0.1: it takes the "AC"
// frames of an install-all from one station, stores each card in its controller whatever
// the address byte, and echoes the reply led by 0xD0. Faults on request: a different first
// reply, silence for chosen cards.

#include "SimController.h"

#include <QObject>
#include <QSet>

class QTcpServer;
class QTcpSocket;

class TSimInstallPort : public QObject {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 (port 0 picks a free one).
    TSimInstallPort(TSimController &controller, quint16 port = 0, QObject *parent = nullptr);
    quint16 Port() const;
    bool IsListening() const;

    // Written instead of the controller's reply to the first frame of a connection.
    QByteArray FirstReply;
    // Cards whose frames get no reply (the card is still not stored).
    QSet<QByteArray> SilentCards;

    int Connections = 0;
    QList<QByteArray> Frames; // every frame received, in order

private:
    void onData(QTcpSocket *s);

    TSimController &controller_;
    QTcpServer *server_;
    QTcpSocket *client_ = nullptr;
    QByteArray input_;
    int framesOnConnection_ = 0;
};
