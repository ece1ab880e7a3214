// Mobile clients and API callers on the station link: socket scripts that play the mobile
// application and the API caller against the server on 127.0.0.1, with the station's
// database and the attendance program's database of either kind.

#include "AttendanceDb.h"
#include "KindDb.h"
#include "StationLinkTestSupport.h"

#include "core/AuditTrail.h"
#include "core/DBIniSettings.h"
#include "core/DeptAccess.h"
#include "core/LoginGuard.h"
#include "core/TextScramblers.h"
#include "comm/poll/LineJobs.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/DeviceScanList.h"
#include "net/station/MobileRequests.h"
#include "platform/Clock.h"
#include "readers/ReaderCommand.h"

#include <QRandomGenerator>

namespace mobile_requests_test {

QByteArray padded(const QString &text, int width) { return text.leftJustified(width, QLatin1Char(' '), true).toLatin1(); }
QByteArray mobile(const QByteArray &code, const QByteArray &fields) { return "\x03" "00" + code + fields + '\r'; }
QByteArray api(const QByteArray &verb, const QByteArray &field = {}) { return "\x02" "00WA" + verb + field + '\r'; }
QByteArray loginBlock(const QString &user, const QString &password)
{
    return EncID(QStringLiteral("00000") + user.leftJustified(15) + password).toLatin1();
}

// A live line of 13/12/2026 with code "A" as the online window holds it and a phone reads
// it: the device after five blanks, the transaction text filled out to its column's width.
QByteArray LiveLine(const char *device, const char *time, const char *staff, const char *card, const char *name, const char *text,
                    const char *counter)
{
    return (QStringLiteral("     ") + QString::fromUtf8(device) + QStringLiteral(",13/12/2026,") + QString::fromUtf8(time) + QLatin1Char(',') +
            QString::fromUtf8(staff) + QLatin1Char(',') + QString::fromUtf8(card) + QLatin1Char(',') + QString::fromUtf8(name) + QLatin1Char(',') +
            QString::fromUtf8(text).leftJustified(TOnlineLines::TextWidth) + QStringLiteral(",A,") + QString::fromUtf8(counter) + QLatin1Char(';'))
        .toUtf8();
}

class MobileLink : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        saved_ = IniCfg;
        KIND_DB_SETUP(folder, db, kind);
        DebugLevel = 100;
        attendance = std::make_unique<AttendanceDb>(folder, GetParam(), db);
        ASSERT_TRUE(attendance->ok());
        const QString pw = GetParam() == DbKind::Server ? EncID(QStringLiteral("Secret")) : QStringLiteral("Secret");
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                              "values ('MOBI', 'Mobile', :pw, '', 'All', '')"),
                               {{QStringLiteral("pw"), pw}}));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values ('DOOR1', 'OV4500', 1, :a)"),
                               {{QStringLiteral("a"), ReaderYesNo(true)}}));
        IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
        IniCfg.Server.ServerPort = FreeLoopbackPort();
        server = std::make_unique<TStationLinkServer>(&db);
        server->SetLinkKey(TestLinkKey);
        // The commands go out to DOOR1's controller on a simulated line.
        line = std::make_unique<ServerCommandLine>(db, folder.path() + QLatin1Char('/'));
        ASSERT_TRUE(line->ok());
        line->controller(QStringLiteral("DOOR1"), 1, QStringLiteral("OV4500"));
        line->Serve(server->Commands());
        requests = std::make_unique<TMobileRequests>(db, server->Commands());
        // DOOR1 on the line (locked, closed, no alarm mark) and one live line of it.
        doors.AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
        doors.SetAlarmMark(QStringLiteral("DOOR1"), QLatin1Char(' '));
        online.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("13/12/2026"), QStringLiteral("08:00"), QString(), QStringLiteral("000101"),
                             QStringLiteral("Ann"), QStringLiteral("In"), QStringLiteral("A"), QStringLiteral("1"));
        requests->ScanList = &doors;
        requests->Online = &online;
        requests->Hooks.UMZEnabled = [this] { return umzOn; };
        requests->Hooks.GetUMZStatus = [](int module, QString &status) {
            if (module != 7) return false;
            status = QStringLiteral("ABCDEFGH") + QString(16, QLatin1Char('0'));
            return true;
        };
        requests->Hooks.ReprocessThis = [this](const QString &s, const QString &d) {
            reprocessed << s + "@" + d;
            return true;
        };
        server->Hooks.MobileRequest = [this](const QByteArray &r, const TStationClient &c) { return requests->MobileRequest(r, c); };
        server->Hooks.ApiRequest = [this](const QByteArray &r, const TStationClient &c) { return requests->ProcessZEZUR(r, c); };
        ASSERT_TRUE(server->Listen());
        link = std::make_unique<LinkClient>(server->Port());
        ASSERT_TRUE(link->connected());
    }
    void TearDown() override
    {
        link.reset();
        requests.reset();
        server.reset();
        line.reset();
        attendance.reset();
        kind.reset();
        IniCfg = saved_;
    }
    QByteArray ask(const QByteArray &request)
    {
        link->sendPlain(request);
        return link->reply();
    }
    bool login() { return ask(mobile("AW", loginBlock(QStringLiteral("mobi"), QStringLiteral("secret")))) == "\x06OK\r"; }
    QString lockRelease()
    {
        TQuery q(db.Database1.DatabaseName);
        const QString col = GetParam() == DbKind::Server ? QStringLiteral("permanent_lock_release") : QStringLiteral("\"Permanent Lock Release\"");
        if (!db.RunSQL(q, QStringLiteral("select ") + col + QStringLiteral(" as f from rdrmain where tag_name='DOOR1'"), true)) return QStringLiteral("?");
        return q.FieldByName(QStringLiteral("f")).AsString();
    }
    QStringList audit(const QString &action)
    {
        const QString table = GetParam() == DbKind::Server ? QStringLiteral("audit_trail") : AuditTableName(Now().date());
        QStringList out;
        if (kind->exec(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode=:a"), {{QStringLiteral("a"), action}}, true))
            for (kind->q.First(); !kind->q.Eof(); kind->q.Next()) out << kind->q.FieldByName(QStringLiteral("ADesc")).AsString().trimmed();
        return out;
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    std::unique_ptr<AttendanceDb> attendance;
    // The line's scan list and the station's online lines the requests read.
    TDeviceScanList doors;
    TOnlineLines online;
    std::unique_ptr<ServerCommandLine> line;
    std::unique_ptr<TStationLinkServer> server;
    std::unique_ptr<TMobileRequests> requests;
    std::unique_ptr<LinkClient> link;
    // The user commands the controllers received: reader, wire command and data.
    QStringList sent() const { return line->received(); }
    QStringList reprocessed;
    bool umzOn = true;

private:
    TIniSettings saved_;
};

TEST_P(MobileLink, VersionAnswersExactly)
{
    EXPECT_EQ(ask(api("VERS")), QByteArray("\x06" "00" "WA" "VERS" "OK" "2.1.2.10" "\r"));
}

TEST_P(MobileLink, LoginRules)
{
    // "ovra" is refused before the operator table is read: even with a row of that name (the
    // server's database has its own already).
    kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                          "values ('ovra', 'x', 'x', '', 'All', '')"));
    const QString ovraPassword = GetParam() == DbKind::Server ? QStringLiteral("qebw") : QStringLiteral("x");
    EXPECT_EQ(ask(mobile("AW", loginBlock(QStringLiteral("ovra"), ovraPassword))), "\x06XX\r");
    EXPECT_TRUE(logHas(folder, QStringLiteral("<Mobile.AW> login refused"))) << folder.logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ask(mobile("AW", loginBlock(QStringLiteral("MOBI"), QStringLiteral("wrong")))), "\x06XX\r");
    EXPECT_EQ(ask(mobile("AW", loginBlock(QStringLiteral("NOBODY"), QStringLiteral("secret")))), "\x06XX\r");
    EXPECT_EQ(ask(mobile("AW", "not a scrambled block")), "\x06XX\r");
    EXPECT_EQ(ask(mobile("AW", "")), "\x06XX\r");
    EXPECT_TRUE(audit(QStringLiteral("Mobile Login")).isEmpty());
    // Those five wrong logins hold this address: the right password is refused like them
    // until the hold is over.
    EXPECT_FALSE(login());
    StationLoginGuard().Forget();
    EXPECT_TRUE(audit(QStringLiteral("Mobile Login")).isEmpty());
    EXPECT_TRUE(login()) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(audit(QStringLiteral("Mobile Login")), QStringList{QStringLiteral("User: mobi")});
}

TEST_P(MobileLink, CommandsNeedALoginOnTheSameConnection)
{
    const QByteArray pulse = mobile("C1", padded(QStringLiteral("mobi"), 15) + padded(QStringLiteral("DOOR1"), 12) + "PR");
    EXPECT_EQ(ask(pulse), "\x06" + padded(QStringLiteral("DOOR1"), 12) + "XX\r");
    EXPECT_EQ(ask(api("POPN", padded(QStringLiteral("DOOR1"), 12))), "\x06" "00WAPOPNXX\r");
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(audit(QStringLiteral("Mobile Command")).isEmpty());

    ASSERT_TRUE(login());
    EXPECT_EQ(ask(pulse), "\x06" + padded(QStringLiteral("DOOR1"), 12) + "OK\r");
    EXPECT_EQ(ask(mobile("C2", padded(QStringLiteral("mobi"), 15) + padded(QStringLiteral("DOOR1"), 12) + "AC" + "000101")).mid(13, 2), "OK");
    EXPECT_EQ(audit(QStringLiteral("Mobile Command")),
              (QStringList{QStringLiteral("mobi: Pulse Open DOOR1"), QStringLiteral("mobi: Install Card 000101 to DOOR1")}));
    EXPECT_EQ(sent().size(), 2);

    // Another connection of the same address has not logged in; a closed one forgets.
    LinkClient other(server->Port());
    other.sendPlain(pulse);
    EXPECT_EQ(other.reply(), "\x06" + padded(QStringLiteral("DOOR1"), 12) + "XX\r");
    link = std::make_unique<LinkClient>(server->Port());
    EXPECT_EQ(ask(pulse), "\x06" + padded(QStringLiteral("DOOR1"), 12) + "XX\r");
    EXPECT_EQ(sent().size(), 2);
}

TEST_P(MobileLink, ApiVerbs)
{
    ASSERT_TRUE(login());
    EXPECT_EQ(ask(api("DSTS", padded(QStringLiteral("DOOR1"), 12))), "\x06" "00WADSTSOKLC U\r");
    EXPECT_EQ(ask(api("DSTS", padded(QStringLiteral("NOWHERE"), 12))), "\x06" "00WADSTSXX\r");
    EXPECT_EQ(ask(api("POPN", padded(QStringLiteral("NOWHERE"), 12))), "\x06" "00WAPOPNXX\r");
    EXPECT_EQ(ask(api("INSC", "00A101")), "\x06" "00WAINSCXX\r");
    EXPECT_EQ(ask(api("NOPE")), "\x06" "00WANOPEXX\r");
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(ask(api("INSC", "000101")), "\x06" "00WAINSCOK\r");
    // The card goes to every reader; no holder has it, so they are told to drop it.
    EXPECT_EQ(sent(), QStringList{"DOOR1 DC 000101"});
    EXPECT_TRUE(logHas(folder, QStringLiteral("API - 000101: Installed")));
    EXPECT_EQ(ask(api("POPN", padded(QStringLiteral("DOOR1"), 12))), "\x06" "00WAPOPNOK\r");
    EXPECT_TRUE(logHas(folder, QStringLiteral("API - DOOR1: P.Open")));
}

TEST_P(MobileLink, CommandsStayWithinTheRightsAndControllersOfTheOperatorWhoLoggedIn)
{
    const bool onServer = GetParam() == DbKind::Server;
    const QString pw = onServer ? EncID(QStringLiteral("Secret")) : QStringLiteral("Secret");
    // VIEW: a level without the controller commands; DESK: with them, but a group of one other controller.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name) values ('VIEW')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name, F13) values ('DESK', :y)"), {{QStringLiteral("y"), onServer ? QVariant(QStringLiteral("Y")) : QVariant(true)}}));
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set Photo='All' where UserID='MOBI'")));
    for (const char *user : {"VIEWER", "DESKER"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :pw, '', :l, 'G1')"),
                               {{QStringLiteral("u"), QLatin1String(user)}, {QStringLiteral("pw"), pw}, {QStringLiteral("l"), QLatin1String(user).left(4)}}));
    TDeptAccess groups(db);
    groups.Prepare();
    ASSERT_TRUE(groups.SaveGroup(QStringLiteral("G1"), {QStringLiteral("Sales")}, {QStringLiteral("DOOR2")}));
    const bool savedFilter = DeptFilterOn;
    DeptFilterOn = true;
    const QByteArray pulse = mobile("C1", padded(QStringLiteral("someone"), 15) + padded(QStringLiteral("DOOR1"), 12) + "PR");
    const QByteArray refused = "\x06" + padded(QStringLiteral("DOOR1"), 12) + "XX\r";
    struct Case {
        const char *user;
        bool served;
    };
    for (const Case &c : {Case{"VIEWER", false}, Case{"DESKER", false}, Case{"MOBI", true}}) {
        SCOPED_TRACE(c.user);
        link = std::make_unique<LinkClient>(server->Port());
        ASSERT_EQ(ask(mobile("AW", loginBlock(QLatin1String(c.user), QStringLiteral("secret")))), "\x06OK\r");
        const qsizetype before = sent().size();
        EXPECT_EQ(ask(pulse) == refused, !c.served);
        EXPECT_EQ(ask(api("POPN", padded(QStringLiteral("DOOR1"), 12))), c.served ? QByteArray("\x06" "00WAPOPNOK\r") : QByteArray("\x06" "00WAPOPNXX\r"));
        EXPECT_EQ(ask(api("INSC", "000101")), c.served ? QByteArray("\x06" "00WAINSCOK\r") : QByteArray("\x06" "00WAINSCXX\r"));
        EXPECT_EQ(sent().size() - before, c.served ? 3 : 0);
    }
    // The audit names the operator who logged in, not the name the request carries.
    EXPECT_EQ(audit(QStringLiteral("Mobile Command")), QStringList{QStringLiteral("MOBI: Pulse Open DOOR1")});
    EXPECT_TRUE(logHas(folder, QStringLiteral("who has no right to command controllers")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("for a controller outside his access group")));
    DeptFilterOn = savedFilter;
}

// A live login holds its operator's rights as they stand at each request: a right withdrawn,
// a level changed or the operator deleted counts at the phone's next request.
TEST_P(MobileLink, ARightWithdrawnALevelChangedOrTheOperatorDeletedCountsAtTheNextRequest)
{
    const bool onServer = GetParam() == DbKind::Server;
    const QVariant yes = onServer ? QVariant(QStringLiteral("Y")) : QVariant(true), no = onServer ? QVariant(QStringLiteral("N")) : QVariant(false);
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name, F13) values ('DESK', :y)"), {{QStringLiteral("y"), yes}}));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name, F13) values ('DESK2', :y)"), {{QStringLiteral("y"), yes}}));
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set Priority_Lvl='DESK', Photo='All' where UserID='MOBI'")));
    ASSERT_TRUE(login());
    const QByteArray pulse = mobile("C1", padded(QStringLiteral("someone"), 15) + padded(QStringLiteral("DOOR1"), 12) + "PR");
    const QByteArray refused = "\x06" + padded(QStringLiteral("DOOR1"), 12) + "XX\r";
    struct Step {
        const char *what;
        const char *sql;
        bool yes; // the value the statement sets
        bool served;
    };
    const Step steps[] = {
        {"as logged in", nullptr, false, true},
        {"its right withdrawn", "update priority set F13=:v where tag_name='DESK'", false, false},
        {"moved to a level that has it", "update sysopr set Priority_Lvl='DESK2' where UserID='MOBI'", false, true},
        {"that level's right withdrawn", "update priority set F13=:v where tag_name='DESK2'", false, false},
        {"given back", "update priority set F13=:v where tag_name='DESK2'", true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.sql) ASSERT_TRUE(kind->exec(QString::fromLatin1(step.sql), QString::fromLatin1(step.sql).contains(QLatin1String(":v")) ? QVariantMap{{QStringLiteral("v"), step.yes ? yes : no}} : QVariantMap{}));
        const qsizetype before = sent().size();
        EXPECT_EQ(ask(pulse) == refused, !step.served);
        EXPECT_EQ(ask(api("POPN", padded(QStringLiteral("DOOR1"), 12))), step.served ? QByteArray("\x06" "00WAPOPNOK\r") : QByteArray("\x06" "00WAPOPNXX\r"));
        EXPECT_EQ(sent().size() - before, step.served ? 2 : 0);
    }
    // The operator deleted: the login ends at the next request; nothing is sent or read.
    ASSERT_TRUE(kind->exec(QStringLiteral("delete from sysopr where UserID='MOBI'")));
    const qsizetype before = sent().size();
    EXPECT_EQ(ask(pulse), refused);
    EXPECT_EQ(ask(api("DSTS", padded(QStringLiteral("DOOR1"), 12))), QByteArray("\x06" "00WADSTSXX\r"));
    EXPECT_EQ(sent().size(), before);
    EXPECT_TRUE(logHas(folder, QStringLiteral("operator mobi no longer defined"))) << folder.logLines().join(QLatin1Char('\n')).toStdString();
}

// The door parameters carry the stored flag, so it is stored before they are sent.
TEST_P(MobileLink, LockReleaseIsStoredBeforeTheParametersAreSent)
{
    ASSERT_TRUE(login());
    EXPECT_EQ(ask(api("PLKO", padded(QStringLiteral("DOOR1"), 12))), "\x06" "00WAPLKOOK\r");
    // The door's parameters carry the flag as stored.
    EXPECT_EQ(sent(), QStringList{"DOOR1 SP 01"});
    EXPECT_EQ(lockRelease(), GetParam() == DbKind::Server ? QStringLiteral("Y") : QStringLiteral("1"));
    EXPECT_EQ(ask(api("PLKC", padded(QStringLiteral("DOOR1"), 12))), "\x06" "00WAPLKCOK\r");
    EXPECT_EQ(sent(), (QStringList{"DOOR1 SP 01", "DOOR1 SP 00"}));
    EXPECT_EQ(lockRelease(), GetParam() == DbKind::Server ? QStringLiteral("N") : QStringLiteral("0"));
    EXPECT_TRUE(logHas(folder, QStringLiteral("API - DOOR1: PLR Off")));
}

TEST_P(MobileLink, ModuleStatusAndOnlineLines)
{
    const QString status = QStringLiteral("ABCDEFGH") + QString(16, QLatin1Char('0'));
    EXPECT_EQ(ask(mobile("EF", "0007")), "\x06" "EF0007" + status.toLatin1() + "\r");
    EXPECT_EQ(ask(mobile("EF", "0008")), "\x06" "EF0008\r");
    EXPECT_EQ(ask(mobile("EF", "07")), "\x06" "EF07\r");
    umzOn = false;
    EXPECT_EQ(ask(mobile("EF", "0007")), "\x06" "EF0007\r");
    // The live lines only after a login.
    EXPECT_EQ(ask(mobile("TR", "123456789" "older")), "\x06XX\r");
    ASSERT_TRUE(login());
    // The phone that holds the newest line gets nothing more; one that holds an older one
    // gets the lines as the online window holds them.
    EXPECT_EQ(ask(mobile("TR", "123456789" + online.GetLastRec().toUtf8())), "\x06" "000000\r");
    EXPECT_EQ(ask(mobile("TR", "123456789" "older")), "\x06" "000000" + LiveLine("DOOR1", "08:00", "", "000101", "Ann", "In", "1") + "\r");
}

// A phone reads the names of the live lines in any script: the reply is the lines' UTF-8,
// and its key (the newest line's, with a device tag in any script) is read the same way.
TEST_P(MobileLink, OnlineLinesReachThePhoneInUtf8)
{
    const struct {
        const char *device, *time, *card, *name, *text, *counter;
    } rows[] = {{"大门", "08:00", "000101", "张伟明", "有效进入", "1"},
                {"DOOR1", "08:01", "000102", "محمد بن علي", "In", "2"},
                {"DOOR1", "08:02", "000103", "สมชาย ใจดี", "In", "3"},
                {"大门", "08:03", "000104", "José Zoë 😀", "In", "4"}};
    online.ClearTrans();
    QByteArray lines;
    for (const auto &r : rows) {
        online.AppendOneLine(QString::fromUtf8(r.device), QStringLiteral("13/12/2026"), QString::fromUtf8(r.time), QString(), QString::fromUtf8(r.card),
                             QString::fromUtf8(r.name), QString::fromUtf8(r.text), QStringLiteral("A"), QString::fromUtf8(r.counter));
        lines += LiveLine(r.device, r.time, "", r.card, r.name, r.text, r.counter);
    }
    ASSERT_TRUE(login());
    EXPECT_EQ(ask(mobile("TR", "123456789" "older")), "\x06" "000000" + lines + "\r");
    // The newest line's key, its device in another script.
    ASSERT_TRUE(online.GetLastRec().contains(QStringLiteral("大门")));
    EXPECT_EQ(ask(mobile("TR", "123456789" + online.GetLastRec().toUtf8())), "\x06" "000000\r");
}

TEST_P(MobileLink, AttendanceRecordsOfAFortnightFilledUpWithLaterOnes)
{
    const QDate day(2026, 12, 13);
    for (int i = 0; i < 3; ++i) {
        AttendRecord r;
        r.Date = day.addDays(-2 * i).toString(QStringLiteral("yyyyMMdd"));
        r.Name = QStringLiteral("Ann Lee");
        r.Staff = QStringLiteral("S1");
        r.Late = i;
        r.Remark = QStringLiteral("note [late bus] end");
        attendance->record(r);
    }
    for (int i = 1; i <= 20; ++i) {
        AttendRecord r;
        r.Date = day.addDays(i).toString(QStringLiteral("yyyyMMdd"));
        r.Name = QStringLiteral("Ann Lee");
        r.Staff = QStringLiteral("S1");
        r.In = i == 1 ? QString() : QStringLiteral("0900");
        attendance->record(r);
    }
    AttendRecord old;
    old.Date = day.addDays(-15).toString(QStringLiteral("yyyyMMdd"));
    old.Staff = QStringLiteral("S1");
    old.Name = QStringLiteral("Old");
    attendance->record(old);
    ASSERT_TRUE(login());

    const QByteArray r = ask(mobile("TM", padded(QStringLiteral("S1"), 12) + "20261213"));
    ASSERT_TRUE(r.startsWith("\x06" "Ann Lee,")) << r.toStdString();
    const QStringList records = QString::fromLatin1(r.mid(9, r.size() - 10)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 15);
    EXPECT_EQ(records.at(0), QStringLiteral("09/12 Wed,08:30,17:30,,,2,0,late bus"));
    EXPECT_EQ(records.at(2), QStringLiteral("13/12 Sun,08:30,17:30,,,0,0,late bus"));
    EXPECT_EQ(records.at(3), QStringLiteral("14/12 Mon,,17:30,,,0,0,"));
    EXPECT_EQ(records.at(14), QStringLiteral("25/12 Fri,09:00,17:30,,,0,0,"));

    EXPECT_EQ(ask(mobile("TM", padded(QStringLiteral("S1"), 12) + "2026x213")), "\x06XX\r");
    EXPECT_EQ(ask(mobile("TM", padded(QStringLiteral("S1"), 12) + "2026")), "\x06XX\r");
    EXPECT_EQ(ask(mobile("TM", padded(QStringLiteral("NOBODY"), 12) + "20261213")), "\x06\r");
}

TEST_P(MobileLink, LeaveApplicationsAndLists)
{
    attendance->leaveType(QStringLiteral("SL"), QStringLiteral("Sick leave"));
    attendance->leaveType(QStringLiteral("AL"), QStringLiteral("Annual leave"));
    attendance->schedule(QStringLiteral("S1"), QStringLiteral("20260203"), QStringLiteral("AL"));
    attendance->schedule(QStringLiteral("S1"), QStringLiteral("20260210"), QString());
    attendance->schedule(QStringLiteral("S1"), QStringLiteral("20260301"), QStringLiteral("SL"));
    const QByteArray staff = padded(QStringLiteral("S1"), 12);
    ASSERT_TRUE(login());

    // "<Re" on a day without a row inserts it as it is.
    EXPECT_EQ(ask(mobile("LV", staff + "20260205" + "<Re")), "\x06OK\r");
    // "<Re" on a day with a row withdraws the leave; another tag replaces it.
    EXPECT_EQ(ask(mobile("LV", staff + "20260203" + "<Re")), "\x06OK\r");
    EXPECT_EQ(ask(mobile("LV", staff + "20260210" + "SL'; drop")), "\x06OK\r");
    EXPECT_EQ(attendance->schedules(QStringLiteral("S1")),
              (QStringList{QStringLiteral("20260203="), QStringLiteral("20260205=<Re"), QStringLiteral("20260210=SL'; drop"),
                           QStringLiteral("20260301=SL")}));
    EXPECT_EQ(reprocessed, (QStringList{QStringLiteral("S1@20260205"), QStringLiteral("S1@20260203"), QStringLiteral("S1@20260210")}));
    EXPECT_EQ(ask(mobile("LV", staff + "2026021")), "\x06XX\r");
    EXPECT_EQ(ask(mobile("LV", "")), "\x06XX\r");

    EXPECT_EQ(ask(mobile("LL", "")), "\x06" "AL - Annual leave;SL - Sick leave;\r");
    // Days 01 to 31 whatever the month's length, days without leave left out.
    attendance->schedule(QStringLiteral("S1"), QStringLiteral("20260231"), QStringLiteral("XYZW"));
    EXPECT_EQ(ask(mobile("LA", staff + "202602")), "\x06" "05<Re;10SL';31XYZ;\r");
    EXPECT_EQ(ask(mobile("LA", staff + "2026ab")), "\x06XX\r");
}

// A phone's own fields are UTF-8 counted in characters, as the rest of the link: a reader,
// an operator's name and a staff number in another script are read as they were typed, and
// the fields after them are found where they are.
TEST_P(MobileLink, RequestFieldsInAnyScriptAreReadAsTyped)
{
    const auto wide = [](const QString &text, int width) { return text.leftJustified(width, QLatin1Char(' '), true).toUtf8(); };
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values (:t, 'OV4500', 2, :a)"),
                           {{QStringLiteral("t"), QStringLiteral("北门 ประตู")}, {QStringLiteral("a"), ReaderYesNo(true)}}));
    doors.AddDevice(QStringLiteral("北门 ประตู"), QStringLiteral("OV4500"), QString(), 2, 0, QString(), QString(), QString(), QString());
    line->controller(QStringLiteral("北门 ประตู"), 2, QStringLiteral("OV4500"));
    doors.SetAlarmMark(QStringLiteral("北门 ประตู"), QLatin1Char(' '));
    attendance->leaveType(QStringLiteral("AL"), QStringLiteral("Annual leave"));
    ASSERT_TRUE(login());
    const QByteArray user = wide(QStringLiteral("王小红"), 15), tag = wide(QStringLiteral("北门 ประตู"), 12);
    const struct {
        const char *what;
        QByteArray request, reply;
    } cases[] = {
        {"pulse open", mobile("C1", user + tag + "PR"), "\x06" + tag + "OK\r"},
        {"card install", mobile("C2", user + tag + "AC" + "000101"), "\x06" + tag + "OK\r"},
        {"door state", api("DSTS", tag), "\x06" "00WADSTSOKLC U\r"},
        {"pulse open by the API", api("POPN", tag), "\x06" "00WAPOPNOK\r"},
        {"leave of a staff number in Chinese", mobile("LV", wide(QStringLiteral("张伟明"), 12) + "20260205" + "AL"), "\x06OK\r"},
        {"leave whose tag holds a line break", mobile("LV", wide(QStringLiteral("张伟明"), 12) + "20260206" + "A\nL"), "\x06XX\r"},
        {"leave of a staff number over two lines", mobile("LV", wide(QStringLiteral("张\n伟明"), 12) + "20260207" + "AL"), "\x06XX\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.request), c.reply);
    }
    EXPECT_EQ(audit(QStringLiteral("Mobile Command")),
              (QStringList{QStringLiteral("mobi: Pulse Open 北门 ประตู"), QStringLiteral("mobi: Install Card 000101 to 北门 ประตู")}));
    ASSERT_EQ(sent().size(), 3);
    for (const QString &s : sent()) EXPECT_TRUE(s.contains(QStringLiteral("北门 ประตู"))) << s.toStdString();
    EXPECT_TRUE(sent().at(1).contains(QStringLiteral("000101"))) << sent().at(1).toStdString();
    EXPECT_EQ(attendance->schedules(QStringLiteral("张伟明")), QStringList{QStringLiteral("20260205=AL")});
    EXPECT_EQ(reprocessed, QStringList{QStringLiteral("张伟明@20260205")});
}

// The live lines, attendance records and leaves are read (and leaves applied) only after a
// login, with the right the station's own window needs, and within the operator's
// departments and controllers.
TEST_P(MobileLink, ReadsStayWithinTheRightsAndLimitsOfTheOperatorWhoLoggedIn)
{
    const bool onServer = GetParam() == DbKind::Server;
    const QString pw = onServer ? EncID(QStringLiteral("Secret")) : QStringLiteral("Secret");
    const QVariant yes = onServer ? QVariant(QStringLiteral("Y")) : QVariant(true);
    // BLIND: no right to either; WATCH: both, limited to department Sales and controller DOOR2.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name) values ('BLIN')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (tag_name, F17, F28) values ('WATC', :y, :y)"), {{QStringLiteral("y"), yes}}));
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set Photo='All' where UserID='MOBI'")));
    for (const char *user : {"BLINDER", "WATCHER"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :pw, '', :l, 'G1')"),
                               {{QStringLiteral("u"), QLatin1String(user)}, {QStringLiteral("pw"), pw}, {QStringLiteral("l"), QLatin1String(user).left(4)}}));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cards (card_number, staff_number, name, user1) values ('000101', 'S1', 'Ann', 'Sales')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cards (card_number, staff_number, name, user1) values ('000202', 'S2', 'Bob', 'Stores')")));
    TDeptAccess groups(db);
    groups.Prepare();
    ASSERT_TRUE(groups.SaveGroup(QStringLiteral("G1"), {QStringLiteral("Sales")}, {QStringLiteral("DOOR2")}));
    const bool savedFilter = DeptFilterOn;
    DeptFilterOn = true;
    online.ClearTrans();
    for (const auto &[device, time, staff, card, name, counter] :
         {std::tuple{"DOOR1", "08:00", "S1", "000101", "Ann", "1"}, std::tuple{"DOOR2", "08:01", "S1", "000101", "Ann", "2"},
          std::tuple{"DOOR2", "08:02", "S2", "000202", "Bob", "3"}})
        online.AppendOneLine(QLatin1String(device), QStringLiteral("13/12/2026"), QLatin1String(time), QLatin1String(staff), QLatin1String(card),
                             QLatin1String(name), QStringLiteral("In"), QStringLiteral("A"), QLatin1String(counter));
    attendance->leaveType(QStringLiteral("SL"), QStringLiteral("Sick leave"));
    const QByteArray refused = "\x06XX\r";
    const QByteArray reads[] = {mobile("TR", "123456789" "older"), mobile("TM", padded(QStringLiteral("S1"), 12) + "20261213"),
                                mobile("LL", ""), mobile("LA", padded(QStringLiteral("S1"), 12) + "202602"),
                                mobile("LV", padded(QStringLiteral("S1"), 12) + "20260205" + "SL")};
    // No login, and a login without the rights: every read refused, no leave stored.
    for (const char *user : {"", "BLINDER"}) {
        SCOPED_TRACE(user);
        link = std::make_unique<LinkClient>(server->Port());
        if (*user) ASSERT_EQ(ask(mobile("AW", loginBlock(QLatin1String(user), QStringLiteral("secret")))), "\x06OK\r");
        for (const QByteArray &r : reads) EXPECT_EQ(ask(r), refused) << r.toStdString();
    }
    EXPECT_TRUE(attendance->schedules(QStringLiteral("S1")).isEmpty());
    EXPECT_TRUE(reprocessed.isEmpty());
    // Within his limits: his controller's lines of his department's holders, his holders' records.
    link = std::make_unique<LinkClient>(server->Port());
    ASSERT_EQ(ask(mobile("AW", loginBlock(QStringLiteral("WATCHER"), QStringLiteral("secret")))), "\x06OK\r");
    EXPECT_EQ(ask(mobile("TR", "123456789" "older")), "\x06" "000000" + LiveLine("DOOR2", "08:01", "S1", "000101", "Ann", "In", "2") + "\r");
    EXPECT_EQ(ask(mobile("LL", "")), "\x06" "SL - Sick leave;\r");
    EXPECT_EQ(ask(mobile("LV", padded(QStringLiteral("S1"), 12) + "20260205" + "SL")), "\x06OK\r");
    EXPECT_EQ(ask(mobile("LV", padded(QStringLiteral("S2"), 12) + "20260205" + "SL")), refused);
    EXPECT_EQ(ask(mobile("TM", padded(QStringLiteral("S2"), 12) + "20261213")), refused);
    EXPECT_EQ(ask(mobile("LA", padded(QStringLiteral("S2"), 12) + "202602")), refused);
    EXPECT_EQ(attendance->schedules(QStringLiteral("S1")), QStringList{QStringLiteral("20260205=SL")});
    EXPECT_TRUE(attendance->schedules(QStringLiteral("S2")).isEmpty());
    EXPECT_TRUE(logHas(folder, QStringLiteral("Mobile TM from 127.0.0.1 without login refused"))) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(logHas(folder, QStringLiteral("for a holder outside his departments")));
    DeptFilterOn = savedFilter;
}

TEST_P(MobileLink, RequestsShorterThanTheirFields)
{
    const QByteArray cases[] = {mobile("", ""), mobile("E", ""), mobile("EF", ""), mobile("TR", ""), mobile("LA", ""),
                                mobile("C1", ""), mobile("C3", "x"), mobile("ZZ", "whatever"), api(""), api("DS"), api("DSTS")};
    for (const QByteArray &c : cases) {
        const QByteArray r = ask(c);
        EXPECT_TRUE(r.startsWith('\x06') && r.endsWith('\r')) << c.toStdString();
    }
    EXPECT_TRUE(sent().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, MobileLink, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The station's way: a phone's or API caller's door and card commands are jobs on the line's
// queue, given through the station link so that their replies keep their places.
class MobileLinkOnLine : public MobileLink {
protected:
    void SetUp() override
    {
        MobileLink::SetUp();
        if (HasFatalFailure()) return;
        jobs.LineFree = [this] { return !lineTaken; };
        server->Line = &jobs;
        requests->Hooks.CommandOnLine = [this](const TStationClient &client, const QString &what, std::function<QByteArray(bool)> command,
                                               const QByteArray &failed) { server->ReplyFromLine(client, what, std::move(command), failed); };
        // A command that ran as the line's job looks at polling no more: were it to wait for
        // the engine to show polling off, this line would make it fail.
        server->Commands().LineWait = [this](int) { ++lineChecks; };
    }
    void TearDown() override
    {
        jobs.LineDown();
        MobileLink::TearDown();
    }
    bool lineTaken = false;
    int lineChecks = 0;
    TLineJobs jobs;
};

const QByteArray kUser = padded(QStringLiteral("mobi"), 15);
const QByteArray kDoor = padded(QStringLiteral("DOOR1"), 12);

// Each command given while the line is taken waits its turn; the same connection's next
// request is answered meanwhile, its reply held behind the command's; once the line is free
// the command runs once and the client gets the same bytes as ever, in the order it asked.
TEST_P(MobileLinkOnLine, EachCommandWaitsForTheLineWhileItsConnectionIsServed)
{
    struct Case {
        const char *name;
        QByteArray request, reply;
        const char *sent; // what the door's controller received (000101 is no holder's card: it is dropped)
        const char *lock; // the door's stored lock release while the command waits (none: not looked at)
    };
    const Case cases[] = {
        {"pulse open", mobile("C1", kUser + kDoor + "PR"), "\x06" + kDoor + "OK\r", "DOOR1 PR", nullptr},
        {"install card", mobile("C2", kUser + kDoor + "AC" + "000101"), "\x06" + kDoor + "OK\r", "DOOR1 DC 000101", nullptr},
        {"delete card", mobile("C3", kUser + kDoor + "DC" + "000101"), "\x06" + kDoor + "OK\r", "DOOR1 DC 000101", nullptr},
        {"API pulse open", api("POPN", kDoor), "\x06" "00WAPOPNOK\r", "DOOR1 PR", nullptr},
        {"API card install", api("INSC", "000101"), "\x06" "00WAINSCOK\r", "DOOR1 DC 000101", nullptr},
        {"API lock release on", api("PLKO", kDoor), "\x06" "00WAPLKOOK\r", "DOOR1 SP 01", "1"},
        {"API lock release off", api("PLKC", kDoor), "\x06" "00WAPLKCOK\r", "DOOR1 SP 00", "0"},
    };
    ASSERT_TRUE(login());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line->clear();
        lineTaken = true;
        link->sendPlain(c.request);
        ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; })) << folder.logLines().join('\n').toStdString();
        const int served = server->RequestsServed();
        link->sendPlain(api("VERS"));
        ASSERT_TRUE(PumpUntil([&] { return server->RequestsServed() > served; }));
        PumpFor(50);
        EXPECT_TRUE(link->received().isEmpty()) << "nothing passes the command's reply";
        EXPECT_TRUE(sent().isEmpty());
        // The flag the door's parameters carry is stored as the request comes, before its turn.
        if (c.lock) EXPECT_EQ(lockRelease(), QLatin1String(c.lock));
        lineTaken = false;
        jobs.Kick();
        EXPECT_EQ(link->reply(), c.reply);
        EXPECT_EQ(link->reply(), QByteArray("\x06" "00" "WA" "VERS" "OK" "2.1.2.10" "\r"));
        PumpFor(50);
        EXPECT_EQ(sent(), QStringList{QLatin1String(c.sent)}) << "run once";
    }
    EXPECT_EQ(lineChecks, 0);
}

// A command whose client closed the connection before its turn came is not run and nothing
// is written for it; one whose line goes down before its turn is answered failed, in the
// bytes of a failed command, and not run either.
TEST_P(MobileLinkOnLine, ACommandIsDroppedWithItsConnectionAndAnsweredFailedWhenTheLineGoesDown)
{
    struct Case {
        const char *name;
        QByteArray request, failed;
    };
    const Case cases[] = {
        {"pulse open", mobile("C1", kUser + kDoor + "PR"), "\x06" + kDoor + "XX\r"},
        {"API pulse open", api("POPN", kDoor), "\x06" "00WAPOPNXX\r"},
        {"API card install", api("INSC", "000101"), "\x06" "00WAINSCXX\r"},
    };
    // A new connection logs in and gives the command while the line is taken.
    const auto giveWaiting = [this](const QByteArray &request) {
        lineTaken = true;
        link = std::make_unique<LinkClient>(server->Port());
        return login() && (link->sendPlain(request), PumpUntil([this] { return jobs.Waiting() == 1; }));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line->clear();
        // The connection closes first.
        ASSERT_TRUE(giveWaiting(c.request));
        link.reset();
        ASSERT_TRUE(PumpUntil([this] { return server->OpenConnections() == 0; }));
        lineTaken = false;
        jobs.Kick();
        ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 0 && !jobs.Running(); }));
        PumpFor(50);
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_TRUE(logHas(folder, QStringLiteral("had its turn on the line; not run")));

        // The line goes down first.
        ASSERT_TRUE(giveWaiting(c.request));
        jobs.LineDown();
        EXPECT_EQ(link->reply(), c.failed);
        EXPECT_EQ(jobs.Waiting(), 0);
        lineTaken = false;
        jobs.Kick();
        PumpFor(50);
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_TRUE(logHas(folder, QStringLiteral("had its turn; answered failed")));
        // The connection goes on: its next request is answered.
        EXPECT_EQ(ask(api("VERS")), QByteArray("\x06" "00" "WA" "VERS" "OK" "2.1.2.10" "\r"));
    }
}

INSTANTIATE_TEST_SUITE_P(Local, MobileLinkOnLine, ::testing::Values(DbKind::Local), KindName);

// Random mobile and API requests, logged in or not: every one gets a reply of the link's
// form, nothing crashes, and nothing reaches a controller without a login.
TEST(MobileRequestsFuzz, SeededRandomRequests)
{
    TempProgramFolder folder;
    DebugLevel = 0;
    StationDb db;
    KindDb kind(folder, DbKind::Local, db);
    ASSERT_TRUE(kind.ok());
    // DOOR1 on a line of simulated controllers, which no request without a login reaches.
    ServerCommandLine line(db, folder.path() + QLatin1Char('/'));
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(line.reader(QStringLiteral("DOOR1"), QStringLiteral("OV4500")));
    TClientCommandRunner commands(&db);
    line.Serve(commands);
    TMobileRequests requests(db, commands);
    TDeviceScanList doors;
    doors.AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    TOnlineLines online;
    online.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("13/12/2026"), QStringLiteral("08:00"), QString(), QStringLiteral("000101"),
                         QStringLiteral("Ann"), QStringLiteral("In"), QStringLiteral("A"), QStringLiteral("1"));
    requests.ScanList = &doors;
    requests.Online = &online;
    QRandomGenerator rng(208);
    const QByteArray codes[] = {"EF", "TR", "TM", "LV", "LL", "LA", "C1", "C2", "C3", "AW", "??"};
    const QByteArray verbs[] = {"DSTS", "INSC", "PLKO", "PLKC", "POPN", "VERS", "XXXX"};
    const TStationClient nobody{QStringLiteral("127.0.0.1"), nullptr};
    for (int i = 0; i < 2000; ++i) {
        QByteArray tail;
        const int n = int(rng.bounded(0, 140));
        for (int k = 0; k < n; ++k) tail += char(rng.bounded(1, 256));
        tail.replace('\r', ' ');
        const bool isApi = rng.bounded(2) == 0;
        const QByteArray request = isApi ? api(verbs[rng.bounded(7)], tail) : mobile(codes[rng.bounded(11)], tail);
        const QByteArray reply = isApi ? requests.ProcessZEZUR(request, nobody) : requests.MobileRequest(request, nobody);
        ASSERT_TRUE(reply.startsWith('\x06')) << request.toHex().toStdString();
        ASSERT_TRUE(reply.endsWith('\r'));
        ASSERT_EQ(reply.count('\r'), 1);
    }
    EXPECT_EQ(line.received(), QStringList{});
}

} // namespace mobile_requests_test
