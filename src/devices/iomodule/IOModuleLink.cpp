/*
 * Carries frames to the modules and hands received bytes to the Received callback, with source 0
 * for the serial port and the module number for a socket. Send picks the way by the unit's
 * Address: empty means serial, otherwise the module's own socket, made on first use and kept. A
 * frame for an unconnected socket waits in pending_ until the connected signal writes it or an
 * error drops it. True from Send therefore means accepted, not delivered.
 */
#include "devices/iomodule/IOModuleLink.h"

#include "core/Logger.h"
#include "platform/SerialPortNames.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace {
// A frame is a few bytes; more than this waiting for a connection means the link is gone.
constexpr int MaxPendingBytes = 1024;
} // namespace

TIOModuleQtLink::TIOModuleQtLink(QObject *parent) : QObject(parent) {}

TIOModuleQtLink::~TIOModuleQtLink()
{
    CloseSerial();
    for (auto &s : sockets_)
        if (s) s->abort();
}

bool TIOModuleQtLink::OpenSerial(int port, int baud, QString &error)
{
    CloseSerial();
    serial_ = new QSerialPort(this);
    serial_->setPortName(ComPortPath(port));
    serial_->setReadBufferSize(1024);
    if (!serial_->open(QIODevice::ReadWrite)) {
        error = QStringLiteral("COM") + QString::number(port) + QStringLiteral(": ") + serial_->errorString();
        delete serial_;
        serial_ = nullptr;
        return false;
    }
    serial_->setBaudRate(baud);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    connect(serial_, &QSerialPort::readyRead, this, [this] {
        if (serial_ && Received) Received(0, serial_->readAll());
    });
    return true;
}

void TIOModuleQtLink::CloseSerial()
{
    if (!serial_) return;
    serial_->close();
    // deleteLater keeps the object alive until control is back in the event loop, so a close from
    // inside one of its own signals does not destroy it under the running handler.
    serial_->deleteLater();
    serial_ = nullptr;
}

bool TIOModuleQtLink::SerialOpen() const { return serial_ && serial_->isOpen(); }

QTcpSocket *TIOModuleQtLink::socketOf(int module)
{
    // The QPointer becomes null if the socket is destroyed, and the next call then makes a new
    // one.
    QPointer<QTcpSocket> &s = sockets_[module];
    if (s) return s;
    s = new QTcpSocket(this);
    QTcpSocket *socket = s;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, module] {
        const QByteArray bytes = socket->readAll();
        if (Received) Received(module, bytes);
    });
    connect(socket, &QTcpSocket::connected, this, [this, socket, module] {
        // take removes the frame as it reads it, so a later reconnect does not send it again.
        const QByteArray frame = pending_.take(module);
        if (!frame.isEmpty()) socket->write(frame);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, module](QAbstractSocket::SocketError code) {
        // The same error code is logged once per connection attempt, because Send puts -1 here
        // before each connectToHost.
        if (lastError_.value(module, -1) != int(code)) {
            DText(999, QStringLiteral("UMZ ") + QString::number(module) + QStringLiteral(" - socket error managed: (") + QString::number(int(code)) +
                           QStringLiteral(") ") + socket->peerName() + QLatin1Char(':') + QString::number(socket->peerPort()));
            lastError_[module] = int(code);
        }
        // The frame waiting for this connection is dropped; the next frame connects anew.
        pending_.remove(module);
        // Back in UnconnectedState, the socket lets the next Send connect again.
        socket->abort();
    });
    return socket;
}

bool TIOModuleQtLink::Send(int module, const IOModuleUnit &unit, const QByteArray &frame)
{
    try {
        if (unit.Address.isEmpty()) {
            if (!SerialOpen()) return false;
            // A short write closes the port; further serial frames are refused until OpenSerial
            // succeeds.
            if (serial_->write(frame) != frame.size()) {
                DText(999, QStringLiteral("<UMZ.SStr> ") + serial_->errorString());
                CloseSerial();
                return false;
            }
            return true;
        }
        QTcpSocket *s = socketOf(module);
        if (s->state() == QAbstractSocket::ConnectedState) return s->write(frame) == frame.size();
        if (s->state() == QAbstractSocket::UnconnectedState) {
            lastError_[module] = -1;
            s->connectToHost(unit.Address, quint16(unit.Port));
        }
        // Only the newest frame waits: an older one's reply has already been given up.
        pending_[module] = frame.left(MaxPendingBytes);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.CIP> ") + ExceptionText(e));
        return false;
    }
}
