/*
 * Serves one TCP client on the loopback address and turns its byte stream into frames for the
 * controller. Arriving bytes collect in a shared buffer, are cut at carriage returns and stripped
 * of leading noise, then go readdressed to Handle, whose reply returns on the same socket. A new
 * connection takes over as the client and resets the buffer and the frame count.
 */
#include "SimInstallPort.h"

#include <QTcpServer>
#include <QTcpSocket>

TSimInstallPort::TSimInstallPort(TSimController &controller, quint16 port, QObject *parent)
    : QObject(parent), controller_(controller), server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, port);
    connect(server_, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = server_->nextPendingConnection()) {
            // One station at a time, as the controller serves one connection.
            if (client_) client_->deleteLater();
            client_ = s;
            ++Connections;
            input_.clear();
            framesOnConnection_ = 0;
            connect(s, &QTcpSocket::readyRead, this, [this, s]() { onData(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s]() {
                // A replaced socket can disconnect after its successor took over, so only the
                // current one clears the pointer.
                if (client_ == s) client_ = nullptr;
                s->deleteLater();
            });
        }
    });
}

quint16 TSimInstallPort::Port() const { return server_->serverPort(); }
bool TSimInstallPort::IsListening() const { return server_->isListening(); }

void TSimInstallPort::onData(QTcpSocket *s)
{
    if (s != client_) return;
    input_.append(s->readAll());
    for (;;) {
        const qsizetype cr = input_.indexOf('\r');
        if (cr < 0) break;
        QByteArray frame = input_.left(cr + 1);
        input_.remove(0, cr + 1);
        // A frame starts at its address byte; anything before it is noise.
        qsizetype start = 0;
        while (start < frame.size() && quint8(frame[start]) < 0xD0) ++start;
        frame.remove(0, start);
        // A run without an address byte has been stripped to nothing by now and is dropped here.
        if (frame.size() < 4) continue;
        Frames.append(frame);
        ++framesOnConnection_;
        const QByteArray card = frame.mid(3, 6);
        if (SilentCards.contains(card)) continue;
        // The unit answers on its own port whatever its bus address.
        frame[0] = char(0xD0 + (controller_.Unit() - 1) % 16);
        QByteArray reply = controller_.Handle(frame);
        if (reply.isEmpty()) continue;
        reply[0] = char(0xD0);
        // Handle has already run, so the substitute changes only what is sent, not what the
        // controller stored.
        if (framesOnConnection_ == 1 && !FirstReply.isEmpty()) reply = FirstReply;
        s->write(reply);
    }
    if (input_.size() > 4096) input_.clear();
}
