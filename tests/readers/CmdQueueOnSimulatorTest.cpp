// Queue jobs worked off against simulated controllers on both kinds: a removal then an
// install for each reader, a reader marked down costing no frame, the comm engine's start
// step handing its turn to the queue, and a job meeting an operator's command on the line.

#include "../comm/PlainStation.h"
#include "ReaderFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireText.h"
#include "platform/SerialPortNames.h"
#include "readers/CmdQueue.h"

#include <QRegularExpression>
#include <QTimer>
#include <memory>

namespace {

class QueueOnSimulator : public ReaderKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        drv.TmpPath = folder.path();
        // The steps here are about 2 ms apart: a wait of 8 steps was 16 ms, which the
        // simulator's thread overran on a loaded machine, so an answering unit was taken for
        // a silent one. 150 steps give it 300 ms or more.
        drv.TimeOutReload = 150;
        engine.State = TLineState::Start;
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
        cmds.Hooks.ProcessMessages = [this] {
            engine.CommTimerTimer();
            PumpFor(2);
        };
        cmds.Hooks.MessageBox = [](const QString &) {};
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4);
        ASSERT_NO_THROW(drv.Open());
        ScanningOn = false;
        for (auto [tag, unit] : {std::pair{"R1", 1}, {"R2", 2}}) {
            reader(tag, "OV5500", unit, {{"a", yes(true)}});
            ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Day' where Tag_Name=:t", {{"t", tag}}));
            ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}}));
            drv.ScanList().AddDevice(tag, "OV5500", "", unit, 0, "", "", "", "");
            bus.AddController(unit, "OV5500");
        }
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, access_level, pin) values ('S1', '000101', 'Staff', '1234')"));
        queue.Commands = &cmds;
        queue.Wire = &drv;
        queue.Hooks.PutDone = [this](const QString &e) { Entries << e; };
        // One job a turn on the line, as these cases count the turns.
        queue.BurstMs = 0;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        ReaderKindTest::TearDown();
        PlainStation();
    }
    // The card commands a controller received.
    QStringList cardFrames(int unit)
    {
        QStringList out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames)
            for (const char *c : {"DC", "AC"})
                if (f.contains(QByteArray(c) + "000101")) out << c;
        return out;
    }

    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    TCmdQueue queue{db};
    QStringList Entries;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, QueueOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(QueueOnSimulator, InstallJobsRemoveThenInstallAndADownReaderCostsNoFrame)
{
    drv.ScanList().SetDown("R2");
    QString reply;
    ASSERT_TRUE(queue.QCommand("XX", "$2", "000101", reply, "127.0.0.1"));
    queue.Exec_SnF_QCommand();
    queue.Exec_SnF_QCommand();
    EXPECT_EQ(cardFrames(1), (QStringList{"DC", "AC"}));
    EXPECT_TRUE(bus.Controller(2)->ReceivedFrames.isEmpty());
    EXPECT_EQ(Entries, QStringList{"127000000001_S_#CA   1Y> R1 : 000101 installed."});
    EXPECT_EQ(queue.Jobs('R'), QStringList{SnFCardJob("$2", "R2", "000101", "127.0.0.1")});
    EXPECT_TRUE(bus.Controller(1)->Cards().contains("000101"));
}

TEST_P(QueueOnSimulator, EngineStartStepGivesItsTurnToTheQueue)
{
    StdEdition = false;
    NetEdition = true;
    StationRole = "S";
    cmds.Role = TStationRoleKind::Server;
    CmdQueueMode = true;
    ScanningOn = true;
    DebugLevel = 99;
    engine.Hooks.CardQueueJobDue = [this] { return queue.CmdAvail(); };
    engine.Hooks.StartCardQueue = [this] { queue.StartTimer(); };
    QString reply;
    ASSERT_TRUE(queue.QCommand("XX", "$3", "000101", reply, "127.0.0.1"));
    bus.Controller(1)->InstallCard("000101", "01");
    // A removal that finds the line busy goes to the retry ring and comes round again.
    const auto removed = [this] { return Entries.filter(" removed.").size(); };
    const bool done = PumpUntil([&] {
        engine.CommTimerTimer();
        return removed() == 2;
    }, 30000);
    CmdQueueMode = false;
    ASSERT_TRUE(done) << Entries.join('\n').toStdString();
    EXPECT_EQ(Entries.filter(QRegularExpression("_S_#CD   [01]Y> R1 : 000101 removed.$")).size(), 1);
    EXPECT_EQ(Entries.filter(QRegularExpression("_S_#CD   [01]Y> R2 : 000101 removed.$")).size(), 1);
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_FALSE(bus.Controller(1)->Cards().contains("000101"));
    EXPECT_FALSE(cardFrames(2).isEmpty());
    EXPECT_FALSE(cardFrames(2).contains("AC"));
}

TEST_P(QueueOnSimulator, JobWhoseShotFiresDuringAnOperatorsCommandFailsBusyAndComesRoundAfterIt)
{
    QString reply;
    ASSERT_TRUE(queue.QCommand("XX", "$2", "000101", reply, "127.0.0.1"));
    ASSERT_EQ(queue.MainCount(), 2);
    // The queue's shot comes while the operator's pulse open waits for R1's reply.
    bool fired = false;
    cmds.Hooks.ProcessMessages = [&] {
        engine.CommTimerTimer();
        if (!fired && engine.State == TLineState::CmdReply && engine.Command.Device.Name == QLatin1String("R1")) {
            fired = true;
            QTimer::singleShot(0, &queue, [this] { queue.Timer1Timer(); });
        }
        PumpFor(2);
    };
    ScanningOn = true;
    TReaderTarget range;
    range.FromReader = "R1";
    range.ToReader = "R2";
    EXPECT_TRUE(cmds.Send_Command(13, range));
    EXPECT_TRUE(fired);
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{FrameOf(1, "PR"), FrameOf(2, "PR")}));
    EXPECT_EQ(Entries, QStringList{"127000000001_S_#CA   2N> R1 : Install 000101 - error."});
    EXPECT_EQ(queue.RetryCount(), 1);
    EXPECT_TRUE(ScanningOn);
    // With the line free the two jobs run, each reader's once.
    queue.Exec_SnF_QCommand();
    queue.Exec_SnF_QCommand();
    EXPECT_EQ(cardFrames(1), (QStringList{"DC", "AC"}));
    EXPECT_EQ(cardFrames(2), (QStringList{"DC", "AC"}));
    EXPECT_EQ(queue.GetQCount(), 0);
}

// With the queue's jobs given to the line's queue, the shot that comes while the operator's
// pulse open holds the line waits its turn instead of failing busy: once the pulse ended the
// job runs, once, and installs the card; nothing goes to the retry ring.
TEST_P(QueueOnSimulator, JobWhoseShotFiresDuringAnOperatorsCommandWaitsItsTurnOnTheLine)
{
    TLineJobs line;
    line.LineFree = [this] { return !cmds.LineTaken(); };
    engine.LineJobs = &line;
    // The engine outlives this line: it lets it go however the test ends.
    const std::unique_ptr<TCommEngine, void (*)(TCommEngine *)> letGo(&engine, [](TCommEngine *e) { e->LineJobs = nullptr; });
    queue.Line = &line;
    QString reply;
    ASSERT_TRUE(queue.QCommand("XX", "$2", "000101", reply, "127.0.0.1"));
    ASSERT_EQ(queue.MainCount(), 2);
    bool fired = false;
    cmds.Hooks.ProcessMessages = [&] {
        engine.CommTimerTimer();
        if (!fired && engine.State == TLineState::CmdReply && engine.Command.Device.Name == QLatin1String("R1")) {
            fired = true;
            QTimer::singleShot(0, &queue, [this] { queue.Timer1Timer(); });
        }
        PumpFor(2);
    };
    ScanningOn = true;
    TReaderTarget range;
    range.FromReader = "R1";
    range.ToReader = "R2";
    bool pulsed = false;
    EXPECT_TRUE(line.Submit(QStringLiteral("pulse open"), [&] { return pulsed = cmds.Send_Command(13, range); }));
    EXPECT_TRUE(pulsed);
    EXPECT_TRUE(fired);
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{FrameOf(1, "PR"), FrameOf(2, "PR")}));
    EXPECT_TRUE(Entries.isEmpty()) << Entries.join('\n').toStdString();
    EXPECT_TRUE(queue.Executing());
    ASSERT_TRUE(PumpUntil([&] { return Entries.size() == 1 && !queue.Executing() && line.Waiting() == 0; }, 30000))
        << Entries.join('\n').toStdString();
    EXPECT_EQ(Entries.filter(QRegularExpression("_S_#CA   1Y> R1 : 000101 installed.$")).size(), 1) << Entries.join('\n').toStdString();
    EXPECT_EQ(queue.RetryCount(), 0);
    EXPECT_EQ(queue.MainCount(), 1);
    EXPECT_EQ(cardFrames(1), (QStringList{"DC", "AC"}));
    EXPECT_TRUE(cardFrames(2).isEmpty());
    EXPECT_TRUE(ScanningOn);
}

TEST_P(QueueOnSimulator, HundredReaderCommandWithTheQueueBusyReachesEveryReaderOnceAndTheJobRunsAfterIt)
{
    StdEdition = false;
    NetEdition = true;
    StationRole = "S";
    cmds.Role = TStationRoleKind::Server;
    CmdQueueMode = true;
    engine.Hooks.CardQueueJobDue = [this] { return queue.CmdAvail(); };
    engine.Hooks.StartCardQueue = [this] { queue.StartTimer(); };
    // Seven buses of sixteen units behind a bus switcher.
    drv.Communicator_Type = "OV62";
    for (int b = 1; b <= 7; ++b) drv.SetBusRange(16 * b - 15, 16 * b, b);
    bus.BusSwitcher = true;
    // A job for each of R1 and R2 waits in the queue.
    QString reply;
    ASSERT_TRUE(queue.QCommand("XX", "$2", "000101", reply, "127.0.0.1"));
    ASSERT_EQ(queue.MainCount(), 2);
    for (int unit = 3; unit <= 100; ++unit) {
        reader(QStringLiteral("D%1").arg(unit, 3, 10, QLatin1Char('0')), "OV5500", unit);
        bus.AddController(unit, "OV5500");
    }
    const auto pulses = [this](int unit) {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames)
            if (f.contains("PR")) out << f;
        return out;
    };
    TReaderTarget all;
    all.AllReaders = true;
    for (bool oneSilent : {false, true}) {
        SCOPED_TRACE(oneSilent ? "one reader silent" : "all answer");
        for (int unit = 1; unit <= 100; ++unit) bus.Controller(unit)->ReceivedFrames.clear();
        bus.Controller(50)->Faults.silent = oneSilent;
        ScanningOn = true;
        EXPECT_EQ(cmds.Send_Command(13, all), !oneSilent);
        for (int unit = 1; unit <= 100; ++unit) EXPECT_EQ(pulses(unit), QList<QByteArray>{FrameOf(unit, "PR")}) << unit;
        // Polling was off for the whole run: the queue was not given the line meanwhile.
        EXPECT_TRUE(Entries.isEmpty());
        EXPECT_EQ(queue.MainCount(), 2);
        EXPECT_EQ(queue.RetryCount(), 0);
        EXPECT_TRUE(ScanningOn);
    }
    bus.Controller(50)->Faults.silent = false;
    // Polling again: a start step hands the line to the queue (arms its shot), and the
    // shot's job runs with the line free; each job once.
    for (int job = 1; job <= 2; ++job) {
        ASSERT_TRUE(PumpUntil([&] {
            if (!queue.Timer1.isActive()) engine.CommTimerTimer();
            return queue.Timer1.isActive();
        }, 30000));
        ASSERT_TRUE(PumpUntil([&] { return Entries.size() == job && !queue.Executing(); }, 30000))
            << Entries.join('\n').toStdString();
    }
    CmdQueueMode = false;
    EXPECT_EQ(Entries.size(), 2);
    EXPECT_EQ(Entries.filter(QRegularExpression("_S_#CA   [01]Y> R1 : 000101 installed.$")).size(), 1);
    EXPECT_EQ(Entries.filter(QRegularExpression("_S_#CA   [01]Y> R2 : 000101 installed.$")).size(), 1);
    EXPECT_EQ(cardFrames(1), (QStringList{"DC", "AC"}));
    EXPECT_EQ(cardFrames(2), (QStringList{"DC", "AC"}));
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_EQ(queue.RetryCount(), 0);
}
