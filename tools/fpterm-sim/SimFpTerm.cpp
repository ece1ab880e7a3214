/*
 * Plays fingerprint terminals of two makes, A and B, on loopback TCP ports. SimFpServer accepts
 * connections and gives each one a SimFpSession, which decodes requests through the line reader,
 * runs them against the terminal and encodes the replies. Terminals are shared, so users, logs and
 * faults outlast a connection; cursors into logs, users and items belong to the session and are
 * lost with it. Walks must be opened by their own verb before the first NEXT request. A request
 * that is unknown, has unfit fields or finds nothing is answered NO.
 */
#include "SimFpTerm.h"

#include "devices/fpterm/FpLine.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <limits>

// The terminal is made on first use and handed out again for the same key, so a test and the
// server work on one shared object whichever asks first.
std::shared_ptr<SimFpTermA> SimFpTerms::A(const QString &key)
{
    auto &t = a_[key];
    if (!t) t = std::make_shared<SimFpTermA>();
    return t;
}

std::shared_ptr<SimFpTermB> SimFpTerms::B(const QString &key)
{
    auto &t = b_[key];
    if (!t) t = std::make_shared<SimFpTermB>();
    return t;
}

namespace {
using Fields = QList<QByteArray>;
const Fields kNo{QByteArrayLiteral("NO")};

QByteArray num(qint64 v) { return QByteArray::number(v); }

// Field i as a number within [lo, hi]; false when missing or not a number.
bool intAt(const Fields &f, int i, qint64 &v, qint64 lo = -2147483648LL, qint64 hi = 2147483647LL)
{
    // A missing, non-numeric or out-of-range field gives false. In the verb tests below this makes
    // the condition fail, and the request falls through to the final NO.
    return i < f.size() && fpline::ToInt(f[i], v) && v >= lo && v <= hi;
}

// Low byte first: 0x01020304 becomes 04 03 02 01. B.SETITEM puts words together in the same order,
// so an item reads back as it was written.
QByteArray wordsToBytes(const QVector<quint32> &w)
{
    QByteArray b;
    b.reserve(w.size() * 4);
    for (quint32 x : w)
        for (int k = 0; k < 4; ++k) b += char((x >> (8 * k)) & 0xff);
    return b;
}
}

SimFpSession::SimFpSession(std::shared_ptr<SimFpTermA> a, std::shared_ptr<SimFpTermB> b)
    : a_(std::move(a)), b_(std::move(b)), reader_(std::make_unique<TFpLineReader>())
{
}

SimFpSession::~SimFpSession() = default;

QByteArray SimFpSession::Handle(const QByteArray &bytes)
{
    QByteArray out;
    reader_->Feed(bytes);
    Fields f;
    // Zero from the reader ends the loop. A positive result is a request to run; a negative one,
    // or a request without fields, is answered NO.
    for (int r; !close_ && (r = reader_->Next(f)) != 0;) {
        // Requests are still taken from the reader here, but neither recorded in Verbs nor run.
        // held_ is not reset, so a held connection stays mute until it ends.
        if ((a_ && a_->Silent) || (b_ && b_->Silent) || held_) continue;
        if ((a_ && a_->DropOnRequest) || (b_ && b_->DropOnRequest)) {
            close_ = true;
            break;
        }
        // The bad reply goes out as raw bytes, not through Encode, and the request it replaces has
        // no effect on the terminal.
        if (const QByteArray bad = a_ ? a_->BadReply : b_ ? b_->BadReply : QByteArray(); !bad.isEmpty()) {
            out += bad;
            continue;
        }
        Fields reply = kNo;
        if (r > 0 && !f.isEmpty()) {
            if (a_) a_->Verbs << f[0];
            if (b_) b_->Verbs << f[0];
            reply = a_ ? answerA(f) : b_ ? answerB(f) : kNo;
        }
        // A verb that asked for the close gets no reply, but replies to earlier requests in the
        // same bytes are still returned.
        if (close_) break;
        out += fpline::Encode(reply);
    }
    return out;
}

QList<QByteArray> SimFpSession::answerA(const Fields &f)
{
    SimFpTermA &t = *a_;
    const QByteArray verb = f[0];
    auto ok = [](Fields rest = {}) {
        rest.prepend(QByteArrayLiteral("OK"));
        return rest;
    };
    qint64 m = 0, id = 0, v = 0, finger = 0;
    // Every request names the machine first; the simulator serves one machine per port.
    if (verb == "READLOG") {
        if (t.FailReadLog) return kNo;
        ++t.LogReads;
        // The session reads from a copy, so records added to the terminal meanwhile do not show up
        // in this walk. The terminal's own log stays whole until ENDLOG.
        fetched_ = t.Log;
        logPos_ = 0;
        delivered_ = 0;
        return ok();
    }
    if (verb == "NEXTLOG") {
        if (logPos_ < 0 || logPos_ >= fetched_.size()) return kNo;
        // With CloseAfterRecords at 2, two records are delivered and the third request closes the
        // connection. Without ENDLOG those two stay in the terminal's log.
        if (t.CloseAfterRecords >= 0 && delivered_ >= t.CloseAfterRecords) {
            close_ = true;
            return kNo;
        }
        const SimLogA &l = fetched_[logPos_++];
        ++delivered_;
        const QDate d = l.When.date();
        const QTime tm = l.When.time();
        return ok({num(l.User), num(0), num(l.Mode1), num(l.Mode2), num(0), num(d.year()), num(d.month()), num(d.day()),
                   num(tm.hour()), num(tm.minute()), num(tm.second()), num(0)});
    }
    if (verb == "ENDLOG") {
        if (t.FailEndLog) return kNo;
        // The records delivered are gone from the terminal.
        if (logPos_ > 0) t.Log.erase(t.Log.begin(), t.Log.begin() + qMin<qsizetype>(logPos_, t.Log.size()));
        fetched_.clear();
        // At -1, NEXTLOG answers NO until another READLOG.
        logPos_ = -1;
        return ok();
    }
    if (verb == "ENABLE" && intAt(f, 1, m) && intAt(f, 2, v, 0, 1)) {
        t.Enabled = v == 1;
        return ok();
    }
    if (verb == "SETCLOCK") {
        t.Clock = QDateTime::currentDateTime();
        return ok();
    }
    if (verb == "UNLOCK" && intAt(f, 2, v)) {
        t.Unlocked = int(v);
        return ok();
    }
    if (verb == "REFRESH") {
        ++t.Refreshes;
        return ok();
    }
    if (verb == "SETTZ" && intAt(f, 2, v, 1, 50) && f.size() > 3) {
        t.TimeZones[int(v)] = QString::fromLatin1(f[3]);
        return ok();
    }
    if (verb == "SETUSERTZ" && intAt(f, 2, id, 1, 999999999) && f.size() > 3) {
        if (!t.Users.contains(int(id))) return kNo;
        t.Users[int(id)].Zones = QString::fromLatin1(f[3]);
        return ok();
    }
    if (verb == "READUSERS") {
        // The IDs are fixed here, but the user data is read at each NEXTUSER. A user deleted
        // during the walk gives NO, with the position already moved past it.
        users_ = t.Users.keys();
        userPos_ = 0;
        return ok();
    }
    if (verb == "READTMPL") return t.TemplatesAvailable ? ok() : kNo;
    if (verb == "NEXTUSER") {
        if (userPos_ < 0 || userPos_ >= users_.size()) return kNo;
        const int uid = users_[userPos_++];
        if (!t.Users.contains(uid)) return kNo;
        const SimUserA &u = t.Users[uid];
        lastUser_ = uid;
        return ok({num(uid), u.Name.toUtf8(), u.Password.toUtf8(), num(u.Privilege), num(u.Enabled ? 1 : 0)});
    }
    if (verb == "GETUSER" && intAt(f, 2, id, 0, 999999999)) {
        if (!t.Users.contains(int(id))) return kNo;
        const SimUserA &u = t.Users[int(id)];
        lastUser_ = int(id);
        return ok({u.Name.toUtf8(), u.Password.toUtf8(), num(u.Privilege), num(u.Enabled ? 1 : 0)});
    }
    // The request's own fields are not looked at: the card is that of the user last returned by
    // NEXTUSER or GETUSER, so one of them must come first. An unknown user gives 0.
    if (verb == "GETCARD") return ok({num(t.Users.contains(lastUser_) ? t.Users[lastUser_].Card : 0)});
    if (verb == "SETCARD" && intAt(f, 2, v, 0, 4294967295LL)) {
        // The card waits in the session for SETUSER, so SETCARD has to come first. It is not
        // cleared by use: a following SETUSER stores the same card unless a new SETCARD is sent.
        pendingCard_ = quint32(v);
        return ok();
    }
    if ((verb == "GETTMPL" || verb == "GETTMPLEXT") && intAt(f, 2, id, 0, 999999999) && intAt(f, 3, finger, 0, 9)) {
        if (!t.Users.contains(int(id)) || !t.Users[int(id)].Templates.contains(int(finger))) return kNo;
        const QByteArray bytes = t.Users[int(id)].Templates[int(finger)];
        // The EXT form puts a number before the template, and SETTMPLEXT likewise expects the
        // template one field later, at 5 instead of 4.
        return verb == "GETTMPL" ? ok({bytes}) : ok({num(1), bytes});
    }
    if (verb == "SETUSER" && intAt(f, 2, id, 1, 999999999) && f.size() > 6 && intAt(f, 5, v)) {
        // Creates the user if the ID is new. For a known one these five values are replaced, while
        // templates, zones and style stay.
        SimUserA &u = t.Users[int(id)];
        u.Name = QString::fromUtf8(f[3]);
        u.Password = QString::fromUtf8(f[4]);
        u.Privilege = int(v);
        u.Enabled = f[6] == "1";
        u.Card = pendingCard_;
        return ok();
    }
    if (verb == "SETSTYLE" && intAt(f, 2, id) && intAt(f, 3, v)) {
        if (!t.Users.contains(int(id))) return kNo;
        t.Users[int(id)].Style = int(v);
        return ok();
    }
    if ((verb == "SETTMPL" || verb == "SETTMPLEXT") && intAt(f, 2, id) && intAt(f, 3, finger, 0, 9)) {
        const int at = verb == "SETTMPL" ? 4 : 5;
        // The user must exist already, so SETUSER has to precede the templates. An empty template
        // or one above 2048 bytes is refused and leaves the stored one in place.
        if (f.size() <= at || f[at].isEmpty() || f[at].size() > 2048 || !t.Users.contains(int(id))) return kNo;
        t.Users[int(id)].Templates[int(finger)] = f[at];
        return ok();
    }
    // The last field, wherever it stands, must be 12; another number gives NO and the user stays.
    if (verb == "DELUSER" && intAt(f, 2, id) && intAt(f, f.size() - 1, v)) {
        if (v != 12 || !t.Users.remove(int(id))) return kNo;
        return ok();
    }
    return kNo;
}

QList<QByteArray> SimFpSession::answerB(const Fields &f)
{
    SimFpTermB &t = *b_;
    const QByteArray verb = f[0];
    auto one = [](Fields rest = {}) {
        rest.prepend(QByteArrayLiteral("OK"));
        return rest;
    };
    qint64 id = 0, backup = 0, v = 0;
    if (verb == "B.ENABLE" && intAt(f, 1, v, 0, 1)) {
        t.Enabled = v == 1;
        return one();
    }
    if (verb == "B.SETTIME" && f.size() > 1) {
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(f[1]), Qt::ISODate);
        if (!when.isValid()) return kNo;
        t.Clock = when;
        return one();
    }
    if (verb == "B.OPENLOG") {
        ++t.LogReads;
        // No copy is made, unlike READLOG: B.NEXTLOG works on the terminal's live log, and this
        // position just marks the log as opened.
        logBPos_ = 0;
        return one();
    }
    if (verb == "B.NEXTLOG") {
        if (logBPos_ < 0) return kNo;
        // The second make numbers its records and forgets one only when a request for the
        // next names it as taken; a record not yet taken is handed over again, same number.
        if (f.size() > 1 && intAt(f, 1, v, 1, std::numeric_limits<qint64>::max()))
            while (!t.Log.isEmpty() && t.Log.first().Seq > 0 && t.Log.first().Seq <= v) t.Log.removeFirst();
        if (t.Log.isEmpty()) return kNo;
        SimLogB &l = t.Log.first();
        if (l.Seq == 0) l.Seq = ++t.LastSeq;
        // A connection gets its turn number at its first record, and while that number is within
        // HoldConnections it goes mute after as many handovers. With 2, the first connection stops
        // after one record, the second after two, and the third runs on. The record that triggers
        // the hold is still sent.
        if (handedB_++ == 0) holdAtB_ = ++t.HandingConnections;
        held_ = holdAtB_ <= t.HoldConnections && handedB_ == holdAtB_;
        if (t.HandedOver) t.HandedOver(l, held_);
        return one({num(l.User), num(l.VM), num(l.InOut), l.When.toString(Qt::ISODate).toLatin1(), num(l.Seq)});
    }
    if (verb == "B.FIRSTITEM") {
        items_.clear();
        // The user and backup pairs are listed once, so items can be removed during the walk
        // without upsetting the position.
        for (auto u = t.Items.cbegin(); u != t.Items.cend(); ++u)
            for (auto i = u->cbegin(); i != u->cend(); ++i) items_ << std::pair{u.key(), i.key()};
        itemPos_ = 0;
        return one();
    }
    if (verb == "B.NEXTITEM") {
        if (itemPos_ < 0 || itemPos_ >= items_.size()) return kNo;
        const auto [u, b] = items_[itemPos_++];
        return one({num(u), num(b)});
    }
    if (verb == "B.GETITEM" && intAt(f, 1, id) && intAt(f, 2, backup, 0, 11)) {
        // value() works on a copy, so asking for an unknown user does not leave an empty entry
        // behind, as operator[] would.
        if (!t.Items.value(int(id)).contains(int(backup))) return kNo;
        const SimItemB it = t.Items[int(id)][int(backup)];
        return one({num(it.Number), wordsToBytes(it.Words)});
    }
    if (verb == "B.SETITEM" && intAt(f, 1, id, 1, 999999999) && intAt(f, 2, backup, 0, 11) && intAt(f, 3, v, 0, 4294967295LL) &&
        f.size() > 4) {
        // Only whole 4-byte words are taken, at most 460 of them, which is 1840 bytes. The check
        // comes before anything is stored, so a refused item leaves the old one intact.
        if (f[4].size() % 4 || f[4].size() > 460 * 4) return kNo;
        SimItemB it;
        it.Number = v;
        for (qsizetype i = 0; i + 3 < f[4].size(); i += 4)
            it.Words << (quint32(uchar(f[4][i])) | quint32(uchar(f[4][i + 1])) << 8 | quint32(uchar(f[4][i + 2])) << 16 |
                         quint32(uchar(f[4][i + 3])) << 24);
        t.Items[int(id)][int(backup)] = it;
        return one();
    }
    if (verb == "B.COMMIT") {
        ++t.Commits;
        return one();
    }
    if (verb == "B.REMOVE" && intAt(f, 1, id) && intAt(f, 2, backup, 0, 11)) {
        if (!t.Items.contains(int(id)) || !t.Items[int(id)].remove(int(backup))) return kNo;
        // A user without items is taken out entirely, so Items holds no empty user after a
        // removal.
        if (t.Items[int(id)].isEmpty()) t.Items.remove(int(id));
        return one();
    }
    if (verb == "B.SETTIMER" && intAt(f, 1, v, 1, 24) && f.size() > 2 && f[2].size() == 8) {
        t.Timers[int(v)] = f[2];
        return one();
    }
    if (verb == "B.SETUSERTZ" && intAt(f, 1, id) && f.size() > 2 && f[2].size() == 8) {
        t.UserZones[int(id)] = f[2];
        return one();
    }
    return kNo;
}

SimFpServer::SimFpServer(SimFpTerms &terms, QObject *parent) : QObject(parent), terms_(terms) {}

SimFpServer::~SimFpServer() = default;

quint16 SimFpServer::Listen(char make, quint16 port)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return 0;
    }
    // The real port is asked for after listening, since port 0 lets the system choose. The key is
    // built from it, and the terminal is created here so that accept() can find it.
    const quint16 p = server->serverPort();
    const QString key = QStringLiteral("127.0.0.1:") + QString::number(p);
    if (make == 'B') terms_.B(key);
    else terms_.A(key);
    servers_ << server;
    connect(server, &QTcpServer::newConnection, this, [this, server, make, key] { accept(server, make, key); });
    return p;
}

void SimFpServer::accept(QTcpServer *server, char make, const QString &key)
{
    while (QTcpSocket *s = server->nextPendingConnection()) {
        auto a = make == 'B' ? nullptr : terms_.FindA(key);
        auto b = make == 'B' ? terms_.FindB(key) : nullptr;
        if (a) ++a->Connects;
        if (b) ++b->Connects;
        // Each connection gets a new session on the shared terminal, so a reconnecting client has
        // to open its walks again.
        auto session = std::make_shared<SimFpSession>(a, b);
        ++open_;
        // Filed under the listening port, which is how SetDown finds the connections to cut.
        sockets_.insert(server->serverPort(), s);
        // A slow terminal keeps what came and looks again every 20 ms whether it may answer.
        auto kept = std::make_shared<QByteArray>();
        auto *later = new QTimer(s);
        later->setInterval(20);
        // Runs on new data and on timer ticks alike. The lambda holds the session, the kept bytes
        // and the terminal by shared pointer, so they live as long as the socket's connections to
        // it.
        const auto serve = [s, session, kept, later, a, b] {
            const auto setWaiting = [&a, &b](bool w) {
                if (a) a->Waiting = w;
                if (b) b->Waiting = w;
            };
            if (a ? a->Slow : b ? b->Slow : false) {
                *kept += s->readAll();
                setWaiting(!kept->isEmpty());
                // The timer is needed because clearing Slow brings no new data, and so no
                // readyRead, to wake this up.
                if (!kept->isEmpty()) later->start();
                return;
            }
            later->stop();
            setWaiting(false);
            // Kept bytes come before the new ones to preserve the order of arrival, and the
            // exchange empties the store so that they are not handled twice.
            const QByteArray reply = session->Handle(std::exchange(*kept, QByteArray()) + s->readAll());
            if (!reply.isEmpty()) s->write(reply);
            // The reply is written before this, and disconnectFromHost lets pending data go out
            // before it closes.
            if (session->CloseWanted()) s->disconnectFromHost();
        };
        connect(s, &QTcpSocket::readyRead, s, serve);
        connect(later, &QTimer::timeout, s, serve);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --open_;
            for (auto i = sockets_.begin(); i != sockets_.end();) i = i.value() == s ? sockets_.erase(i) : std::next(i);
            s->deleteLater();
        });
    }
}

bool SimFpServer::SetDown(quint16 port, bool down)
{
    for (QTcpServer *server : std::as_const(servers_)) {
        // A closed server no longer reports its port, so the one noted in the property on going
        // down identifies it instead.
        if (server->isListening() ? server->serverPort() != port : server->property("port").toUInt() != port) continue;
        // Listening again on the same port keeps the key, so the terminal returns with its users
        // and log as they were. False means the port could not be taken again.
        if (!down) return server->isListening() || server->listen(QHostAddress::LocalHost, port);
        server->setProperty("port", port);
        server->close();
        // abort() drops the connection at once with unsent data, and the disconnected handler then
        // changes sockets_. The loop is unaffected because values() returned a list of its own.
        for (QTcpSocket *s : sockets_.values(port)) s->abort();
        return true;
    }
    return false;
}
