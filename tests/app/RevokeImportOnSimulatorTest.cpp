// Access taken away by an import reaches the simulated controller on the station's own line:
// a holder deleted, moved to "No Acc", suspended, expiring today or not started yet, through the card
// import window opened from the real main window's menu, the scheduled card file import and
// the import table of an outside system. The card must no longer open the door; a holder
// whose name alone changes keeps opening; a suspended one stays off through later sends and
// install-alls until an add line gives it its level back. A removal the controller does not answer waits in
// the card queue and reaches the controller once it answers again.

#include "ServerPeers.h"
#include "KindDb.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "CardControlPlay.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "access/ScheduledImports.h"
#include "app/KamuWinMain.h"
#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "cards/forms/CardHolderDlg.h"
#include "comm/commands/CardSender.h"
#include "cards/forms/ImpCardForm.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "core/Globals.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "comm/commands/StationScrambler.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "access/forms/LevelForms.h"
#include "console/forms/MainMenus.h"
#include "readers/CmdQueue.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QTcpServer>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>

namespace revoke_import_test {

enum class Face { ImportWindow, ScheduledFile, ImportTable };
enum class Change { Delete, Demote, ExpiresToday, StartsTomorrow, Suspend, Rename };

struct ImportCase {
    const char *Name;
    Face Via;
    Change What;
    bool Opens;
};

const ImportCase kImportCases[] = {
    {"WindowDelete", Face::ImportWindow, Change::Delete, false},
    {"WindowDemote", Face::ImportWindow, Change::Demote, false},
    {"WindowExpiresToday", Face::ImportWindow, Change::ExpiresToday, false},
    {"WindowStartsTomorrow", Face::ImportWindow, Change::StartsTomorrow, false},
    {"WindowRename", Face::ImportWindow, Change::Rename, true},
    {"ScheduledDelete", Face::ScheduledFile, Change::Delete, false},
    {"ScheduledDemote", Face::ScheduledFile, Change::Demote, false},
    {"ScheduledExpiresToday", Face::ScheduledFile, Change::ExpiresToday, false},
    {"ScheduledStartsTomorrow", Face::ScheduledFile, Change::StartsTomorrow, false},
    {"ScheduledRename", Face::ScheduledFile, Change::Rename, true},
    {"TableDelete", Face::ImportTable, Change::Delete, false},
    {"TableDemote", Face::ImportTable, Change::Demote, false},
    {"TableExpiresToday", Face::ImportTable, Change::ExpiresToday, false},
    {"TableStartsTomorrow", Face::ImportTable, Change::StartsTomorrow, false},
    {"TableSuspend", Face::ImportTable, Change::Suspend, false},
    {"TableRename", Face::ImportTable, Change::Rename, true},
};

QString ymd(const QDate &d) { return d.toString("yyyyMMdd"); }

using server_peers::connectProved;
using server_peers::exchange;
using server_peers::freePort;

class RevokeImportFixture {
public:
    bool Server = false;

    void Start()
    {
        ASSERT_TRUE(pty.IsOpen());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Server]\r\nCSMode=S\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\nWebControl=1\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        folder.write(Server ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        sim = &bus.AddController(1, "OV5500");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(Server ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        const auto time = [this](const char *hhmm) { return Server ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', :a, :b, :c, :c)",
             {{"a", time("08:00")}, {"b", time("18:00")}, {"c", time("00:00")}});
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
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue("20991231", Server)}});
        form->RegisterUserLogin(QStringLiteral("All"));
        form->StartCommunication();
    }
    void Stop()
    {
        SetModalRunner(nullptr);
        if (form) {
            form->Part<TScheduledImports>()->CardImportTimer.stop();
            form->Part<TScheduledImports>()->SQLCardTimer.stop();
            form->Comm().Stop();
        }
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    QString cell(const QString &sql)
    {
        if (!form->RunSQL(sql, {}, true)) return "<none>";
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    // The reader's tables and the card, through the station's own senders.
    void Grant()
    {
        TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->Commands().Send_Command(8, door));
        ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("Door1")));
        ASSERT_TRUE(sim->Opens("000101")) << sim->Cards().value("000101").toStdString();
    }
    // The holder's line after the change: opcode, level, start and expiry.
    struct Line {
        QString Op, Level, Start, Expiry, Name;
    };
    static Line LineFor(Change what)
    {
        const QDate today = Now().date();
        switch (what) {
        case Change::Delete: return {"D", "Staff", "20240101", "20991231", "Ann"};
        case Change::Demote: return {"A", "No Acc", "20240101", "20991231", "Ann"};
        case Change::ExpiresToday: return {"A", "Staff", "20240101", ymd(today), "Ann"};
        case Change::StartsTomorrow: return {"A", "Staff", ymd(today.addDays(1)), "20991231", "Ann"};
        case Change::Suspend: return {"S", "Staff", "20240101", "20991231", "Ann"};
        case Change::Rename: break;
        }
        return {"A", "Staff", "20240101", "20991231", "Ann B"};
    }
    static QByteArray FileLine(Change what)
    {
        const Line l = LineFor(what);
        return QStringLiteral("%1,S1,000101,%2,Sales,Clerk,,1234,%3,%4,%5\r\n").arg(l.Op, l.Name, l.Level, l.Start, l.Expiry).toUtf8();
    }
    // Through Utilities -> Import Cards of the main window: the file named and Enter pressed.
    void ImportThroughTheWindow(Change what)
    {
        folder.write("revoke.txt", FileLine(what));
        QAction *import = form->findChild<QAction *>("ImportCards1");
        ASSERT_NE(import, nullptr);
        ASSERT_TRUE(import->isEnabled());
        bool shown = false;
        SetModalRunner([&](QDialog &d) {
            auto &f = dynamic_cast<TImpCardForm &>(d);
            shown = true;
            f.Edit1->setText(ExeDir + "revoke.txt");
            Q_EMIT f.Edit1->returnPressed();
            return 0;
        });
        import->trigger();
        SetModalRunner(nullptr);
        ASSERT_TRUE(shown);
        ASSERT_NO_FATAL_FAILURE(CardJobsDone());
    }
    // A card file's jobs go to the controller as work on the line after its import returned:
    // what the controller holds is looked at once they are done.
    void CardJobsDone()
    {
        TLineJobs &line = form->Comm().LineJobs();
        ASSERT_TRUE(PumpUntil([&] { return line.Waiting() == 0 && !line.Running(); }, 60000)) << folder.logLines().join('\n').toStdString();
    }
    // The interface folder's card file, taken by the card import timer.
    void ImportOnSchedule(Change what)
    {
        folder.write("_ImpCard.Txt", FileLine(what));
        IniCfg.Interface.InFolder = ExeDir;
        CardImportInterval = 1;
        form->Part<TScheduledImports>()->StartTimers();
        ASSERT_TRUE(PumpUntil([&] { return !QFile::exists(folder.file("_ImpCard.Txt")); }, 60000))
            << folder.logLines().join('\n').toStdString();
        form->Part<TScheduledImports>()->CardImportTimer.stop();
        CardImportInterval = 0;
        ASSERT_NO_FATAL_FAILURE(CardJobsDone());
    }
    // A row an outside system writes into the import table, taken by the table import's timer.
    void ImportThroughTheTable(Change what)
    {
        const Line l = LineFor(what);
        exec("insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, pin, "
             "access_level, starting_date, expiry_date) values (:o, 'S1', '000101', :n, 'Sales', 'Clerk', '', '1234', :l, :b, :e)",
             {{"o", l.Op}, {"n", l.Name}, {"l", l.Level}, {"b", l.Start}, {"e", l.Expiry}});
        TScheduledImports &imports = *form->Part<TScheduledImports>();
        imports.SQLCardTimer.setInterval(200);
        imports.SQLCardTimer.start();
        ASSERT_TRUE(PumpUntil([&] { return cell("select count(*) from int_card_import") == "0" && imports.CardImportState == 0; }, 60000))
            << folder.logLines().join('\n').toStdString();
        imports.SQLCardTimer.stop();
    }
    void Import(Face via, Change what)
    {
        switch (via) {
        case Face::ImportWindow: ImportThroughTheWindow(what); break;
        case Face::ScheduledFile: ImportOnSchedule(what); break;
        case Face::ImportTable: ImportThroughTheTable(what); break;
        }
    }

    // The settings a case changes beyond those the guard gives back.
    struct MoreGlobals {
        ~MoreGlobals()
        {
            SecondCardOn = false;
            CardImportInterval = 0;
        }
    } moreGlobals;
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
};

class RevokeImportOnSimulator : public ::testing::TestWithParam<std::tuple<DbKind, ImportCase>>, public RevokeImportFixture {
protected:
    void SetUp() override
    {
        Server = std::get<0>(GetParam()) == DbKind::Server;
        if (Server) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override
    {
        Stop();
        serverDb.reset();
    }
    std::unique_ptr<ScratchServerDb> serverDb;
};

TEST_P(RevokeImportOnSimulator, TheControllerKeepsTheCardOnlyWhileTheHolderMayOpen)
{
    const ImportCase &c = std::get<1>(GetParam());
    if (c.Via == Face::ImportTable && !Server) GTEST_SKIP() << "the import table of an outside system is read on the server";
    ASSERT_NO_FATAL_FAILURE(Grant());
    ASSERT_NO_FATAL_FAILURE(Import(c.Via, c.What));
    if (c.What == Change::Delete) EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), "0");
    // What the import took away never waits for the option that carries out its installs.
    EXPECT_FALSE(IniCfg.Options.AutoInsDelImportedCards);
    EXPECT_EQ(sim->Opens("000101"), c.Opens) << Shown.join('|').toStdString() << "\n" << folder.logLines().join('\n').toStdString();
    if (c.What == Change::Suspend) {
        // The holder stays, suspended: neither a send of the card nor the reader's install-all
        // puts it back.
        EXPECT_EQ(cell("select access_level from cards where staff_number='S1'"), "No Acc");
        form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("Door1"));
        EXPECT_FALSE(sim->Opens("000101"));
        ASSERT_TRUE(PlayCardControl(*form, QStringLiteral("Door1"), &TCardCommForm::ReloadAllButton)) << folder.logLines().join('\n').toStdString();
        EXPECT_FALSE(sim->Opens("000101")) << sim->Cards().value("000101").toStdString();
        // A later add line gives the holder its level back, and the card opens once sent.
        ASSERT_NO_FATAL_FAILURE(ImportThroughTheTable(Change::Rename));
        EXPECT_EQ(cell("select access_level from cards where staff_number='S1'"), "Staff");
        ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("Door1")));
        EXPECT_TRUE(sim->Opens("000101"));
    }
}

std::string importCaseName(const ::testing::TestParamInfo<std::tuple<DbKind, ImportCase>> &info)
{
    return std::string(std::get<0>(info.param) == DbKind::Server ? "Server" : "Local") + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RevokeImportOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::ValuesIn(kImportCases)),
                         importCaseName);

// The controller does not answer while the import deletes the holder: the holder is gone
// from the database at once, the failure is shown, and the card queue keeps the removal and
// carries it out once the controller answers again, with nobody sending anything by hand.
class RevokeRetryOnSimulator : public ::testing::TestWithParam<DbKind>, public RevokeImportFixture {
protected:
    void SetUp() override
    {
        Server = GetParam() == DbKind::Server;
        if (Server) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override
    {
        Stop();
        serverDb.reset();
    }
    std::unique_ptr<ScratchServerDb> serverDb;
};

TEST_P(RevokeRetryOnSimulator, AFailedRemovalIsRetriedFromTheQueueUntilTheControllerHasIt)
{
    ASSERT_NO_FATAL_FAILURE(Grant());
    sim->Faults.unplugged = true;
    ASSERT_NO_FATAL_FAILURE(ImportThroughTheWindow(Change::Delete));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), "0");
    // Not removed, and not said to be.
    EXPECT_TRUE(sim->Opens("000101"));
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains("Imported 000101: Deleted; not removed from every controller yet, sent again later.")) << log.toStdString();
    EXPECT_FALSE(log.contains("Imported 000101: Deleted.")) << log.toStdString();
    const QStringList waiting = form->Part<TCmdQueue>()->Jobs('R');
    ASSERT_EQ(waiting.size(), 1) << waiting.join('|').toStdString();
    TSnFJob job;
    ASSERT_TRUE(ParseSnFCardJob(waiting.first(), job));
    EXPECT_EQ(job.Code, "$3");
    EXPECT_EQ(job.Tag, "Door1");
    EXPECT_EQ(job.Card, "000101");
    // The job is stored: it would survive a restart.
    EXPECT_NE(cell("select count(*) from CQueue where C_Type='R'"), "0");

    // The controller answers again: the queue's turn comes between polls.
    sim->Faults.unplugged = false;
    EXPECT_TRUE(PumpUntil([&] { return !sim->Cards().contains("000101"); }, 120000)) << folder.logLines().join('\n').toStdString();
    EXPECT_FALSE(sim->Opens("000101"));
    EXPECT_TRUE(PumpUntil([&] { return form->Part<TCmdQueue>()->GetQCount() == 0 || form->Part<TCmdQueue>()->Jobs('R').isEmpty(); }, 30000));
    EXPECT_TRUE(form->Part<TCmdQueue>()->Jobs('R').isEmpty()) << form->Part<TCmdQueue>()->Jobs('R').join('|').toStdString();
}

// A holder with a second card deleted from the web pages of the main window's own server:
// both cards leave the controller, the second one found before the holder is gone.
TEST_P(RevokeRetryOnSimulator, AWebDeleteTakesEveryCardOfTheHolderOff)
{
    SecondCardOn = true;
    exec("insert into cardext (staff_number, cp_card, cp_access) values ('S1', '000202', 'Staff')");
    ASSERT_NO_FATAL_FAILURE(Grant());
    ASSERT_TRUE(sim->Opens("000202")) << sim->Cards().value("000202").toStdString();
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    web->Sessions().ManageThisUser("OVRA", QString(19, QLatin1Char('Y')));
    const QByteArray token = WebEncrypt(web->Sessions().LinkText("OVRA")).toLatin1();
    // A removal reaches the controllers: the browser's request is served as a job on the line.
    if (!web->IsListening()) ASSERT_TRUE(Service<IWebServerSwitch>()->StartServer());
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, web->ListeningPort());
    browser.write("GET /_[S1]_CX01?" + token + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(PumpUntil([&] {
        reply += browser.readAll();
        return reply.contains("</html>");
    }, 60000)) << reply.toStdString();
    const QString page = QString::fromUtf8(reply);
    EXPECT_FALSE(page.contains("did not reach")) << page.toStdString();
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), "0");
    EXPECT_EQ(cell("select count(*) from cardext where staff_number='S1'"), "0");
    EXPECT_FALSE(sim->Opens("000101"));
    EXPECT_FALSE(sim->Opens("000202")) << sim->Cards().value("000202").toStdString();
    EXPECT_FALSE(sim->Cards().contains("000202"));
}

// A client station deletes a holder (or moves it to "No Acc") in the shared database and
// asks its server to take the card off (or send it again to) every controller. The server's
// controller does not answer then: the server keeps the job in its card queue and carries it
// out once the controller answers again.
TEST_P(RevokeRetryOnSimulator, AClientsRevocationFailingOnTheServerIsRetriedFromItsQueue)
{
    if (!Server) GTEST_SKIP() << "client stations command a networked server";
    ASSERT_NO_FATAL_FAILURE(Grant());
    TStationLinkServer *link = form->Part<TStationLinkServer>();
    ASSERT_NE(link, nullptr);
    IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
    IniCfg.Server.ServerPort = freePort();
    ASSERT_TRUE(link->Listen());
    QTcpSocket client;
    ASSERT_TRUE(connectProved(client, link->Port(), StationLinkKey(form->Db())));
    struct Step {
        const char *Name;
        const char *Sql;
        const char *Code;
        const char *Job;
    };
    for (const Step &step : {Step{"demoted", "update cards set access_level='No Acc' where staff_number='S1'", "AC", "$2"},
                             Step{"deleted", "delete from cards where staff_number='S1'", "DC", "$3"}}) {
        SCOPED_TRACE(step.Name);
        ASSERT_NO_FATAL_FAILURE(Grant());
        exec(QLatin1String(step.Sql));
        sim->Faults.unplugged = true;
        const QByteArray reply = exchange(client, DeviceCommandRequest(QStringLiteral("_*ALL*_"), step.Code, "000101", false), 60000);
        // The client hears that its command failed, not that it was done.
        EXPECT_FALSE(reply.contains("OK")) << reply.toStdString();
        EXPECT_TRUE(sim->Opens("000101"));
        const QStringList waiting = form->Part<TCmdQueue>()->Jobs('R');
        ASSERT_EQ(waiting.size(), 1) << waiting.join('|').toStdString();
        TSnFJob job;
        ASSERT_TRUE(ParseSnFCardJob(waiting.first(), job));
        EXPECT_EQ(job.Code, QLatin1String(step.Job));
        EXPECT_EQ(job.Card, "000101");
        sim->Faults.unplugged = false;
        EXPECT_TRUE(PumpUntil([&] { return !sim->Opens("000101"); }, 120000)) << folder.logLines().join('\n').toStdString();
        EXPECT_TRUE(PumpUntil([&] { return form->Part<TCmdQueue>()->Jobs('R').isEmpty(); }, 60000)) << form->Part<TCmdQueue>()->Jobs('R').join('|').toStdString();
        // Back for the next step: the holder as it was.
        exec("delete from cards where staff_number='S1'");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue("20991231", Server)}});
    }
}

// The server ended in the middle of an import's jobs: a holder imported but not installed
// yet, a holder whose deletion is still to be carried out. Once it starts again, both are
// carried out at the first turn polling gives, without waiting for a new import row.
TEST_P(RevokeRetryOnSimulator, JobsAnImportLeftAtTheLastEndAreCarriedOnAtTheStart)
{
    if (!Server) GTEST_SKIP() << "the scheduled imports run on the networked server";
    ASSERT_NO_FATAL_FAILURE(Grant());
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
         "values ('S2', '000202', 'Bob', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
         {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue("20991231", Server)}});
    exec("insert into cardmgmt values ('000202', 'A', '', '')");
    exec("insert into cardmgmt values ('000101', 'D', '', '')");
    ASSERT_FALSE(sim->Opens("000202"));
    form->Part<TScheduledImports>()->StartTimers();
    // Each job leaves its table before its sends (the database first): the jobs are carried out
    // once both say so.
    const auto said = [&](const QString &line) { return folder.logLines().join('\n').contains(line); };
    EXPECT_TRUE(PumpUntil(
        [&] {
            return cell("select count(*) from cardmgmt") == "0" && said(QStringLiteral("Imported 000101: Deleted")) &&
                   said(QStringLiteral("Imported 000202: Installed."));
        },
        120000))
        << folder.logLines().join('\n').toStdString();
    EXPECT_FALSE(sim->Opens("000101"));
    EXPECT_TRUE(sim->Opens("000202"));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), "0");
    // With the table import off its timer stays off.
    EXPECT_FALSE(form->Part<TScheduledImports>()->SQLCardTimer.isActive());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RevokeRetryOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &info) { return info.param == DbKind::Server ? "Server" : "Local"; });

// Under the settings a new installation has (the settings file does not name [Options]
// StartExpiryEnforce), a card whose expiry date comes stops opening at the change of day and
// a card whose start date comes starts opening, with nobody sending anything: the station's
// clock is moved over midnight and its system timer run as it runs.
class MidnightOnSimulator : public ::testing::TestWithParam<DbKind>, public RevokeImportFixture {
protected:
    static QDate day() { return QDate(2026, 3, 10); }
    void SetUp() override
    {
        Server = GetParam() == DbKind::Server;
        if (Server) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        TestClock::Set(QDateTime(day(), QTime(12, 0)));
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override
    {
        Stop();
        serverDb.reset();
        TestClock::Release();
    }
    std::unique_ptr<ScratchServerDb> serverDb;
};

TEST_P(MidnightOnSimulator, ExpiringCardsLeaveAndStartingCardsArriveAtTheChangeOfDay)
{
    EXPECT_TRUE(IniCfg.Options.StartExpiryEnforce);
    const QString tomorrow = day().addDays(1).toString("yyyyMMdd");
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
         "values ('S2', '000102', 'Bob', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
         {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue(tomorrow, Server)}});
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
         "values ('S3', '000103', 'Cid', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
         {{"b", HolderDateValue(tomorrow, Server)}, {"e", HolderDateValue("20991231", Server)}});
    ASSERT_NO_FATAL_FAILURE(Grant());
    ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000102"), QStringLiteral("Door1")));
    form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000103"), QStringLiteral("Door1"));
    ASSERT_TRUE(sim->Opens("000102"));
    ASSERT_FALSE(sim->Opens("000103"));

    TestClock::Set(QDateTime(day(), QTime(23, 59, 58)));
    TMainTimerWork &work = form->Comm().TimerWork();
    const auto changed = [&] { return !sim->Opens("000102") && sim->Opens("000103"); };
    for (int i = 0; i < 900 && !changed(); ++i) {
        TestClock::Advance(1000);
        work.SystemTimerTimer();
        PumpFor(100);
    }
    EXPECT_EQ(Date(), day().addDays(1)) << "the clock moved past midnight";
    EXPECT_FALSE(sim->Opens("000102")) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(sim->Opens("000103")) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(sim->Opens("000101"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MidnightOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &info) { return info.param == DbKind::Server ? "Server" : "Local"; });

// A reader taken out of a level in the access level window opened from the main window: the
// level's card leaves that controller whatever the operator answers to the question whether
// to send, and however the window is closed (Close, Escape, the window's frame). The answer
// decides only about sending what grants access.
class LevelWindowOnSimulator : public ::testing::TestWithParam<DbKind>, public RevokeImportFixture {
protected:
    void SetUp() override
    {
        Server = GetParam() == DbKind::Server;
        if (Server) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override
    {
        Stop();
        serverDb.reset();
    }
    std::unique_ptr<ScratchServerDb> serverDb;
};

TEST_P(LevelWindowOnSimulator, AReaderTakenOutOfALevelLeavesTheControllerWhateverTheAnswer)
{
    enum class Way { CloseButton, Escape, Frame };
    struct Case {
        const char *Name;
        Way How;
        int Answer; // to "Door Accessibility Changed, Send to Readers ?": 0 Yes, 1 No
    } cases[] = {
        {"No, Close", Way::CloseButton, 1},
        {"No, Escape", Way::Escape, 1},
        {"No, frame", Way::Frame, 1},
        {"Yes, Close", Way::CloseButton, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        exec("delete from acclvl where acc_tag='Staff'");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        // The reader's first slot holds the level's zone again, as the fixture made it.
        exec("update rdrmain set Acc_TZ0='Day', Timer0='Open' where tag_name='Door1'");
        ASSERT_NO_FATAL_FAILURE(Grant());
        QStringList asked;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            asked << r.text;
            return r.text.contains("Send to Readers") ? c.Answer : 0;
        });
        QAction *levels = form->findChild<QAction *>("DoorAccessibility1");
        ASSERT_NE(levels, nullptr);
        bool shown = false;
        SetModalRunner([&](QDialog &d) {
            auto &f = dynamic_cast<TLevelForm &>(d);
            shown = true;
            d.show();
            f.MoveTo("Staff");
            f.Grid->setCurrentCell(0, 0);
            f.RemoveButton->click();
            bool finished = false;
            QObject::connect(&d, &QDialog::finished, [&] { finished = true; });
            switch (c.How) {
            case Way::CloseButton: f.CloseButton->click(); break;
            case Way::Escape: QTest::keyClick(&d, Qt::Key_Escape); break;
            case Way::Frame: d.close(); break;
            }
            // The sends wait for their turn on the line; the window closes once they ran.
            PumpUntil([&] { return finished; }, 120000);
            return d.result();
        });
        levels->trigger();
        SetModalRunner(nullptr);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(asked.contains("Door Accessibility Changed, Send to Readers ?")) << asked.join('|').toStdString();
        EXPECT_EQ(cell("select count(*) from acclvl where acc_tag='Staff'"), "0");
        EXPECT_TRUE(PumpUntil([&] { return !sim->Opens("000101"); }, 60000)) << folder.logLines().join('\n').toStdString();
        EXPECT_FALSE(sim->Cards().contains("000101")) << sim->Cards().value("000101").toStdString();
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
    }
}

// The card holder window of the real main window, with every answer to its questions and
// every way of closing it: what the simulated controller finally holds follows what the
// database says of the holder. A delete declined keeps holder and card; one agreed takes the
// card off, also where the controller does not answer at that moment (from the card queue, once
// it answers again); a delete whose removal failed and that is then declined keeps the holder
// opening. A demotion or an expiry saved takes the card off, with or without the automatic
// download and whether the window is then closed by its button or its frame; one left unsaved
// (the window closed while editing, which cancels the edit) changes nothing. An expired card's box comes after its
// removal, with no progress window in front of it.
class HolderWindowOnSimulator : public ::testing::TestWithParam<DbKind>, public RevokeImportFixture {
protected:
    void SetUp() override
    {
        Server = GetParam() == DbKind::Server;
        if (Server) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override
    {
        Stop();
        serverDb.reset();
    }
    enum class Edit { Delete, Demote, ExpiredYesterday };
    // The window is closed by its Close button or by its frame (the title bar's X). The
    // station's window is not on a screen here, so no key reaches it as the window system
    // would deliver it: Escape and Ctrl+F4 are walked with the editors in the edition walks.
    enum class Way { Button, Frame };
    struct Case {
        const char *Name;
        Edit What;
        bool Unplugged;    // the controller does not answer while the window works
        int Confirm;       // to "Delete this record": 0 Yes, 1 No
        int Anyway;        // to "Failed to delete from reader(s), delete this card anyway ?"
        bool Saved;        // Update pressed before the window is closed
        bool AutoDownload; // the holder preferences' automatic download
        Way Close;
        bool Kept, Opens;  // the holder is still stored; the card finally opens the door
    };

    void autoDownload(bool on)
    {
        exec("delete from cardpref");
        exec(Server ? "insert into cardpref (sort_order, auto_download) values ('Staff #', :a)"
                    : "insert into cardpref (\"Sort Order\", \"Auto Download\") values ('Staff #', :a)",
             {{"a", Server ? QVariant(on ? "Y" : "N") : QVariant(on)}});
    }
    // Types into a field as a person does: the old text selected and replaced key by key.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar ch : text) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &key);
        }
        Q_EMIT edit->editingFinished();
    }
    template <class Dlg>
    void walk(const Case &c)
    {
        QAction *item = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        QPointer<Dlg> dlg = form->findChild<Dlg *>();
        ASSERT_TRUE(dlg);
        ASSERT_TRUE(PumpUntil([&] { return dlg->isVisibleTo(form.get()) && dlg->StaffEdit->text() == "S1"; }, 10000));
        if (c.Unplugged) sim->Faults.unplugged = true;
        switch (c.What) {
        case Edit::Delete:
            QTest::mouseClick(dlg->DelButton, Qt::LeftButton);
            break;
        case Edit::Demote: {
            const int noAccess = dlg->DoorLevelCombo->findText("No Acc");
            ASSERT_GE(noAccess, 0);
            dlg->DoorLevelCombo->setFocus();
            dlg->DoorLevelCombo->setCurrentIndex(noAccess);
            Q_EMIT dlg->DoorLevelCombo->textActivated(dlg->DoorLevelCombo->currentText());
            if (QLineEdit *typed = dlg->DoorLevelCombo->lineEdit()) typeInto(typed, "No Acc");
            typeInto(dlg->NameEdit, "Ann");
            break;
        }
        case Edit::ExpiredYesterday:
            // The day mask takes the digits, day first.
            typeInto(dlg->ExpiryEdit, Now().date().addDays(-1).toString("ddMMyyyy"));
            typeInto(dlg->NameEdit, "Ann");
            break;
        }
        const QString column = c.What == Edit::Demote ? "access_level" : "expiry_date";
        const QString storedBefore = cell("select " + column + " from cards where staff_number='S1'");
        if (c.What != Edit::Delete && c.Saved) {
            QTest::mouseClick(dlg->UpdateButton, Qt::LeftButton);
            EXPECT_TRUE(PumpUntil([&] { return cell("select " + column + " from cards where staff_number='S1'") != storedBefore; }, 120000))
                << Shown.join('|').toStdString();
        }
        // The window's own work ends before it is closed (a removal to a silent controller waits
        // for its answer): its buttons come back.
        ASSERT_TRUE(PumpUntil([&] { return dlg && dlg->CloseButton->isEnabled(); }, 120000)) << Shown.join('|').toStdString();
        auto *frame = qobject_cast<QMdiSubWindow *>(dlg->parentWidget());
        // A first Close or Escape only cancels an edit in progress; the next one closes.
        // A closed window is deleted as the event loop of the running station would delete it.
        const auto gone = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dlg.isNull();
        };
        for (int i = 0; i < 3 && !gone(); ++i) {
            switch (c.Close) {
            case Way::Button: QTest::mouseClick(dlg->CloseButton, Qt::LeftButton); break;
            case Way::Frame: frame ? frame->close() : dlg->close(); break;
            }
            PumpUntil(gone, 3000);
        }
        ASSERT_TRUE(gone()) << "the window closed";
    }
    std::unique_ptr<ScratchServerDb> serverDb;
};

TEST_P(HolderWindowOnSimulator, TheControllerEndsWithWhatTheDatabaseSaysWhateverTheAnswerAndTheClose)
{
    using W = Way;
    const Case cases[] = {
        {"delete declined", Edit::Delete, false, 1, 0, false, false, W::Button, true, true},
        {"delete agreed", Edit::Delete, false, 0, 0, false, false, W::Frame, false, false},
        {"delete agreed, silent controller, deleted anyway", Edit::Delete, true, 0, 0, false, false, W::Button, false, false},
        {"delete agreed, silent controller, kept", Edit::Delete, true, 0, 1, false, false, W::Frame, true, true},
        {"demotion saved", Edit::Demote, false, 0, 0, true, false, W::Button, true, false},
        {"demotion saved, automatic download", Edit::Demote, false, 0, 0, true, true, W::Frame, true, false},
        {"demotion saved, silent controller", Edit::Demote, true, 0, 0, true, false, W::Frame, true, false},
        {"demotion unsaved, Close", Edit::Demote, false, 0, 0, false, false, W::Button, true, true},
        {"demotion unsaved, frame", Edit::Demote, false, 0, 0, false, true, W::Frame, true, true},
        {"expiry saved, automatic download", Edit::ExpiredYesterday, false, 0, 0, true, true, W::Button, true, false},
        {"expiry saved", Edit::ExpiredYesterday, false, 0, 0, true, false, W::Frame, true, false},
        {"expiry saved, silent controller", Edit::ExpiredYesterday, true, 0, 0, true, true, W::Button, true, false},
        {"expiry unsaved", Edit::ExpiredYesterday, false, 0, 0, false, true, W::Frame, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        sim->Faults.unplugged = false;
        exec("delete from cards");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue("20991231", Server)}});
        autoDownload(c.AutoDownload);
        ASSERT_NO_FATAL_FAILURE(Grant());
        QStringList asked;
        bool expiredBoxWhileOpen = false, expiredBoxBehindProgress = false;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            asked << r.text;
            if (r.text.startsWith("Delete this record")) return c.Confirm;
            if (r.text.startsWith("Failed to delete from reader(s)")) return c.Anyway;
            if (r.text == "Card Expired !") {
                expiredBoxWhileOpen = sim->Opens("000101");
                expiredBoxBehindProgress = form->Commands().Cards().Progress.Visible;
            }
            return 0;
        });
        if (Server) ASSERT_NO_FATAL_FAILURE(walk<TSQL_CardHolderDlg>(c));
        else ASSERT_NO_FATAL_FAILURE(walk<TCardHolderDlg>(c));
        // "Card Expired !" follows once the send's job has ended: the case ends with the line at
        // rest and what its jobs left to tell the operator told.
        TLineJobs &line = form->Comm().LineJobs();
        EXPECT_TRUE(PumpUntil([&] { return !line.Running() && line.Waiting() == 0; }, 60000)) << asked.join('|').toStdString();
        QCoreApplication::sendPostedEvents();
        sim->Faults.unplugged = false;
        EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), c.Kept ? "1" : "0") << asked.join('|').toStdString();
        // Whatever still waits for the controller reaches it now it answers.
        EXPECT_TRUE(PumpUntil([&] { return form->Part<TCmdQueue>()->GetQCount() == 0 && sim->Opens("000101") == c.Opens; }, 120000))
            << asked.join('|').toStdString() << "\n" << sim->Cards().value("000101").toStdString();
        if (!c.Opens && c.What != Edit::Demote) EXPECT_FALSE(sim->Cards().contains("000101"));
        // Where the controller answers, the box comes after the card left it.
        if (!c.Unplugged) EXPECT_FALSE(expiredBoxWhileOpen);
        EXPECT_FALSE(expiredBoxBehindProgress);
        if (c.What == Edit::Delete) EXPECT_EQ(asked.filter("Failed to delete").isEmpty(), !c.Unplugged) << asked.join('|').toStdString();
    }
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
}

// The card holder window open on a polling station: the door's records are taken and stored
// meanwhile, and a demotion saved by keyboard or by mouse goes to the controller as a job on
// the line between two polls. Closed, it leaves polling as it was.
TEST_P(HolderWindowOnSimulator, WhileItIsOpenTheDoorIsPolledAndItsSaveReachesTheController)
{
    const QString stored = Server ? QStringLiteral("select count(*) from trans where card_no='%1'")
                                  : QStringLiteral("select count(*) from \"Trans\" where \"Card No\"='%1'");
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "mouse");
        exec("delete from cards");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", Server)}, {"e", HolderDateValue("20991231", Server)}});
        autoDownload(false);
        ASSERT_NO_FATAL_FAILURE(Grant());
        ScanningOn = true;
        QAction *item = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        QPointer<QWidget> window;
        QLineEdit *name = nullptr;
        QComboBox *level = nullptr;
        QPushButton *update = nullptr, *close = nullptr;
        const auto take = [&](auto *dlg) {
            window = dlg;
            name = dlg->NameEdit;
            level = dlg->DoorLevelCombo;
            update = dlg->UpdateButton;
            close = dlg->CloseButton;
        };
        if (Server) take(form->findChild<TSQL_CardHolderDlg *>());
        else take(form->findChild<TCardHolderDlg *>());
        ASSERT_TRUE(window);
        ASSERT_TRUE(PumpUntil([&] { return window->isVisibleTo(form.get()); }, 10000));
        EXPECT_TRUE(ScanningOn) << "polling goes on while the window is open";
        // A holder passes the door while the window is open: the record is stored.
        const QByteArray passer = byKeyboard ? "424201" : "424202";
        sim->AddRecord(TSimController::MakeRecord(Now(), passer, '0'));
        EXPECT_TRUE(PumpUntil([&] { return cell(stored.arg(QLatin1String(passer))) == "1"; }, 30000)) << folder.logLines().join('\n').toStdString();
        // The holder demoted and saved.
        const int noAccess = level->findText("No Acc");
        ASSERT_GE(noAccess, 0);
        level->setFocus();
        level->setCurrentIndex(noAccess);
        Q_EMIT level->textActivated(level->currentText());
        if (QLineEdit *typed = level->lineEdit()) typeInto(typed, "No Acc");
        typeInto(name, "Ann");
        if (byKeyboard) {
            update->setFocus();
            QTest::keyClick(update, Qt::Key_Space);
        } else {
            QTest::mouseClick(update, Qt::LeftButton);
        }
        EXPECT_TRUE(PumpUntil([&] { return !sim->Opens("000101"); }, 60000)) << Shown.join('|').toStdString();
        EXPECT_EQ(cell("select access_level from cards where staff_number='S1'"), "No Acc");
        // Polling is back once the save's job has ended.
        EXPECT_TRUE(PumpUntil([&] { return ScanningOn && !form->Comm().LineJobs().Running(); }, 60000));
        ASSERT_TRUE(PumpUntil([&] { return window && close->isEnabled(); }, 60000));
        for (int i = 0; i < 3 && window; ++i) {
            QTest::mouseClick(close, Qt::LeftButton);
            PumpUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return window.isNull();
            }, 3000);
        }
        ASSERT_TRUE(window.isNull());
        EXPECT_TRUE(ScanningOn) << "polling is as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HolderWindowOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &info) { return info.param == DbKind::Server ? "Server" : "Local"; });

INSTANTIATE_TEST_SUITE_P(Kinds, LevelWindowOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &info) { return info.param == DbKind::Server ? "Server" : "Local"; });

} // namespace revoke_import_test
