/*
 * Plays up to sixteen controllers behind one TCP port. Bytes collect per connection until a CR,
 * each message is recorded and passed to answer(), and the reply is written at once, after a delay
 * or not at all, as the fault settings ask. User records and listings are shared by the
 * connections, while a half-finished upload belongs to the connection that began it. An upload
 * must send its packets in order, and a listing needs RP before DU.
 */
#include "SimFpCtrl.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The controller's side of the message, from the bytes alone: address 0xE0 + unit - 1,
// two command letters, data, a two-digit hex sum of the data, CR. Nothing here is shared
// with the station's own code.
namespace {
constexpr char kCR = '\r';
constexpr int kHeader = 32;   // user record header
constexpr int kFinger = 768;  // characters per finger
constexpr int kPacket = 128;  // characters per WU packet after packet 0
constexpr int kLongestMessage = 2 + 1 + 2 + 4 + kHeader + 10 * kFinger + 2;

// The low byte of the sum in upper-case hex: "12" gives 0x31 + 0x32 = 0x63, so "63".
QByteArray sumOf(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (char c : bytes) sum += quint8(c);
    static const char hex[] = "0123456789ABCDEF";
    QByteArray two(2, '0');
    two[0] = hex[(sum >> 4) & 0xF];
    two[1] = hex[sum & 0xF];
    return two;
}

int twoDigits(const QByteArray &text)
{
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}
}

SimFpCtrl::SimFpCtrl() = default;
SimFpCtrl::~SimFpCtrl()
{
    // The connections go with the server; none may call back into what is torn down.
    for (QTcpSocket *s : conns_.keys()) QObject::disconnect(s, nullptr, nullptr, nullptr);
    conns_.clear();
    server_.reset();
}

// One finger gives 32 + 768 = 800 characters. The letters depend on the ID and the finger number,
// so the same arguments give the same record.
QByteArray SimFpCtrl::MakeRecord(qint64 id, int fingers, char mode)
{
    QByteArray r = QByteArray::number(id).rightJustified(12, '0');
    r += mode;
    r += '0';
    r += QByteArray::number(id % 1000000).rightJustified(6, '0');
    r += QByteArray::number(fingers).rightJustified(2, '0');
    r += QByteArray(kHeader - r.size(), '0');
    for (int f = 0; f < fingers; ++f)
        for (int i = 0; i < kFinger; ++i) r += char('A' + (id + f * 7 + i) % 26);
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
        // More than 30892 waiting characters (4 x 7723) are dropped together, before a CR is
        // looked for, which bounds what a sender without CRs can pile up.
        if (c.buffer.size() > 4 * kLongestMessage) c.buffer.clear();
        for (;;) {
            const qsizetype end = c.buffer.indexOf(kCR);
            if (end < 0) break;
            const QByteArray message = c.buffer.left(end);
            c.buffer.remove(0, end + 1);
            Received << message;
            // Received counts messages from all connections, so the limit is not one per
            // connection.
            if (CloseAfterMessages >= 0 && Received.size() >= CloseAfterMessages) {
                s->disconnectFromHost();
                return;
            }
            const QByteArray reply = answer(c, message);
            // Silence is applied after answer() has run, so a silent controller still stores and
            // erases records.
            if (reply.isEmpty() || Silent) continue;
            if (ReplyDelayMs <= 0) {
                s->write(reply + kCR);
                continue;
            }
            const QPointer<QTcpSocket> to(s);
            // With the socket as context, the timer's call is dropped if the socket is destroyed
            // first.
            QTimer::singleShot(ReplyDelayMs, s, [to, reply] {
                if (to) to->write(reply + kCR);
            });
        }
    });
}

// Uses an upload state of its own but the same Users and listings as the sockets. Silence, delay,
// closing and the Received list do not apply here.
QByteArray SimFpCtrl::Answer(const QByteArray &message) { return answer(direct_, message); }

QByteArray SimFpCtrl::answer(Conn &c, const QByteArray &message)
{
    if (message.size() < 3) return QByteArray();
    const quint8 a = quint8(message[0]);
    if (a < 0xE0 || a > 0xEF) return QByteArray();
    // 0xE0 is 224, so it gives unit 1, and 0xEF gives unit 16.
    const int unit = a - 223;
    const QByteArray cmd = message.mid(1, 2);
    QByteArray data = message.mid(3);
    auto reply = [&](const QByteArray &code, const QByteArray &body = QByteArray()) {
        QByteArray r;
        r += char(a);
        // A forced code replaces just the code: the command has already taken effect, and a record
        // is still attached.
        r += ForceCode.isEmpty() ? code : ForceCode;
        // The check of a reply covers its record, as a request's covers its data; a
        // controller may count the reply code in as well.
        if (!body.isEmpty()) r += body + sumOf(CheckCoversCode ? r.mid(1) + body : body);
        return r;
    };
    if (!data.isEmpty()) {
        // Data ends in its two check digits, which are cut off here. A message without data, such
        // as RP, carries no check.
        if (data.size() < 2 || sumOf(data.left(data.size() - 2)) != data.right(2)) return reply("NK");
        data.chop(2);
    }
    QMap<QByteArray, QByteArray> &users = Users[unit];
    if (cmd == "EU") return users.remove(data) ? reply("AK") : reply("UN");
    if (cmd == "RU") return users.contains(data) ? reply("RU", users.value(data)) : reply("UN");
    if (cmd == "RP") {
        // The listing is a copy in ID order; DU hands it out one record at a time, unaffected by
        // later writes or erasures.
        listing_[unit] = users.values();
        return reply("AK");
    }
    if (cmd == "DU") {
        QList<QByteArray> &left = listing_[unit];
        // The end of the listing is 31 zeros, one character short of a record header.
        if (left.isEmpty()) return reply("DU", QByteArray(31, '0'));
        return reply("DU", left.takeFirst());
    }
    if (cmd == "WU") {
        if (data.size() < 4) return reply("NK");
        const int count = twoDigits(data.left(2)), n = twoDigits(data.mid(2, 2));
        if (count < 0 || n < 0) return reply("NK");
        const QByteArray body = data.mid(4);
        if (n == 0) {
            if (body.size() != kHeader || count < 1) return reply("NK");
            const QByteArray id = body.left(12);
            if (users.contains(id)) return reply("UE");
            c.pendingId = id;
            c.pendingRecord = body;
            c.pendingCount = count;
            c.pendingNext = 1;
        } else {
            // A packet out of turn gets NK but leaves the upload as it was, so the expected packet
            // can still follow.
            if (n != c.pendingNext || count != c.pendingCount || body.size() != kPacket) return reply("NK");
            c.pendingRecord += body;
            ++c.pendingNext;
        }
        // The count includes packet 0. One finger needs 768 / 128 = 6 packets after it, so the
        // count is 7 and the record is stored after packet 6.
        if (c.pendingNext == c.pendingCount) {
            users.insert(c.pendingId, c.pendingRecord);
            c.pendingCount = c.pendingNext = 0;
        }
        return reply("AK");
    }
    return reply("NK");
}
