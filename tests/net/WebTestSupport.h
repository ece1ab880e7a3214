#pragma once
// A web server on a station database of either kind, with the placeholder web folder copied
// into the temporary program folder, and helpers that send requests and read replies.

#include "KindDb.h"
#include "TestSupport.h"

#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "core/TextScramblers.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <memory>

// The status line and headers of a reply, and its body.
struct WebReply {
    QByteArray head, body;
    bool complete = false;
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n'))
            if (line.startsWith(name + ": ")) return line.mid(name.size() + 2).trimmed();
        return QByteArray();
    }
};

// Splits a reply at the first blank line; complete when the body has its Content-Length.
inline WebReply SplitReply(const QByteArray &raw)
{
    WebReply r;
    const qsizetype blank = raw.indexOf("\r\n\r\n");
    if (blank < 0) return r;
    r.head = raw.left(blank + 2);
    r.body = raw.mid(blank + 4);
    bool ok = false;
    const qsizetype length = r.header("Content-Length").toLongLong(&ok);
    r.complete = ok && r.body.size() >= length;
    if (r.complete) r.body.truncate(length);
    return r;
}

// The size of the first whole reply at the start of raw, 0 when it is not complete yet.
inline qsizetype FirstReplySize(const QByteArray &raw)
{
    const WebReply r = SplitReply(raw);
    return r.complete ? raw.indexOf("\r\n\r\n") + 4 + r.body.size() : 0;
}

// A whole reply that is the login page (it carries the login challenge).
inline bool IsLoginPage(const WebReply &r) { return r.complete && r.body.contains("name=\"hts\""); }

inline QString SourceWebFolder() { return QStringLiteral(STATION_SOURCE_DIR "/tests/support/web/"); }
inline const char *const BlueimpMd5 = "/usr/share/javascript/blueimp-md5/md5.min.js";
// The web refuses the installation's default password: the fixture's OVRA has this one.
inline const QString WebTestPassword = QStringLiteral("web-pw7");

// Gives an operator a password, stored as the station keeps it for the database's kind.
inline bool SetOperatorPassword(KindDb &db, const QString &user, const QString &password)
{
    return db.exec(QStringLiteral("update sysopr set Password=:p where UserID=:u"),
                   {{QStringLiteral("p"), DBType == QLatin1String("S") ? EncID(password) : password}, {QStringLiteral("u"), user}});
}

class WebServerFixture {
public:
    explicit WebServerFixture(DbKind kind = DbKind::Local)
    {
        saved_ = IniCfg;
        savedPhotoDir_ = PhotoDir;
        db_ = std::make_unique<KindDb>(folder, kind, stationDb);
        db_->q.DatabaseName = stationDb.Query1.DatabaseName;
        if (db_->ok()) SetOperatorPassword(*db_, QStringLiteral("OVRA"), WebTestPassword);
        QDir().mkpath(folder.file(QStringLiteral("web")));
        QDir().mkpath(folder.file(QStringLiteral("Photo")));
        for (const QString &name : QDir(SourceWebFolder()).entryList(QDir::Files))
            QFile::copy(SourceWebFolder() + name, folder.file(QStringLiteral("web/")) + name);
        QFile::copy(QString::fromLatin1(BlueimpMd5), folder.file(QStringLiteral("web/md5.js")));
        IniCfg.Folders.WEB = folder.file(QStringLiteral("web/"));
        IniCfg.WebServer.IPPort = 0;
        IniCfg.WebServer.WebExpiredSec = 60;
        IniCfg.WebServer.WebEnabled = true;
        PhotoDir = folder.file(QStringLiteral("Photo/"));
        server = std::make_unique<TWebServer>(stationDb);
    }
    ~WebServerFixture()
    {
        server.reset();
        db_.reset();
        IniCfg = saved_;
        PhotoDir = savedPhotoDir_;
    }
    bool dbOk() const { return db_ && db_->ok(); }
    KindDb &kindDb() { return *db_; }

    WebReply get(const QString &path)
    {
        return SplitReply(server->ProcessWebRequest("GET /" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    WebReply post(const QString &path, const QByteArray &body)
    {
        return SplitReply(server->ProcessWebRequest("POST /" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                                    QByteArray::number(body.size()) + "\r\n\r\n" + body));
    }
    // The challenge of a login page body.
    static QString ChallengeOf(const QByteArray &page)
    {
        static const QRegularExpression re(QStringLiteral("name=\"hts\" value=\"(\\d{6})\""));
        return re.match(QString::fromUtf8(page)).captured(1);
    }
    static QByteArray LoginBody(const QString &user, const QString &password, const QString &challenge)
    {
        const QString hash = Md5Lower(Md5Lower(password) + challenge);
        return "us=" + user.toUtf8() + "&pw=&phash=" + hash.toUtf8() + "&hts=" + challenge.toUtf8();
    }
    // Logs in through a login page of its own; the reply to the login.
    WebReply login(const QString &user = QStringLiteral("OVRA"), const QString &password = WebTestPassword)
    {
        return post(QStringLiteral("login"), LoginBody(user, password, ChallengeOf(get(QString()).body)));
    }
    // "?" + a fresh token of the user's session.
    QString token(const QString &user = QStringLiteral("OVRA")) const
    {
        return QLatin1Char('?') + WebEncrypt(server->Sessions().LinkText(user));
    }

    TempProgramFolder folder;
    StationDb stationDb;
    std::unique_ptr<TWebServer> server;

private:
    std::unique_ptr<KindDb> db_;
    TIniSettings saved_;
    QString savedPhotoDir_;
};

// A client of the server on 127.0.0.1 that collects what it receives.
class WebClient {
public:
    // from: a loopback address of its own (127.0.0.2, ...) to stand for another computer.
    explicit WebClient(quint16 port, const QString &from = QString())
    {
        if (!from.isEmpty()) socket.bind(QHostAddress(from), 0);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    bool connected() { return PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // The next whole reply, taken off what was received.
    WebReply next(int timeoutMs = 10000)
    {
        if (!PumpUntil([this] { return FirstReplySize(received) > 0; }, timeoutMs)) return WebReply{};
        const qsizetype size = FirstReplySize(received);
        const WebReply r = SplitReply(received.left(size));
        received.remove(0, size);
        return r;
    }
    QTcpSocket socket;
    QByteArray received;
};
