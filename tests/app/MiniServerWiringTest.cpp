// The mini-server monitor on the main form: made by the start-up's family step, its lines
// opened from MSvr, the station link's hand-offs going to its queues, its Version button.

#include "net/minisrv/plug/MiniServersPlug.h"
#include "MainFormTest.h"
#include "ScratchServerDb.h"
#include "ServerPeers.h"
#include "core/HostInfo.h"
#include "MsvSim.h"
#include "SimTransport.h"
#include "AwaitTask.h"
#include "ShownWindows.h"

#include "console/forms/MainMenus.h"
#include "core/forms/SettingsForms.h"
#include "net/forms/MiniSvrForm.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "core/IniSettings.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "platform/Clock.h"
#include "platform/SerialPortNames.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Mini servers are a networked server's: the form is made as one, on a database of its own.
class MiniServerWiring : public MainFormTest {
protected:
    void BeforeCreate() override
    {
        SKIP_WITHOUT_POSTGRES();
        server_ = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
        folder.write("ZarvPro.ini", server_peers::serverIni({}));
    }
    QStringList Arguments() const override { return {QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}; }
    void TearDown() override
    {
        MainFormTest::TearDown();
        server_.reset();
        SetComPortPath(6, QString());
    }
    // Mini server MS002 on the simulated line, serving reader R1.
    void AddMiniServer()
    {
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(6, pty.SlavePath());
        ASSERT_TRUE(form->RunSQL("insert into MSvr (M_ID, M_IP, M_Port) values ('MS002', '6:9600', '4001')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into MSvrDev (M_ID, DevName) values ('MS002', 'R1')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('R1', 'OV5500', '1', '010000000009')", {}, false));
    }
    TMsvSim sim;
    TSimPty pty{&sim};
    std::unique_ptr<ScratchServerDb> server_;
};

TEST_F(MiniServerWiring, TheWindowTakesTheStationLinksJobs)
{
    ASSERT_NO_FATAL_FAILURE(AddMiniServer());
    ASSERT_TRUE(MakeMiniServers(form->Plug()));
    TMiniSvrForm *w = form->Part<TMiniSvrForm>();
    ASSERT_NE(w, nullptr);
    w->Timer1()->stop(); // the test steps the scheduler itself
    EXPECT_EQ(w->windowTitle(), "MiniServer Monitor");
    EXPECT_EQ(w->Server().ServerCount(), 1);
    EXPECT_EQ(w->Server().Devices().size(), 1);

    ASSERT_NE(form->Part<TStationLinkServer>(), nullptr);
    auto &tell = form->Part<TStationLinkServer>()->Commands().Hooks.TellMSvr;
    ASSERT_TRUE(bool(tell));
    QString reply;
    EXPECT_TRUE(tell("R1", "PR", "", reply, TStationClient{"10.0.0.5", nullptr}));
    ASSERT_TRUE(bool(form->Part<TStationLinkServer>()->Hooks.DB_PutCmd));
    EXPECT_TRUE(form->Part<TStationLinkServer>()->Hooks.DB_PutCmd("R2MS002       R1"));
    QString setting;
    form->Part<TStationLinkServer>()->Hooks.SetMSvr("S1NOSUCH      ABCDEFGHIJKL", [&setting](const QString &result) { setting = result; });
    EXPECT_EQ(setting, "XX");

    auto *version = w->findChild<QPushButton *>();
    ASSERT_NE(version, nullptr);
    version->click();
    const QStringList jobs = w->Server().RingJobs();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_TRUE(jobs[0].startsWith("XCPR")) << jobs[0].toStdString();
    EXPECT_EQ(jobs[1], "XDV1" + QString("127.0.0.1").rightJustified(15, ' ') + QString("MS002").rightJustified(12, ' ') + "0201");
    EXPECT_TRUE(w->Memo()->toPlainText().contains("> Get version"));
}
// A mini server that answers its poll late: the monitor's timer call returns while the
// reply is awaited (its later calls find the tick under way), another timer keeps its turns
// and a browser's page is answered meanwhile; the late reply is then taken, its text stored
// once and acknowledged.
TEST_F(MiniServerWiring, ASlowReplyLeavesTheTimersAndTheWebServed)
{
    ASSERT_NO_FATAL_FAILURE(AddMiniServer());
    ASSERT_TRUE(form->RunSQL("update rdrmain set log_trans=:m, sbar_trans=:m where tag_name='R1'", {{"m", QString(30, '1')}}, false));
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    IniCfg.WebServer.IPPort = 0;
    ASSERT_TRUE(web->WSControl(QLatin1Char('S')));
    ASSERT_TRUE(MakeMiniServers(form->Plug()));
    TMiniSvrForm *w = form->Part<TMiniSvrForm>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Timer1()->isActive());
    TMiniServer &ms = w->Server();
    // The reply comes well after the request and still within the wait.
    ms.Link(1)->ReplyWaitMs = 8000;
    sim.LateReplies = 1;
    sim.LateMs = 3000;
    const QByteArray rec = QDateTime::currentDateTime().toString("ddMMhhmm").toLatin1() + "1234561";
    sim.Transactions << "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL" + rec;

    // While the poll's reply is awaited: the monitor timer's calls that return, another
    // timer's turns, and whether a page came back.
    const auto awaited = [&] { return ms.TickBusy() && !sim.Requests.isEmpty() && sim.Acks == 0; };
    int returnedWhileAwaited = 0, otherTurns = 0;
    QObject::connect(w->Timer1(), &QTimer::timeout, form.get(), [&] {
        if (awaited()) ++returnedWhileAwaited;
    });
    QTimer other;
    other.setInterval(20);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (awaited()) ++otherTurns;
    });
    other.start();
    ASSERT_TRUE(PumpUntil([&] { return awaited(); }, 20000)) << sim.Requests.join(" / ").toStdString();
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, web->ListeningPort());
    browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool pageWhileAwaited = false;
    QObject::connect(&browser, &QTcpSocket::readyRead, [&] { pageWhileAwaited = pageWhileAwaited || (awaited() && browser.peek(12) == "HTTP/1.1 200"); });
    ASSERT_TRUE(PumpUntil([&] { return sim.Acks >= 1; }, 30000)) << folder.logLines().join('\n').toStdString();
    other.stop();
    EXPECT_GT(returnedWhileAwaited, 0) << "the monitor's timer call waited for the reply";
    EXPECT_GT(otherTurns, 0);
    EXPECT_TRUE(pageWhileAwaited);
    EXPECT_EQ(sim.Acks, 1);
    EXPECT_EQ(ms.Link(1)->LateReplies, 0);
    EXPECT_EQ(cell("select count(*) from trans where device_name='R1'"), "1");
}
// The server settings window's Sync tells each mini server the station's address (SYNCB
// without its key) and its readers (SYNCA); a mini server that stays silent is "Failed !".
TEST_F(MiniServerWiring, SettingsSyncSendsTheAddressAndTheReaders)
{
    ASSERT_NO_FATAL_FAILURE(AddMiniServer());
    ASSERT_TRUE(form->RunSQL("insert into MSvrDev (M_ID, DevName) values ('MS002', 'U1')", {}, false));
    form->RegisterUserLogin(QStringLiteral("All"));
    QAction *settings = FindControlAction(form.get(), QStringLiteral("ServerSetting1"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isEnabled());
    // Without a mini server the window offers no Sync.
    bool shownBefore = true, shownAfter = false;
    auto openAndSync = [&](bool &shown, bool click) {
        settings->trigger();
        auto *w = ShownWindow<TQVSvrSettingForm>();
        ASSERT_NE(w, nullptr);
        shown = w->Sync_Btn->isVisibleTo(w);
        if (click) w->Sync_Btn->click();
        w->reject();
    };
    openAndSync(shownBefore, false);
    EXPECT_FALSE(shownBefore);

    ASSERT_TRUE(MakeMiniServers(form->Plug()));
    TMiniSvrForm *w = form->Part<TMiniSvrForm>();
    ASSERT_NE(w, nullptr);
    w->Timer1()->stop();
    sim.Requests.clear();
    openAndSync(shownAfter, true);
    EXPECT_TRUE(shownAfter);
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_EQ(Shown.last(), "Sync !");
    ASSERT_EQ(sim.Requests.size(), 2) << sim.Requests.join(" / ").toStdString();
    const QByteArray address = StationIPAddress(QString()).toLatin1();
    EXPECT_EQ(sim.Requests[0], "SYNCB|       MS002 4001" + address.rightJustified(15, ' ') + "    0");
    // U1 is no reader: only R1 is listed.
    EXPECT_EQ(sim.Requests[1], "SYNCA|1|          R1010000000009  1    OV5500");

    sim.Silent = true;
    openAndSync(shownAfter, true);
    EXPECT_EQ(Shown.last(), "Failed !");
}
// Stations sharing one database make their row keys apart, so another station's row may
// carry the key this station gives a mini server's record in the same second: the record
// is still stored; the same text sent again after its acknowledgement went out is taken as
// a new one (a lost acknowledgement cannot be told from a second badge), stored and logged.
TEST_F(MiniServerWiring, ARecordWhoseKeyAnotherStationsRowHoldsIsStoredOnce)
{
    ASSERT_NO_FATAL_FAILURE(AddMiniServer());
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('R9', 'OV5500', '9', '010000000019')", {}, false));
    // Both readers log every code.
    ASSERT_TRUE(form->RunSQL("update rdrmain set log_trans=:m, sbar_trans=:m where tag_name in ('R1', 'R9')", {{"m", QString(30, '1')}}, false));
    const QDateTime now(QDate::currentDate(), QTime(12, 0, 7, 123));
    TestClock::Set(now);
    const QString rec = now.toString("ddMMhhmm") + "1234561";
    {
        // The other station's saver makes the key this station's makes first, at the same moment.
        TTransSaver other(form->Db(), nullptr);
        const QString key = other.NewRecordKey();
        ASSERT_EQ(other.SaveTrans(9, "R9", rec, false, TransModePoll, key), SaveOutcome::Stored);
    }
    ASSERT_TRUE(MakeMiniServers(form->Plug()));
    TMiniSvrForm *w = form->Part<TMiniSvrForm>();
    ASSERT_NE(w, nullptr);
    w->Timer1()->stop();
    sim.LoseAcks = 1;
    sim.Transactions << "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL" + rec.toLatin1();
    for (int poll = 0; poll < 6 && sim.Acks < 1; ++poll) {
        Finish(w->Server().PollNext());
        PumpUntil([this] { return sim.Acks >= 1; }, 500);
    }
    TestClock::Release();
    EXPECT_EQ(sim.LostAcks, 1);
    EXPECT_EQ(sim.Acks, 1);
    EXPECT_EQ(cell("select count(*) from trans where device_name='R1'"), "2");
    EXPECT_EQ(cell("select count(*) from trans where device_name='R9'"), "1");
}
} // namespace
