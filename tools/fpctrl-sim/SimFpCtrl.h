#pragma once
// A simulated fingerprint controller line (a LAN converter with up to sixteen controllers
// behind it) on a loopback TCP port: it keeps each unit's user records and answers the
// controllers' messages (WU, EU, RU, RP, DU), framed by its own code from the message
// layout alone. Faults for tests: a forced reply code, silence, a close after a number of
// messages. Qt Core and Network only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class QTcpServer;
class QTcpSocket;

class SimFpCtrl {
public:
    SimFpCtrl();
    ~SimFpCtrl();
    SimFpCtrl(const SimFpCtrl &) = delete;
    SimFpCtrl &operator=(const SimFpCtrl &) = delete;

    // unit -> twelve-digit ID -> user record (header + 768 characters per finger).
    QMap<int, QMap<QByteArray, QByteArray>> Users;
    // Every message received, without its CR.
    QList<QByteArray> Received;
    // Faults: every reply carries this code instead; nothing is answered; the connection is
    // closed when that many messages have come in (the last one unanswered).
    QByteArray ForceCode;
    bool Silent = false;
    int CloseAfterMessages = -1;
    // The check of a reply with a record: over the record (false) or over the reply code
    // and the record (true).
    bool CheckCoversCode = false;
    // A controller slow to answer: each reply leaves that many milliseconds after its message.
    int ReplyDelayMs = 0;

    // Listens on 127.0.0.1 (0: any free port); the port, 0 when it could not.
    quint16 Listen(quint16 port = 0);
    // The answer to one message (without CR); empty for none. Usable without a socket.
    QByteArray Answer(const QByteArray &message);

    // A user record of that ID with fingers of made-up template text.
    static QByteArray MakeRecord(qint64 id, int fingers, char mode = 'D');

private:
    struct Conn {
        QByteArray buffer;
        QByteArray pendingId, pendingRecord;
        int pendingCount = 0, pendingNext = 0;
    };
    void serve(QTcpSocket *s);
    QByteArray answer(Conn &c, const QByteArray &message);

    std::unique_ptr<QTcpServer> server_;
    QHash<QTcpSocket *, Conn> conns_;
    Conn direct_;
    QMap<int, QList<QByteArray>> listing_;
};
