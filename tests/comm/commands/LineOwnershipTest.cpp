// One command at a time on the line: a command started while another one waits (a timer, a
// menu action, a queued job) fails with the busy text and leaves the running one alone; a
// scan-off caption left from an earlier run is no free line; a queued job that the start
// state finds runs on the line once the step has returned and gets the line; a poll cycle
// under way is let end first when it ends within a few steps; a command wherever it comes
// in the cycle holds the controller's next poll back by one step at most; and the waits
// leave the processor idle.

#include "CommandFixture.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

class LineOwnership : public CommandsOnPty {
protected:
    // Calls start() once, from the outer run's message turn, when moment() first holds
    // after the engine has stepped; what start() arms runs inside that turn's event
    // processing, as a handler would during the outer run's wait.
    void OnMoment(std::function<bool()> moment, std::function<void()> start)
    {
        cmds.Hooks.ProcessMessages = [this, moment, start, fired = false]() mutable {
            engine.CommTimerTimer();
            if (!fired && moment()) {
                fired = true;
                start();
            }
            PumpFor(2);
        };
    }
    bool nested(const QString &tag)
    {
        ++nestedCalls;
        TReaderTarget t;
        t.FromReader = tag;
        return cmds.Send_Command(13, t);
    }
    int nestedCalls = 0;
};

} // namespace

TEST_F(LineOwnership, CommandStartedDuringAnotherFailsBusyAndTheRunningOneReachesAllItsReaders)
{
    Add("R1", 1);
    Add("R2", 2);
    Add("R3", 3);
    const auto replyWaitOfR1 = [this] { return engine.State == TLineState::CmdReply && engine.Command.Device.Name == QLatin1String("R1"); };
    const auto betweenR1AndR2 = [this] { return engine.Command.Done && engine.Command.Device.Name == QLatin1String("R1"); };
    struct Case {
        const char *name;
        bool duringReply;
        int source; // 0 a timer, 1 a menu action, 2 the handler itself
    };
    for (const Case &c : {Case{"timer in R1's reply wait", true, 0}, Case{"menu action in R1's reply wait", true, 1},
                          Case{"handler between R1 and R2", false, 2}, Case{"timer between R1 and R2", false, 0}}) {
        SCOPED_TRACE(c.name);
        bus.AllFrames.clear();
        Status.clear();
        Boxes.clear();
        nestedCalls = 0;
        bool nestedResult = true;
        QAction menuItem;
        QObject::connect(&menuItem, &QAction::triggered, [&] { nestedResult = nested("R3"); });
        OnMoment(c.duringReply ? std::function<bool()>(replyWaitOfR1) : std::function<bool()>(betweenR1AndR2), [&] {
            if (c.source == 0) QTimer::singleShot(0, [&] { nestedResult = nested("R3"); });
            else if (c.source == 1) QMetaObject::invokeMethod(&menuItem, &QAction::trigger, Qt::QueuedConnection);
            else nestedResult = nested("R3");
        });
        // The engine still addresses the device the poll cycle last served: each command
        // goes where its own reader's row says (the serial bus).
        engine.Device.Address = QStringLiteral("192168001010");
        ScanningOn = true;
        TReaderTarget range;
        range.FromReader = QStringLiteral("R1");
        range.ToReader = QStringLiteral("R2");
        EXPECT_TRUE(cmds.Send_Command(13, range));
        EXPECT_EQ(nestedCalls, 1);
        EXPECT_FALSE(nestedResult);
        EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR")}));
        EXPECT_TRUE(bus.Controller(3)->ReceivedFrames.isEmpty());
        EXPECT_TRUE(Status.contains(QStringLiteral("PULSE OPEN - R1: SENT.")));
        EXPECT_TRUE(Status.contains(QStringLiteral("PULSE OPEN - R2: SENT.")));
        ASSERT_EQ(Status.filter(QStringLiteral("LINE BUSY: ")).size(), 1);
        // The nested call's own box; the outer run has no failure to report.
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].startsWith(QStringLiteral("LINE BUSY: ")));
        EXPECT_TRUE(ScanningOn);
        EXPECT_EQ(engine.Command.Device.Name, QStringLiteral("R2"));
        EXPECT_FALSE(engine.Command.Device.OnLink());
        EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
    }
    EXPECT_TRUE(logged("<Send_Command>: Line Busy IDLE"));
}

TEST_F(LineOwnership, ScanOffCaptionFromAnEarlierRunIsNoFreeLine)
{
    Add("R1", 1);
    // The caption still reads "Scanning Off", but since then the engine went on polling and
    // nothing steps it during this wait.
    engine.ShowErrorScanMessage(TCommEngine::ScanOffText());
    engine.State = TLineState::OnPoll;
    cmds.Hooks.ProcessMessages = [] { PumpFor(5); };
    cmds.LineWaitSeconds = 1;
    ScanningOn = true;
    EXPECT_FALSE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0}));
    EXPECT_EQ(Status, QStringList{"LINE BUSY: ONPOLL"});
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(engine.Command.Pending);
}

// A command that comes while a poll is out lets the poll's cycle end before it takes the
// line: the batch in the controller's reply is handed on, not dropped with a broken-off
// cycle. A cycle that does not end within a few steps (a controller that does not answer the
// poll) is broken off, and the command goes out all the same.
TEST_F(LineOwnership, ACommandWhileAPollIsOutLetsAHealthyCycleEndAndBreaksOffOneThatDoesNot)
{
    struct Case {
        const char *name;
        bool answersThePoll;
    };
    for (const Case &c : {Case{"answered poll", true}, Case{"unanswered poll", false}}) {
        SCOPED_TRACE(c.name);
        bus.AllFrames.clear();
        TSimController &sim = bus.Controller(1) ? *bus.Controller(1) : Add("R1", 1);
        sim.ReceivedFrames.clear();
        const QByteArray record = TSimController::MakeRecord(QDateTime(QDate(2024, 6, 15), QTime(14, 30)), "100001", '0');
        sim.AddRecord(record);
        // The replies' time-out is far beyond the few steps, however loaded the machine.
        drv.TimeOutReload = 1000;
        if (!c.answersThePoll) {
            // Only the poll goes unanswered.
            sim.Faults.silent = true;
            sim.Faults.remaining = 1;
        }
        engine.UnsavedTrans.clear();
        const qsizetype logBefore = folder.logLines().size();
        IniCfg.SystemStatus.Query = false;
        ScanningOn = true;
        engine.State = TLineState::Start;
        for (int i = 0; i < 20 && engine.State != TLineState::OnPoll; ++i) {
            engine.CommTimerTimer();
            PumpFor(2);
        }
        ASSERT_EQ(engine.State, TLineState::OnPoll);
        EXPECT_TRUE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0})) << Boxes.join('\n').toStdString();
        const QStringList log = folder.logLines().mid(logBefore);
        EXPECT_EQ(sim.ReceivedFrames.last(), Frame(1, "PR"));
        EXPECT_EQ(log.filter(QStringLiteral("Get out of OnPoll.")).isEmpty(), c.answersThePoll) << log.join('\n').toStdString();
        if (c.answersThePoll) {
            ASSERT_EQ(engine.UnsavedTrans.size(), 1);
            EXPECT_EQ(engine.UnsavedTrans[0].record, record);
        } else {
            EXPECT_TRUE(engine.UnsavedTrans.isEmpty());
        }
        EXPECT_TRUE(ScanningOn);
        EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
        sim.Faults = {};
        drv.TimeOutReload = 8;
    }
}

// A command costs the controller at most one engine step without a poll more than the rest
// between two idle cycles, wherever in the cycle it comes: at the cycle's end, after its rest,
// as the cycle starts, while its status query or its poll is out. Counted are the engine's
// steps between two frames of the poll cycle (the status query, the poll); a tick that only
// finds a reply not yet in is no step of the cycle's making and is left out, so the count
// does not depend on how fast this machine passes the bytes.
TEST_F(LineOwnership, ACommandAnywhereInTheCycleKeepsTheNextPollWithinOneStepOfAnIdleRest)
{
    TSimController &sim = Add("R1", 1);
    // The replies' time-out is far beyond the few steps, however loaded the machine.
    drv.TimeOutReload = 1000;
    ScanningOn = true;
    engine.State = TLineState::Start;
    int steps = 0;
    std::vector<int> pollFrames; // the step after which each frame of the poll cycle went out
    const auto tick = [&] {
        const TLineState before = engine.State;
        engine.CommTimerTimer();
        if (engine.State != before) {
            ++steps;
            if (engine.State == TLineState::Query2 || engine.State == TLineState::OnPoll) pollFrames.push_back(steps);
        }
        PumpFor(2);
    };
    cmds.Hooks.ProcessMessages = tick;
    const auto tickUntilFrames = [&](size_t more) {
        const size_t want = pollFrames.size() + more;
        for (int i = 0; i < 500 && pollFrames.size() < want; ++i) tick();
        return pollFrames.size() >= want;
    };
    const auto largestGap = [&](size_t from) {
        int gap = 0;
        for (size_t i = std::max<size_t>(from, 1); i < pollFrames.size(); ++i) gap = std::max(gap, pollFrames[i] - pollFrames[i - 1]);
        return gap;
    };
    // The first cycle detects the controller's kind; the idle rest is measured after it.
    ASSERT_TRUE(tickUntilFrames(4));
    const size_t idleFrom = pollFrames.size();
    ASSERT_TRUE(tickUntilFrames(6));
    const int idleGap = largestGap(idleFrom);
    ASSERT_GT(idleGap, 0);
    // Eight points in a row cover the whole cycle, whatever its length in steps.
    for (int point = 0; point < 8; ++point) {
        SCOPED_TRACE(point);
        for (int i = 0; i < point; ++i) tick();
        const size_t from = pollFrames.size();
        ASSERT_TRUE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0})) << Boxes.join('\n').toStdString();
        EXPECT_EQ(std::count(sim.ReceivedFrames.cbegin(), sim.ReceivedFrames.cend(), Frame(1, "PR")), point + 1);
        EXPECT_TRUE(ScanningOn);
        ASSERT_TRUE(tickUntilFrames(2));
        EXPECT_LE(largestGap(from), idleGap + 1) << "idle " << idleGap;
    }
}

TEST_F(LineOwnership, QueuedJobSeenByTheStartStateRunsOnTheLineAfterItsStepAndGetsTheLine)
{
    TSimController &sim = Add("R1", 1);
    StdEdition = false;
    NetEdition = true;
    StationRole = QStringLiteral("S");
    cmds.Role = TStationRoleKind::Server;
    ScanningOn = false; // nobody is polled after the job
    engine.State = TLineState::Start;
    // The line's queue as the station wires it to the engine.
    TLineJobs line;
    line.LineFree = [this] { return !engine.CommBusy; };
    engine.TickEnded = [&line] { line.Kick(); };
    engine.LineJobs = &line;
    struct Unwire {
        TCommEngine &e;
        ~Unwire()
        {
            e.TickEnded = nullptr;
            e.LineJobs = nullptr;
        }
    } unwire{engine};
    QList<QByteArray> queue{"\x04R1"};
    int runs = 0, runsInsideAStep = 0;
    bool result = false;
    engine.Hooks.Queue_PeekCommand = [&](QByteArray &record) {
        if (queue.isEmpty()) return false;
        record = queue.first();
        return true;
    };
    engine.Hooks.Queue_ExecNext = [&] {
        ++runs;
        if (engine.CommBusy) ++runsInsideAStep;
        // The job's command gets the line; the engine steps during its waits and gives the
        // job, still in the queue, no second time.
        result = cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0});
        queue.removeFirst(); // taken once its result is kept
        return result;
    };
    engine.CommTimerTimer();
    // Only looked at: the step returned without running it, and the engine rests.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(queue.size(), 1);
    EXPECT_TRUE(engine.QueuedJobOnLine);
    EXPECT_EQ(line.Waiting(), 1);
    EXPECT_EQ(engine.State, TLineState::Idle);
    EXPECT_TRUE(sim.ReceivedFrames.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return runs == 1 && !engine.QueuedJobOnLine; }, 10000));
    EXPECT_EQ(runsInsideAStep, 0);
    EXPECT_TRUE(result);
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_FALSE(ScanningOn);
    // Nothing waits any more: later steps give nothing.
    engine.State = TLineState::Start;
    engine.CommTimerTimer();
    PumpFor(20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(line.Waiting(), 0);
}

TEST_F(LineOwnership, WaitsForTheLineAndForAReplyLeaveTheProcessorIdle)
{
    Add("R1", 1).Faults.silent = true;
    // The station as it runs: CommTimer every 50 ms, the waits on the event loop.
    QTimer commTimer;
    commTimer.setInterval(50);
    QObject::connect(&commTimer, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
    // An idle wait turns the event loop once per event that comes or per slice of its own
    // that runs out; a spinning one turns it far more often than both. Counted are every turn
    // of the loop (whoever asks for it), the events it delivered other than the ends of the
    // wait's own slices, and the time that passed: however slowly the machine runs, an idle
    // wait stays within one turn per slice and per event.
    const int slice = cmds.WaitSliceMs;
    ASSERT_GT(slice, 0);
    int turns = 0, events = 0;
    cmds.Hooks.ProcessMessages = nullptr;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++turns; });
    struct EventCount : QObject {
        int &events;
        int slice;
        EventCount(int &e, int s) : events(e), slice(s) {}
        bool eventFilter(QObject *receiver, QEvent *e) override
        {
            const auto *t = qobject_cast<QTimer *>(receiver);
            const bool waitsOwnSlice = e->type() == QEvent::Timer && t && t->isSingleShot() &&
                                       t->timerType() == Qt::PreciseTimer && t->interval() <= slice;
            if (!waitsOwnSlice) ++events;
            return false;
        }
    } eventCount(events, slice);
    QCoreApplication::instance()->installEventFilter(&eventCount);
    QElapsedTimer wall;
    wall.start();

    // Two seconds of a line held by a poll exchange that does not move on.
    cmds.LineWaitSeconds = 2;
    engine.State = TLineState::OnPoll;
    ScanningOn = true;
    EXPECT_FALSE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0}));
    EXPECT_TRUE(Status.contains(QStringLiteral("LINE BUSY: ONPOLL")));

    // Two seconds of a controller that does not answer: two tries of one second.
    commTimer.start();
    engine.State = TLineState::Idle;
    drv.TimeOutReload = 100;
    CommMaxRetry = 2;
    cmds.LineWaitSeconds = 3;
    EXPECT_FALSE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0}));
    commTimer.stop();
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "PR"), Frame(1, "PR")}));

    const qint64 elapsedMs = wall.elapsed();
    QCoreApplication::instance()->removeEventFilter(&eventCount);
    QObject::disconnect(counting);
    // The loop was turned no more often than once per slice that passed and per event that
    // came, plus a few turns to spare.
    const qint64 bound = elapsedMs / slice + 1 + events + 20;
    EXPECT_LE(turns, bound) << turns << " turns in " << elapsedMs << " ms with " << events
                            << " events";
}
