#pragma once
// Simulated fingerprint terminals of both makes: what each keeps (users, cards, passwords,
// verify style, templates, time zones, timers and its attendance log), keyed by
// "address:port", and the loopback TCP server that lets the station reach them through the
// line protocol (src/devices/fpterm/FpLine.h). A terminal forgets the log records it has
// delivered only when the reader ends the read (make A) or names the record as taken in its
// request for the next (make B), so a read cut short delivers them again.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class TFpLineReader;

struct SimUserA {
    QString Name, Password;
    int Privilege = 0;
    bool Enabled = true;
    quint32 Card = 0;
    int Style = 0;
    QString Zones;
    QMap<int, QByteArray> Templates; // finger index -> template bytes
};

struct SimLogA {
    int User = 0;
    int Mode1 = 1, Mode2 = 0;
    QDateTime When;
};

class SimFpTermA {
public:
    QMap<int, SimUserA> Users;
    QMap<int, QString> TimeZones;
    QList<SimLogA> Log;
    QDateTime Clock;
    int Unlocked = 0, Refreshes = 0, Connects = 0;
    int LogReads = 0; // reads of the log begun
    bool Enabled = true;
    bool TemplatesAvailable = true; // answer to the template check of the text-ID terminals
    // Faults for tests: the log fetch fails; the connection closes after that many records.
    bool FailReadLog = false;
    int CloseAfterRecords = -1;
    // The terminal takes requests and answers none (a hung terminal on a live connection).
    bool Silent = false;
    // The end of a read is refused: the records read stay (a reader stopped before it).
    bool FailEndLog = false;
    // A terminal answering badly: these bytes instead of every reply (garbage, or a half
    // line never ended), or its connection closed at every request.
    QByteArray BadReply;
    bool DropOnRequest = false;
    // A terminal slow to answer: while set, requests are taken and kept unanswered, and
    // answered in order once it is cleared. Waiting is set while requests are kept.
    bool Slow = false;
    bool Waiting = false;
    // The first field of every request answered, in order.
    QList<QByteArray> Verbs;
};

struct SimItemB {
    qint64 Number = 0;
    QVector<quint32> Words;
};

struct SimLogB {
    int User = 0, VM = 0, InOut = 0;
    QDateTime When;
    qint64 Seq = 0; // the terminal's number for it, given when first handed over
};

class SimFpTermB {
public:
    QMap<int, QMap<int, SimItemB>> Items; // user -> backup number -> item
    QMap<int, QByteArray> Timers, UserZones;
    QList<SimLogB> Log;
    QDateTime Clock;
    bool Enabled = true;
    int Commits = 0, Connects = 0;
    int LogReads = 0; // reads of the log begun
    qint64 LastSeq = 0; // the number given to a record last
    bool Silent = false;
    // The first that many connections that hand records over fall silent after their n-th
    // record, n their order: the station holds the record and its word that it took it
    // never arrives.
    int HoldConnections = 0;
    int HandingConnections = 0;
    // Told of each record as it is handed over (before the reply is sent), and whether the
    // connection falls silent after it.
    std::function<void(const SimLogB &, bool held)> HandedOver;
    // As for the first make.
    QByteArray BadReply;
    bool DropOnRequest = false;
    bool Slow = false;
    bool Waiting = false;
    QList<QByteArray> Verbs;
};

// The terminals of one simulator, keyed by "address:port".
class SimFpTerms {
public:
    std::shared_ptr<SimFpTermA> A(const QString &key);
    std::shared_ptr<SimFpTermB> B(const QString &key);
    std::shared_ptr<SimFpTermA> FindA(const QString &key) const { return a_.value(key); }
    std::shared_ptr<SimFpTermB> FindB(const QString &key) const { return b_.value(key); }

private:
    QHash<QString, std::shared_ptr<SimFpTermA>> a_;
    QHash<QString, std::shared_ptr<SimFpTermB>> b_;
};

// One connection's side of the conversation: takes received bytes, answers with the bytes
// to send. No socket: the server feeds it, and the tests may feed it directly.
class SimFpSession {
public:
    SimFpSession(std::shared_ptr<SimFpTermA> a, std::shared_ptr<SimFpTermB> b);
    ~SimFpSession();
    QByteArray Handle(const QByteArray &bytes);
    // Set when the terminal wants the connection closed (a fault of the test).
    bool CloseWanted() const { return close_; }

private:
    QList<QByteArray> answerA(const QList<QByteArray> &f);
    QList<QByteArray> answerB(const QList<QByteArray> &f);

    std::shared_ptr<SimFpTermA> a_;
    std::shared_ptr<SimFpTermB> b_;
    std::unique_ptr<TFpLineReader> reader_;
    QList<SimLogA> fetched_;
    int logPos_ = -1;
    QList<int> users_;
    int userPos_ = -1;
    int lastUser_ = -1;
    quint32 pendingCard_ = 0;
    QList<std::pair<int, int>> items_;
    int itemPos_ = -1;
    int logBPos_ = -1;
    int delivered_ = 0;
    int handedB_ = 0, holdAtB_ = 0;
    bool close_ = false, held_ = false;
};

class SimFpServer : public QObject {
    Q_OBJECT
public:
    explicit SimFpServer(SimFpTerms &terms, QObject *parent = nullptr);
    ~SimFpServer() override;
    // Serves a terminal of make 'A' or 'B' on 127.0.0.1 and that port (0: any free one);
    // the port it listens on, 0 when it could not. The terminal's key is "127.0.0.1:port".
    quint16 Listen(char make, quint16 port = 0);
    // Connections currently open.
    int OpenConnections() const { return open_; }
    // The terminal on that port goes off (its connections are cut and new ones refused) or
    // comes back on the same port.
    bool SetDown(quint16 port, bool down);

private:
    void accept(QTcpServer *server, char make, const QString &key);

    SimFpTerms &terms_;
    QList<QTcpServer *> servers_;
    QMultiHash<quint16, QTcpSocket *> sockets_;
    int open_ = 0;
};
