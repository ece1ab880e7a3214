#pragma once
// A web server with the generated pages and the controller commands installed, a command
// sender that records what it is asked to send, and a few helpers to fill the tables.

#include "WebTestSupport.h"

#include "core/AuditTrail.h"
#include "core/LocalText.h"
#include "net/web/WebControl.h"
#include "net/web/WebPages.h"
#include "platform/Clock.h"

#include <QDate>

struct SentCommand {
    int Code = 0;
    QString From;
    bool All = false;
    QString FromCard, ToCard;
    bool AllCards = false;
    QString Table;
};

class WebPagesFixture {
public:
    explicit WebPagesFixture(DbKind kind = DbKind::Local) : web(kind), pages(*web.server), control(*web.server)
    {
        savedControl_ = IniCfg.WebServer.WebControl;
        IniCfg.WebServer.WebControl = true;
        control.Hooks.Send_Command = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            sent.append({code, t.FromReader, t.AllReaders, a.FromCard, a.ToCard, a.AllCards, a.CardTable});
            if (code == 19 && !upload.isNull()) {
                QFile f(uploadPath());
                if (f.open(QIODevice::WriteOnly)) f.write(upload);
            }
            return !failFor.contains(t.FromReader);
        };
        control.Hooks.UploadFile = [this] { return uploadPath(); };
        control.Hooks.OffAlarmBuzzer = [this] { ++buzzerOff; };
        control.Hooks.PointOffAlarm = [this] { ++pointOff; };
        InstallWebPages(*web.server, pages, control);
    }
    ~WebPagesFixture() { IniCfg.WebServer.WebControl = savedControl_; }

    QString uploadPath() const { return web.folder.file(QStringLiteral("USER.TMP")); }
    bool exec(const QString &sql, const QVariantMap &p = {}) { return web.kindDb().exec(sql, p); }
    void addReader(const QString &tag, const QString &model = QStringLiteral("OV4800"), const QStringList &zones = {})
    {
        QVariantMap p{{QStringLiteral("t"), tag}, {QStringLiteral("m"), model}};
        QString cols, vals;
        for (int i = 0; i < zones.size() && i < 10; ++i) {
            cols += QStringLiteral(", Acc_TZ%1").arg(i);
            vals += QStringLiteral(", :z%1").arg(i);
            p.insert(QStringLiteral("z%1").arg(i), zones.at(i));
        }
        exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type") + cols + QStringLiteral(") values (:t, :m") + vals + QLatin1Char(')'), p);
    }
    void addCard(const QString &card, const QString &name, const QString &level)
    {
        exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, :n, :l)"),
             {{QStringLiteral("s"), QStringLiteral("S") + card}, {QStringLiteral("c"), card}, {QStringLiteral("n"), name}, {QStringLiteral("l"), level}});
    }
    // A session of its own with these rights; its token. The web server reads a session's
    // rights from its operator's level at each request: the operator has a level of his own
    // that gives them (an operator already defined keeps the rest of his record).
    QString session(const QString &user, const QString &rights)
    {
        const QString level = QStringLiteral("W_") + user.toUpper();
        const QVariantMap byLevel{{QStringLiteral("l"), level}}, byUser{{QStringLiteral("u"), user.toUpper()}, {QStringLiteral("l"), level}};
        exec(QStringLiteral("delete from webacc where tag_name=:l"), byLevel);
        exec(QStringLiteral("insert into webacc (tag_name, optionlist) values (:l, :o)"), {{QStringLiteral("l"), level}, {QStringLiteral("o"), rights}});
        if (web.kindDb().exec(QStringLiteral("select UserID from sysopr where upper(UserID)=:u"), byUser, true))
            exec(QStringLiteral("update sysopr set Priority_Lvl=:l where upper(UserID)=:u"), byUser);
        else
            exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, '', '', :l, 'All')"), byUser);
        web.server->Sessions().ManageThisUser(user, rights);
        return web.token(user.toUpper());
    }
    // The audit targets of "Web Ctrl" rows.
    QStringList auditTargets()
    {
        const QString table = DBType == QLatin1String("S") ? QStringLiteral("audit_trail") : AuditTableName(Now().date());
        QStringList out;
        TQuery &q = web.kindDb().q;
        if (web.kindDb().exec(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode='Web Ctrl'"), {}, true))
            for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(QStringLiteral("ADesc")).AsString().trimmed();
        return out;
    }
    QString body(const WebReply &r) const { return QString::fromUtf8(r.body); }

    WebServerFixture web;
    TWebPages pages;
    TWebControl control;
    QList<SentCommand> sent;
    QStringList failFor;
    QByteArray upload; // written as the upload of command 19 (null: no file)
    int buzzerOff = 0, pointOff = 0;

private:
    bool savedControl_ = false;
};

// A line of the upload file: card in 1-6, slot in 19-20.
inline QByteArray UploadLine(const QString &card, int slot)
{
    return (card.leftJustified(6, QLatin1Char(' ')) + QStringLiteral("000000000000") + QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')) +
            QStringLiteral("\r\n"))
        .toLatin1();
}
