// The action queue's entries counted down by the system timer and executed by the action
// timer: condition actions, output-off entries and their second try, alerts.
#include "StationDbTest.h"

#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransFanOut.h"
#include "comm/wire/PollState.h"
#include "comm/wire/WireProtocol.h"

#include <stdexcept>

namespace {

class ActionExecutorTest : public StationDbTest {
protected:
    void SetUp() override
    {
        StationDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        drv.TmpPath = folder.path();
        engine.State = TLineState::Start;
        work = std::make_unique<TMainTimerWork>(engine);
        points = std::make_unique<TAlarmPoints>(db, ioPtr);
        exec = std::make_unique<TActionExecutor>(*work, db, *points);
        work->Hooks.ExecuteActions = [this] { exec->ExecuteActions(); };
        exec->Hooks.sendCommand = [this](const QString &target, int no, const QString &data) {
            sent << QStringLiteral("%1 %2 %3").arg(target).arg(no).arg(data).trimmed();
            // The command runs with scanning paused and the line's abort flag set.
            EXPECT_FALSE(ScanningOn);
            EXPECT_TRUE(drv.AbortFlag);
            popupsDuringSend = SendErrorPopups;
            return commandsSucceed;
        };
        exec->Hooks.sendEMail = [this](const QString &to, const QString &subject, const QString &body) {
            mails << to + QLatin1Char('|') + subject + QLatin1Char('|') + body;
            return true;
        };
        exec->Hooks.sendSMS = [this](const QString &no, const QString &title, const QString &text) {
            mails << QStringLiteral("sms ") + no + QLatin1Char('|') + title + QLatin1Char('|') + text;
            return true;
        };
        run(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type) values ('DOOR1', '1', 'OV4500')"));
        run(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, Spare1) values ('OUT1', 'DOOR1', '1', '5'), "
                           "('OUT2', 'DOOR1', '2', '')"));
        run(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, State) values ('IN1', 'DOOR1', '1', 'ALARM')"));
        run(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('PLAN1', 'IN1', 'Sensor', 'ALARM')"));
        ScanningOn = true;
    }
    void TearDown() override
    {
        exec.reset();
        points.reset();
        work.reset();
        SendErrorPopups = true;
    }
    void Second()
    {
        TestClock::Advance(1000);
        work->SystemTimerTimer();
    }
    // One 100 ms tick of the action timer.
    void Tick()
    {
        TestClock::Advance(100);
        work->ActionTimer();
    }

    TWireProtocol drv;
    TCommEngine engine{drv};
    std::unique_ptr<TMainTimerWork> work;
    TIORunList io;
    TIORunList *ioPtr = &io;
    std::unique_ptr<TAlarmPoints> points;
    std::unique_ptr<TActionExecutor> exec;
    QStringList sent, mails;
    bool commandsSucceed = true;
    bool popupsDuringSend = true;
};

TEST_P(ActionExecutorTest, QueuedActionRunsTenSecondsLaterWithinOneTick)
{
    run(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"));
    ActionQueue << QStringLiteral(" 10C01");
    for (int s = 1; s <= 9; ++s) {
        Second();
        for (int t = 0; t < 10; ++t) Tick();
        ASSERT_TRUE(sent.isEmpty()) << "after " << s << " s: " << ActionQueue.join(QLatin1Char(';')).toStdString();
    }
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  1C01")});
    Second();
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  0C01")});
    Tick();
    EXPECT_EQ(sent, QStringList{QStringLiteral("DOOR1 13")});
    EXPECT_TRUE(ActionQueue.isEmpty());
    // The walk gives the line back as it found it.
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    EXPECT_FALSE(work->ActionBusy);
}

// A tick with nothing due leaves polling as it is, on or paused, and ends with the line's
// abort flag cleared, as every walk does.
TEST_P(ActionExecutorTest, TickWithNothingDueLeavesPollingAlone)
{
    const QStringList queues[] = {{}, {QStringLiteral("  3C01")}};
    for (const QStringList &queue : queues)
        for (const bool scanning : {true, false}) {
            ActionQueue = queue;
            ScanningOn = scanning;
            drv.SetAbortFlag(true);
            Tick();
            EXPECT_EQ(ScanningOn, scanning) << queue.join(QLatin1Char(';')).toStdString();
            EXPECT_FALSE(drv.AbortFlag) << queue.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(ActionQueue, queue);
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_FALSE(work->ActionBusy);
        }
    ActionQueue.clear();
}

TEST_P(ActionExecutorTest, FailedOutputOffIsTriedOnceMoreFiveSecondsLater)
{
    exec->PutOffCondition(QStringLiteral("OUT1"));
    exec->PutOffCondition(QStringLiteral("OUT2")); // no delay set: no entry
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  5_OF8_OUT1")});
    ActionQueue = QStringList{QStringLiteral("  0_OF8_DOOR1")};
    commandsSucceed = false;
    Tick();
    EXPECT_EQ(sent, QStringList{QStringLiteral("OUT1 31")});
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("005_O28_DOOR1")});
    for (int s = 1; s <= 4; ++s) {
        Second();
        Tick();
    }
    EXPECT_EQ(sent.size(), 1);
    Second();
    Tick();
    // The second try's result is not looked at: the entry goes either way.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("OUT1 31"), QStringLiteral("OUT1 31")}));
    EXPECT_TRUE(ActionQueue.isEmpty());
}

// Each tick takes one due entry, the first in the queue, and goes back to the event loop;
// the next tick goes on with the next. Polling is given back as it was found after every
// turn, so nothing is held between two entries.
TEST_P(ActionExecutorTest, DueEntriesRunInQueueOrderOneATickAndOthersWait)
{
    run(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '9', ''), ('C02', 'DOOR1', '$', '')"));
    for (const bool scanning : {true, false}) {
        SCOPED_TRACE(scanning ? "polling on" : "polling paused");
        sent.clear();
        ScanningOn = scanning;
        ActionQueue = QStringList{QStringLiteral("  0C01"), QStringLiteral("  3C02"), QStringLiteral("  0C02"), QStringLiteral("  0C01")};
        const QStringList expected{QStringLiteral("OUT2 30"), QStringLiteral("DOOR1 41"), QStringLiteral("OUT2 30")};
        for (int turn = 1; turn <= 3; ++turn) {
            Tick();
            EXPECT_EQ(sent, expected.mid(0, turn)) << "turn " << turn;
            EXPECT_EQ(ScanningOn, scanning) << "turn " << turn;
            EXPECT_FALSE(drv.AbortFlag) << "turn " << turn;
            EXPECT_FALSE(work->ActionBusy);
        }
        EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  3C02")});
        Tick();
        EXPECT_EQ(sent, expected) << "each entry runs once";
    }
    ActionQueue.clear();
}

// An action that throws on its way to the line ends its turn with polling given back and
// the abort flag cleared; the entry is gone, not tried again on every tick, and the next
// turn goes on with the next entry.
TEST_P(ActionExecutorTest, AnEntryThatThrowsRunsOnceAndGivesPollingBack)
{
    int given = 0;
    exec->Hooks.onLine = [&](const QString &, std::function<bool()> job, std::function<void(bool)> done) {
        if (++given == 1) throw std::runtime_error("line queue gone");
        done(job());
    };
    ActionQueue = QStringList{QStringLiteral("  0_OF8_DOOR1"), QStringLiteral("  0_OF8_DOOR1")};
    Tick();
    EXPECT_EQ(given, 1);
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  0_OF8_DOOR1")});
    Tick();
    EXPECT_EQ(given, 2);
    EXPECT_EQ(sent, QStringList{QStringLiteral("OUT1 31")});
    EXPECT_TRUE(ActionQueue.isEmpty());
    Tick();
    EXPECT_EQ(given, 2);
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
}

TEST_P(ActionExecutorTest, ActionsOfTheTable)
{
    struct Case {
        const char *device;
        char code;
        const char *point;
        const char *sent; // empty: nothing sent
        bool result;
    } cases[] = {
        {"DOOR1       000555", '#', "", "DOOR1 0 000555", true},
        {"DOOR1", '0', "", "DOOR1 13", true},
        {"DOOR1", '9', "", "OUT2 30", true},
        {"DOOR1", 'd', "", "", false}, // output 4 does not exist: nothing to send
        {"DOOR1", 'j', "", "IN1 33", true},
        {"DOOR1", 'R', "", "", false}, // no camera system
        {"DOOR1", 'z', "", "", false},
    };
    for (const Case &c : cases) {
        sent.clear();
        EXPECT_EQ(exec->GoOnAction(QLatin1String(c.device), QLatin1Char(c.code), {}, {}, QLatin1String(c.point)), c.result) << c.code;
        EXPECT_EQ(sent, *c.sent ? QStringList{QLatin1String(c.sent)} : QStringList{}) << c.code;
        EXPECT_TRUE(ScanningOn);
    }
    // With extended I/O the output of "7" is named in the rule's point text.
    IniCfg.Options.ExtendedIO = true;
    sent.clear();
    exec->GoOnAction(QStringLiteral("DOOR1"), QLatin1Char('7'), {}, {}, QStringLiteral("Siren (OUT9) zone"));
    EXPECT_EQ(sent, QStringList{QStringLiteral("OUT9 30")});
}

TEST_P(ActionExecutorTest, DoorFlagIsWrittenAndItsSendShowsNoMessageBox)
{
    ASSERT_TRUE(exec->GoOnAction(QStringLiteral("DOOR1"), QLatin1Char('1')));
    EXPECT_EQ(sent, QStringList{QStringLiteral("DOOR1 14")});
    EXPECT_FALSE(popupsDuringSend);
    EXPECT_TRUE(SendErrorPopups);
    const QString col = server() ? QStringLiteral("permanent_lock_release") : QStringLiteral("\"Permanent Lock Release\"");
    const QStringList v = rows(QStringLiteral("select ") + col + QStringLiteral(" from rdrmain where tag_name='DOOR1'"));
    EXPECT_EQ(v, QStringList{server() ? QStringLiteral("Y") : QStringLiteral("1")});
}

TEST_P(ActionExecutorTest, DisarmAcknowledgesTheSensorFirstWhenAsked)
{
    IniCfg.Options.SkipAlarmACK = true;
    ASSERT_TRUE(exec->GoOnAction(QStringLiteral("DOOR1"), QLatin1Char('k')));
    EXPECT_EQ(sent, QStringList{QStringLiteral("IN1 34")});
    EXPECT_EQ(rows(QStringLiteral("select state from flrdet where point_tag='IN1'")), QStringList{QStringLiteral("ACK")});
}

TEST_P(ActionExecutorTest, ConditionWithOnlyMailRowsSendsTheAlerts)
{
    IniCfg.Options.CondEmail = true;
    IniCfg.Options.CondSMS = true;
    IniCfg.Email.IMDelay = 0;
    run(QStringLiteral("insert into cond_eml (cd_code, Email_Addr) values ('C05', 'guard@example.org')"));
    run(QStringLiteral("insert into cond_sms (cd_code, telno) values ('C05', '5550100')"));
    ActionQueue << QStringLiteral("  0C05") + QStringLiteral("24013108050012") + QStringLiteral("31/01/2024 08:05 DOOR1 Door Open Alarm");
    Tick();
    const QString subject = server() ? QStringLiteral("QuiVas: Alert ! ") : QStringLiteral("Zarv.Win: Alert ! ");
    EXPECT_EQ(mails, (QStringList{QStringLiteral("guard@example.org|") + subject + QStringLiteral("|31/01/2024 08:05 DOOR1 Door Open Alarm"),
                                  QStringLiteral("sms 5550100|Alert ! |31/01/2024 08:05 DOOR1 Door Open Alarm")}));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(ActionQueue.isEmpty());
}

TEST_P(ActionExecutorTest, AutoCorrectEntryInstallsTheCard)
{
    ActionQueue << QStringLiteral("  0_AC1R000555DOOR1       ") << QStringLiteral("  0_AC0R000556DOOR1       ");
    Tick();
    Tick();
    EXPECT_EQ(sent, QStringList{QStringLiteral("DOOR1 0 000555")});
    EXPECT_TRUE(ActionQueue.isEmpty());
}

TEST_P(ActionExecutorTest, TimerStepsInOrderAndADueRestartEndsThem)
{
    QStringList steps;
    bool restart = false;
    work->Hooks.CompanionRequests = [&] { steps << QStringLiteral("companion"); };
    work->Hooks.PendingCardImports = [&] { steps << QStringLiteral("imports"); };
    work->Hooks.AutoRestart = [&] {
        steps << QStringLiteral("restart?");
        return restart;
    };
    run(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"));
    ActionQueue << QStringLiteral("  0C01");
    Tick();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("companion"), QStringLiteral("imports"), QStringLiteral("restart?")}));
    EXPECT_EQ(sent.size(), 1);
    ActionQueue << QStringLiteral("  0C01");
    restart = true;
    Tick();
    EXPECT_EQ(sent.size(), 1);
    // The program is closing: the timer stays busy and does nothing more.
    EXPECT_TRUE(work->ActionBusy);
    steps.clear();
    Tick();
    EXPECT_TRUE(steps.isEmpty());
}

// Given to the line's queue, an action whose line is taken waits its turn: the walk goes on
// and takes the entry off, the command goes out once, when its turn comes, and an output-off
// command that fails in its turn is tried once more five seconds later.
TEST_P(ActionExecutorTest, AnActionWaitingForTheLineRunsOnceInItsTurn)
{
    struct Waiting {
        QString what;
        std::function<bool()> job;
        std::function<void(bool)> done;
    };
    QList<Waiting> line;
    exec->Hooks.onLine = [&](const QString &what, std::function<bool()> job, std::function<void(bool)> done) {
        line << Waiting{what, std::move(job), std::move(done)};
    };
    run(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"));
    ActionQueue = QStringList{QStringLiteral("  0C01"), QStringLiteral("  0_OF8_DOOR1")};
    commandsSucceed = false;
    Tick();
    Tick();
    EXPECT_TRUE(sent.isEmpty()) << "nothing goes out before its turn";
    EXPECT_TRUE(ActionQueue.isEmpty());
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[0].what, QStringLiteral("condition action 0 DOOR1"));
    Tick();
    EXPECT_EQ(line.size(), 2) << "an entry taken off is not given again";
    // Their turns come, in the order they were given.
    for (const Waiting &w : line) w.done(w.job());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("DOOR1 13"), QStringLiteral("OUT1 31")}));
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("005_O28_DOOR1")});
    EXPECT_TRUE(ScanningOn) << "each job gives polling back";
    EXPECT_FALSE(drv.AbortFlag);
    // A job whose line went down is reported failed: the output-off is still tried again.
    line.clear();
    ActionQueue = QStringList{QStringLiteral("  0_OF8_DOOR1")};
    Tick();
    ASSERT_EQ(line.size(), 1);
    line[0].done(false);
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("005_O28_DOOR1")});
    EXPECT_EQ(sent.size(), 2);
    ActionQueue.clear();
}

// While an action waits for its command (the wait lets the timer tick again), the companion
// programs' views and the card imports are still served on those ticks; the action itself
// is not started a second time. The same the other way round.
TEST_P(ActionExecutorTest, AnActionWaitingForItsCommandLeavesTheOtherStepsRunning)
{
    int companion = 0, imports = 0, nestedTicks = 0;
    work->Hooks.CompanionRequests = [&] { ++companion; };
    work->Hooks.PendingCardImports = [&] { ++imports; };
    exec->Hooks.sendCommand = [&](const QString &target, int no, const QString &) {
        sent << QStringLiteral("%1 %2").arg(target).arg(no);
        // Three ticks of the action timer come during the command's wait.
        for (int i = 0; i < 3; ++i, ++nestedTicks) Tick();
        return true;
    };
    run(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"));
    ActionQueue << QStringLiteral("  0C01");
    Tick();
    EXPECT_EQ(nestedTicks, 3);
    EXPECT_EQ(companion, 4);
    EXPECT_EQ(imports, 4);
    // The entry leaves the queue only once done: a nested walk would have sent it again.
    EXPECT_EQ(sent, QStringList{QStringLiteral("DOOR1 13")});
    EXPECT_TRUE(ActionQueue.isEmpty());
    EXPECT_FALSE(work->ActionBusy);

    // A companion request that waits: the actions still run on the ticks meanwhile.
    int depth = 0;
    work->Hooks.CompanionRequests = [&] {
        ++companion;
        if (depth++ == 0) Tick();
        --depth;
    };
    exec->Hooks.sendCommand = [&](const QString &target, int no, const QString &) {
        sent << QStringLiteral("%1 %2").arg(target).arg(no);
        return true;
    };
    ActionQueue << QStringLiteral("  0C01");
    companion = 0;
    Tick();
    EXPECT_EQ(companion, 1) << "the companion step is not run again inside its own wait";
    EXPECT_EQ(sent.size(), 2);
    EXPECT_FALSE(work->ActionBusy);
}

// A controller's camera event: its frames are fetched by device commands, a job on the line
// in its turn. While another job holds the line they wait, polling is left as that job holds
// it and the line's abort flag untouched; once the line is free they are fetched once.
TEST_P(ActionExecutorTest, ACameraEventsFramesWaitTheirTurnOnTheLine)
{
    TLineJobs jobs;
    bool taken = true;
    jobs.LineFree = [&taken] { return !taken; };
    exec->Hooks.onLine = [&jobs](const QString &what, std::function<bool()> job, std::function<void(bool)> done) {
        jobs.Submit(what, std::move(job), [done](TLineJobOutcome o) {
            if (done) done(o == TLineJobOutcome::Done);
        });
    };
    QStringList fetched;
    exec->Hooks.retrieveFrames = [&fetched](const QString &device) { fetched << device; };
    IniCfg.CamReader.CCTVCam = false;
    CameraEventSlot = TCameraEvent{};
    CameraEventSlot.pending = true;
    CameraEventSlot.device = QStringLiteral("DOOR1");
    // A command holds the line with polling off.
    ScanningOn = false;
    exec->ExecuteActions();
    PumpFor(100);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_FALSE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    EXPECT_FALSE(CameraEventSlot.pending);
    EXPECT_EQ(jobs.Waiting(), 1);
    taken = false;
    jobs.Kick();
    ASSERT_TRUE(PumpUntil([&fetched] { return !fetched.isEmpty(); }));
    exec->ExecuteActions();
    PumpFor(50);
    EXPECT_EQ(fetched, QStringList{QStringLiteral("DOOR1")});
    CameraEventSlot = TCameraEvent{};
}

INSTANTIATE_TEST_SUITE_P(Kinds, ActionExecutorTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace
