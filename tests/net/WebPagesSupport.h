#pragma once
// A web server with the generated pages and the controller commands installed, the commands
// going out through the station's real command layer over a pseudo-terminal to a line of
// simulated controllers (one per reader added), and a few helpers to fill the tables and
// read what the controllers received.

#include "WebTestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"
#include "SimulatedLine.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/AuditTrail.h"
#include "core/LocalText.h"
#include "net/web/WebControl.h"
#include "net/web/WebPages.h"
#include "platform/Clock.h"
#include "platform/SerialPortNames.h"
#include "readers/ReaderCommand.h"

#include <QDate>
#include <QHash>

// A user command a simulated controller received, read off the line.
struct ReceivedCommand {
    QString Device;     // the reader at the unit it was addressed to
    QByteArray Command; // the two-letter wire command
    QByteArray Data;    // its data, without the checksum
};

class WebPagesFixture {
public:
    explicit WebPagesFixture(DbKind kind = DbKind::Local) : web(kind), pages(*web.server), control(*web.server)
    {
        savedControl_ = IniCfg.WebServer.WebControl;
        savedScanning_ = ScanningOn;
        IniCfg.WebServer.WebControl = true;
        control.Hooks.OffAlarmBuzzer = [this] { ++buzzerOff; };
        control.Hooks.PointOffAlarm = [this] { ++pointOff; };
        commands.Hooks.MessageBox = [this](const QString &text) { boxes << text; };
        OpenSimulatedLine(drv, engine, commands, pty, bus, web.folder.path() + QLatin1Char('/'));
        lineOpen_ = drv.Connected();
        control.Commands = &commands;
        InstallWebPages(*web.server, pages, control);
    }
    ~WebPagesFixture()
    {
        if (lineOpen_) drv.Close();
        SetComPortPath(5, QString());
        ScanningOn = savedScanning_;
        IniCfg.WebServer.WebControl = savedControl_;
    }
    // The tables and the line to the controllers are ready.
    bool ok() const { return web.dbOk() && lineOpen_; }

    bool exec(const QString &sql, const QVariantMap &p = {}) { return web.kindDb().exec(sql, p); }
    // A reader on the line: its row (active, at the next unit) and a controller of its model
    // at that unit. zones: its time-zone slots 1 to 10.
    void addReader(const QString &tag, const QString &model = QStringLiteral("OV4800"), const QStringList &zones = {})
    {
        const int unit = int(units_.size()) + 1;
        QVariantMap p{{QStringLiteral("t"), tag}, {QStringLiteral("m"), model}, {QStringLiteral("u"), QString::number(unit)},
                      {QStringLiteral("a"), ReaderYesNo(true)}, {QStringLiteral("n"), ReaderYesNo(false)}};
        QString cols, vals;
        for (int i = 0; i < zones.size() && i < 10; ++i) {
            cols += QStringLiteral(", Acc_TZ%1").arg(i);
            vals += QStringLiteral(", :z%1").arg(i);
            p.insert(QStringLiteral("z%1").arg(i), zones.at(i));
        }
        exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Selected, State, Auto_LR_TZ, Auto_Pin_TZ, "
                            "Spare3, Description") +
                 cols + QStringLiteral(") values (:t, :m, :u, :a, :n, 'NORMAL', 'No Acc', 'No Acc', '', ''") + vals + QLatin1Char(')'),
             p);
        drv.ScanList().AddDevice(tag, model, QString(), unit, 0, QString(), QString(), QString(), QString());
        units_.insert(unit, tag);
        bus.AddController(unit, model);
    }
    // The simulated controller of a reader added.
    TSimController *controller(const QString &tag) { return bus.Controller(units_.key(tag)); }
    // The user commands the controllers received since the last clear, in order (the polls
    // left out).
    QList<ReceivedCommand> received() const
    {
        QList<ReceivedCommand> out;
        for (const QByteArray &frame : bus.AllFrames) {
            if (frame.size() < 4 || quint8(frame.at(0)) < 0xD0 || quint8(frame.at(0)) > 0xDF) continue;
            const QByteArray command = frame.mid(1, 2);
            if (command == "DL" || command == "DB" || command == "QA" || command == "QR" || command == "QT" || command == "QP" || command == "AD")
                continue;
            QByteArray data = frame.mid(3, frame.size() - 4);
            if (!data.isEmpty()) data.chop(2);
            out.append({units_.value(quint8(frame.at(0)) - 0xD0 + 1), command, data});
        }
        return out;
    }
    // Only the wire commands of those, and of those to one device.
    QList<QByteArray> commandsSent(const QString &device = QString()) const
    {
        QList<QByteArray> out;
        for (const ReceivedCommand &r : received())
            if (device.isEmpty() || r.Device == device) out << r.Command;
        return out;
    }
    void clearReceived() { bus.AllFrames.clear(); }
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
    // The line: the simulated controllers behind a pseudo-terminal, the station's driver, its
    // engine and its command layer.
    TSimBus bus;
    TSimPty pty{&bus};
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands commands{engine, &web.stationDb};
    QStringList boxes; // what the command layer would have shown the station's operator
    int buzzerOff = 0, pointOff = 0;

private:
    bool savedControl_ = false;
    bool savedScanning_ = true;
    bool lineOpen_ = false;
    QHash<int, QString> units_;
};

// A card as a simulated controller keeps it and uploads it: the card, twelve blanks and its
// time-zone slot.
inline QByteArray HeldCard(const char *card, int slot)
{
    return QByteArray(card) + QByteArray(12, ' ') + QByteArray::number(slot).rightJustified(2, '0');
}

// A line of the upload file: card in 1-6, slot in 19-20.
inline QByteArray UploadLine(const QString &card, int slot)
{
    return (card.leftJustified(6, QLatin1Char(' ')) + QStringLiteral("000000000000") + QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')) +
            QStringLiteral("\r\n"))
        .toLatin1();
}
