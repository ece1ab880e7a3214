#pragma once
// The modules' link on the station: their own serial port (8N1, no flow control, DTR and
// RTS off) and one TCP connection per module, each made when a frame first needs it. Nothing
// here waits: a frame for a socket still connecting goes out when it connects, and one that
// cannot go out is dropped (its reply then times out in the poll machine).

#include "devices/iomodule/IOModules.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class QSerialPort;
class QTcpSocket;

class TIOModuleQtLink : public QObject, public TIOModuleLink {
    Q_OBJECT
public:
    explicit TIOModuleQtLink(QObject *parent = nullptr);
    ~TIOModuleQtLink() override;

    bool OpenSerial(int port, int baud, QString &error) override;
    void CloseSerial() override;
    bool Send(int module, const IOModuleUnit &unit, const QByteArray &frame) override;
    bool SerialOpen() const;
    // The sockets made so far (one per module that has an address).
    int SocketCount() const { return int(sockets_.size()); }

private:
    QTcpSocket *socketOf(int module);
    QSerialPort *serial_ = nullptr;
    QMap<int, QPointer<QTcpSocket>> sockets_;
    QMap<int, QByteArray> pending_;
    QMap<int, int> lastError_;
};
