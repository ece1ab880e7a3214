// Access taken away while the controller does not answer waits in the card queue, and the
// wait survives the station's end: the built program, started as the single station or as
// the networked server or the communication station, is killed (SIGKILL) or stopped (SIGTERM) with the removals pending,
// started again, and once the controller answers again it holds none of the revoked cards.
// The jobs are made by a station in this process on the same database: one holder deleted,
// one moved to "No Acc", one given yesterday as expiry, each sent while the controller's
// line is unplugged.

#include "StationProcess.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "access/AccessLevels.h"
#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "readers/CmdQueue.h"

#include <csignal>

namespace {

enum class Edition { Single, Server, CommStation };
enum class End { Kill, Stop };

struct RestartCase {
    const char *Name;
    Edition Ed;
    End How;
};

const RestartCase kRestartCases[] = {
    {"SingleKilled", Edition::Single, End::Kill},
    {"SingleStopped", Edition::Single, End::Stop},
    {"ServerKilled", Edition::Server, End::Kill},
    {"ServerStopped", Edition::Server, End::Stop},
    {"CommStationKilled", Edition::CommStation, End::Kill},
    {"CommStationStopped", Edition::CommStation, End::Stop},
};

const QString kDeleted = QStringLiteral("000101");
const QString kDemoted = QStringLiteral("000102");
const QString kExpired = QStringLiteral("000103");

class CardQueueRestart : public StationProcessTest, public ::testing::WithParamInterface<RestartCase> {
protected:
    void SetUp() override
    {
        onServer = GetParam().Ed != Edition::Single;
        if (onServer && PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
        ASSERT_TRUE(pty.IsOpen());
        sim = &bus.AddController(1, QStringLiteral("OV5500"));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    }
    void TearDown() override
    {
        StationProcessTest::TearDown();
        MsgBox::SetResponder(nullptr);
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }
    QVariant date(const char *ymd) const { return HolderDateValue(QString::fromLatin1(ymd), onServer); }

    // The settings, the door on the simulated line, a level that opens it all day and three
    // holders, each card installed through the station in this process.
    void Prepare()
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        if (onServer) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            // The communication station drives the controllers the database assigns to it.
            const QByteArray id = GetParam().Ed == Edition::CommStation ? "StationID=CS1\r\n" : "";
            folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=0\r\n" + id);
        } else {
            folder.write("Zarvwin.ini", ini);
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const auto time = [this](const char *hhmm) { return onServer ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', :a, :b, :c, :c)",
             {{"a", time("00:00")}, {"b", time("23:59")}, {"c", time("00:00")}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        QString cols = "Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Auto_LR_TZ, Auto_Pin_TZ",
                vals = "'Door1', '1', 'OV5500', :a, '', 'No Acc', 'No Acc'";
        for (int i = 0; i < 10; ++i) {
            cols += QString(", Acc_TZ%1").arg(i);
            vals += i == 0 ? ", 'Day'" : ", 'No Acc'";
        }
        for (int i = 0; i < 24; ++i) {
            cols += QString(", Timer%1").arg(i);
            vals += i == 0 ? ", 'Open'" : ", 'No Entry'";
        }
        exec("insert into rdrmain (" + cols + ") values (" + vals + ")", {{"a", true}});
        if (GetParam().Ed == Edition::CommStation)
            exec("insert into comm_station (device_name, IPAddr, station_id) values ('Door1', '', 'CS1')");
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        for (const QString &card : {kDeleted, kDemoted, kExpired})
            exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
                 "values (:s, :c, 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
                 {{"s", QStringLiteral("S") + card}, {"c", card}, {"b", date("20240101")}, {"e", date("20991231")}});
        if (onServer) {
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"),
                                   QString::fromLatin1(DefaultOperatorID));
        }
        form->RegisterUserLogin(QStringLiteral("All"));
        form->StartCommunication();
        TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << log();
        ASSERT_TRUE(form->Commands().Send_Command(8, door)) << log();
        for (const QString &card : {kDeleted, kDemoted, kExpired}) {
            ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, card, QStringLiteral("Door1"))) << log();
            ASSERT_TRUE(sim->Opens(card.toLatin1())) << card.toStdString();
        }
    }
    // The three changes, each sent at once while the line is unplugged: each waits in the queue.
    void RevokeWhileUnplugged()
    {
        sim->Faults.unplugged = true;
        exec("delete from cards where card_number=:c", {{"c", kDeleted}});
        EXPECT_FALSE(form->Part<TOneCardSender>()->DeleteSendOneCard(false, kDeleted, QString()));
        exec("update cards set access_level='No Acc' where card_number=:c", {{"c", kDemoted}});
        EXPECT_FALSE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, kDemoted, QString()));
        exec("update cards set expiry_date=:e where card_number=:c",
             {{"c", kExpired}, {"e", date(Now().date().addDays(-1).toString(QStringLiteral("yyyyMMdd")).toLatin1().constData())}});
        EXPECT_FALSE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, kExpired, QString()));
        const QStringList waiting = form->Part<TCmdQueue>()->Jobs('R');
        ASSERT_EQ(waiting.size(), 3) << waiting.join('|').toStdString();
        form->Comm().Stop();
        form.reset();
        for (const QString &card : {kDeleted, kDemoted, kExpired}) EXPECT_TRUE(sim->Opens(card.toLatin1()));
    }
    QStringList programArguments() const
    {
        switch (GetParam().Ed) {
        case Edition::Server: return {QStringLiteral("/ZQP")};
        case Edition::CommStation: return {QStringLiteral("/CST")};
        case Edition::Single: break;
        }
        return {HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))};
    }
    // The program's start is over (its log says so) after the number of starts seen before.
    bool waitForStart(int starts)
    {
        return PumpUntil([&] {
            const QString text = logText();
            return text.count(QLatin1String("KMain.FSH End.")) + text.count(QLatin1String("End of QVS init.")) >= starts;
        }, 90000);
    }
    void endProgram(End how)
    {
        if (how == End::Kill) {
            child.kill();
            ASSERT_TRUE(child.waitForFinished(30000));
            return;
        }
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 90000)) << log();
        EXPECT_EQ(child.exitCode(), 0);
    }
    // The jobs stored in the card queue's table, read through a station in this process.
    QStringList storedJobs()
    {
        form = std::make_unique<TKamuWinMain>();
        if (!form->FormCreate(arguments())) return {QStringLiteral("<no station>")};
        TQuery q(form->Db().Database1.DatabaseName);
        QStringList jobs;
        if (form->Db().RunSQL(q, QStringLiteral("select * from CQueue where C_Type<>'I'"), true))
            for (q.First(); !q.Eof(); q.Next())
                jobs << q.FieldByName(QStringLiteral("C_Type")).AsString().trimmed() + QLatin1Char(':') +
                            HexUnscramble(q.FieldByName(QStringLiteral("C_Data")).AsString().trimmed());
        form.reset();
        return jobs;
    }

    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
};

TEST_P(CardQueueRestart, RevokedCardsLeaveTheControllerAfterTheStationEndsAndStartsAgain)
{
    const RestartCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(RevokeWhileUnplugged());

    // The program starts with the controller still unplugged (its own start may queue the
    // expired card's removal again), and ends with every removal pending.
    StartProgram(programArguments());
    ASSERT_TRUE(waitForStart(1)) << log();
    ASSERT_NO_FATAL_FAILURE(endProgram(c.How));
    for (const QString &card : {kDeleted, kDemoted, kExpired}) EXPECT_TRUE(sim->Opens(card.toLatin1()));

    // Started again; the controller answers again.
    StartProgram(programArguments());
    ASSERT_TRUE(waitForStart(2)) << log();
    sim->Faults.unplugged = false;
    EXPECT_TRUE(PumpUntil([&] {
        return !sim->Opens(kDeleted.toLatin1()) && !sim->Opens(kDemoted.toLatin1()) && !sim->Opens(kExpired.toLatin1());
    }, 180000)) << log();
    EXPECT_FALSE(sim->Cards().contains(kDeleted.toLatin1()));
    // Each job is carried out whole (an install after the removal puts back nothing that
    // may not open) and leaves the queue.
    EXPECT_TRUE(PumpUntil([&] {
        const QString text = logText();
        return text.contains(QLatin1String("CmdQ.Done: $3,Door1,") + kDeleted) && text.contains(QLatin1String("CmdQ.Done: $2,Door1,") + kDemoted) &&
               text.contains(QLatin1String("CmdQ.Done: $2,Door1,") + kExpired);
    }, 120000)) << log();
    for (const QString &card : {kDeleted, kDemoted, kExpired}) EXPECT_FALSE(sim->Opens(card.toLatin1())) << card.toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 90000)) << log();
    EXPECT_EQ(storedJobs(), QStringList()) << log();
}

// A level window that took a door from a level was still open when the station was killed:
// its close, which sends the level's cards there, never came. The next start sends them
// again at that door, and once the controller answers none of them opens it any more.
TEST_P(CardQueueRestart, ALevelsDoorTakenAwayInAWindowTheStationDiedWithLeavesTheController)
{
    const RestartCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // The start's daily pass has given the cards already (it would send them all again).
    exec("update cards set spare2='T'");
    {
        TAccessLevels levels(form->Db(), onServer);
        ASSERT_TRUE(levels.Remove(QStringLiteral("Staff"), QStringLiteral("Door1"), QStringLiteral("Day")));
        // The window and its station end here, before the close.
    }
    form->Comm().Stop();
    form.reset();
    for (const QString &card : {kDeleted, kDemoted, kExpired}) ASSERT_TRUE(sim->Opens(card.toLatin1()));

    sim->Faults.unplugged = true;
    StartProgram(programArguments());
    ASSERT_TRUE(waitForStart(1)) << log();
    // Ended again before the controller answers: the sends wait in the queue meanwhile.
    ASSERT_NO_FATAL_FAILURE(endProgram(c.How));
    for (const QString &card : {kDeleted, kDemoted, kExpired}) EXPECT_TRUE(sim->Opens(card.toLatin1()));
    StartProgram(programArguments());
    ASSERT_TRUE(waitForStart(2)) << log();
    sim->Faults.unplugged = false;
    EXPECT_TRUE(PumpUntil([&] {
        return !sim->Opens(kDeleted.toLatin1()) && !sim->Opens(kDemoted.toLatin1()) && !sim->Opens(kExpired.toLatin1());
    }, 180000)) << log();
    // Each job is carried out whole and leaves the queue.
    EXPECT_TRUE(PumpUntil([&] {
        const QString text = logText();
        for (const QString &card : {kDeleted, kDemoted, kExpired})
            if (!text.contains(QLatin1String("CmdQ.Done: $2,Door1,") + card)) return false;
        return true;
    }, 120000)) << log();
    for (const QString &card : {kDeleted, kDemoted, kExpired}) EXPECT_FALSE(sim->Opens(card.toLatin1())) << card.toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 90000)) << log();
    EXPECT_EQ(storedJobs(), QStringList()) << log();
}

INSTANTIATE_TEST_SUITE_P(Cases, CardQueueRestart, ::testing::ValuesIn(kRestartCases),
                         [](const ::testing::TestParamInfo<RestartCase> &info) { return std::string(info.param.Name); });

} // namespace
