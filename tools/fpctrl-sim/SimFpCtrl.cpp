#include "SimFpCtrl.h"

#include "devices/fpctrl/FpCtrlMessage.h"

#include <QTcpServer>
#include <QTcpSocket>

SimFpCtrl::SimFpCtrl() = default;
SimFpCtrl::~SimFpCtrl()
{
    // The connections go with the server; none may call back into what is torn down.
    for (QTcpSocket *s : conns_.keys()) QObject::disconnect(s, nullptr, nullptr, nullptr);
    conns_.clear();
    server_.reset();
}

QByteArray SimFpCtrl::MakeRecord(qint64 id, int fingers, char mode)
{
    QByteArray r = fpctrl::IdField(id);
    r += mode;
    r += '0';
    r += QByteArray::number(id % 1000000).rightJustified(6, '0');
    r += QByteArray::number(fingers).rightJustified(2, '0');
    r += QByteArray(fpctrl::HeaderChars - r.size(), '0');
    for (int f = 0; f < fingers; ++f)
        for (int i = 0; i < fpctrl::FingerChars; ++i) r += char('A' + (id + f * 7 + i) % 26);
    return r;
}

quint16 SimFpCtrl::Listen(quint16 port)
{
    server_ = std::make_unique<QTcpServer>();
    if (!server_->listen(QHostAddress::LocalHost, port)) return 0;
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
        while (QTcpSocket *s = server_->nextPendingConnection()) serve(s);
    });
    return server_->serverPort();
}

void SimFpCtrl::serve(QTcpSocket *s)
{
    conns_.insert(s, Conn{});
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
        conns_.remove(s);
        s->deleteLater();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        Conn &c = conns_[s];
        c.buffer += s->readAll();
        if (c.buffer.size() > 4 * fpctrl::MaxReply) c.buffer.clear();
        for (;;) {
            const qsizetype end = c.buffer.indexOf(fpctrl::CR);
            if (end < 0) break;
            const QByteArray message = c.buffer.left(end);
            c.buffer.remove(0, end + 1);
            Received << message;
            if (CloseAfterMessages >= 0 && Received.size() >= CloseAfterMessages) {
                s->disconnectFromHost();
                return;
            }
            const QByteArray reply = answer(c, message);
            if (!reply.isEmpty() && !Silent) s->write(reply + fpctrl::CR);
        }
    });
}

QByteArray SimFpCtrl::Answer(const QByteArray &message) { return answer(direct_, message); }

QByteArray SimFpCtrl::answer(Conn &c, const QByteArray &message)
{
    if (message.size() < 3) return QByteArray();
    const quint8 a = quint8(message[0]);
    if (a < 0xE0 || a > 0xEF) return QByteArray();
    const int unit = a - 223;
    const QByteArray cmd = message.mid(1, 2);
    QByteArray data = message.mid(3);
    auto reply = [&](const QByteArray &code, const QByteArray &body = QByteArray()) {
        QByteArray r;
        r += char(a);
        r += ForceCode.isEmpty() ? code : ForceCode;
        if (!body.isEmpty()) r += body + fpctrl::HexSumCheck(body);
        return r;
    };
    if (!data.isEmpty()) {
        if (data.size() < 2 || fpctrl::HexSumCheck(data.left(data.size() - 2)) != data.right(2)) return reply("NK");
        data.chop(2);
    }
    QMap<QByteArray, QByteArray> &users = Users[unit];
    if (cmd == "EU") return users.remove(data) ? reply("AK") : reply("UN");
    if (cmd == "RU") return users.contains(data) ? reply("RU", users.value(data)) : reply("UN");
    if (cmd == "RP") {
        listing_[unit] = users.values();
        return reply("AK");
    }
    if (cmd == "DU") {
        QList<QByteArray> &left = listing_[unit];
        if (left.isEmpty()) return reply("DU", QByteArray(31, '0'));
        return reply("DU", left.takeFirst());
    }
    if (cmd == "WU") {
        if (data.size() < 4) return reply("NK");
        const int count = data.left(2).toInt(), n = data.mid(2, 2).toInt();
        const QByteArray body = data.mid(4);
        if (n == 0) {
            if (body.size() != fpctrl::HeaderChars || count < 1) return reply("NK");
            const QByteArray id = body.left(12);
            if (users.contains(id)) return reply("UE");
            c.pendingId = id;
            c.pendingRecord = body;
            c.pendingCount = count;
            c.pendingNext = 1;
        } else {
            if (n != c.pendingNext || count != c.pendingCount || body.size() != fpctrl::PacketChars) return reply("NK");
            c.pendingRecord += body;
            ++c.pendingNext;
        }
        if (c.pendingNext == c.pendingCount) {
            users.insert(c.pendingId, c.pendingRecord);
            c.pendingCount = c.pendingNext = 0;
        }
        return reply("AK");
    }
    return reply("NK");
}
