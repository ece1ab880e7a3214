// The line's job queue: every action that needs the line is taken in the order it came, run
// once, its outcome told to its giver; a job whose line goes down is told so, never lost.
// With the real command layer on a line of simulated controllers: a command that comes while
// another holds the line runs after it instead of being refused, and a networked client
// station's clicks that come while its poll waits for the server are handled outside the
// engine's step and reach the server in order.

#include "CommandFixture.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/StationScrambler.h"
#include "comm/poll/LineJobs.h"
#include "core/StopWaits.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace {

QString outcomeName(TLineJobOutcome o)
{
    switch (o) {
    case TLineJobOutcome::Done: return QStringLiteral("done");
    case TLineJobOutcome::Failed: return QStringLiteral("failed");
    case TLineJobOutcome::LineDown: return QStringLiteral("down");
    }
    return {};
}

// The queue alone, with a line the test takes and frees.
class LineJobsQueue : public ::testing::Test {
protected:
    void SetUp() override { jobs.LineFree = [this] { return !taken; }; }
    // A job that notes its run and says result; its outcome is noted as "name:outcome".
    void give(const QString &name, bool result, bool *ranAtOnce = nullptr)
    {
        const bool now = jobs.Submit(name, [this, name, result] {
            ran << name;
            return result;
        }, [this, name](TLineJobOutcome o) { outcomes << name + QLatin1Char(':') + outcomeName(o); });
        if (ranAtOnce) *ranAtOnce = now;
    }
    bool taken = false;
    TLineJobs jobs;
    QStringList ran, outcomes;
};

TEST_F(LineJobsQueue, AJobOnAFreeLineRunsAtOnceAndItsOutcomeIsTold)
{
    bool now = false;
    give("pulse R1", true, &now);
    EXPECT_TRUE(now);
    give("pulse R2", false, &now);
    EXPECT_TRUE(now);
    EXPECT_EQ(ran, (QStringList{"pulse R1", "pulse R2"}));
    EXPECT_EQ(outcomes, (QStringList{"pulse R1:done", "pulse R2:failed"}));
    EXPECT_EQ(jobs.Waiting(), 0);
}

// Jobs given while the line is taken wait, in the order they came, and each runs once when it
// is free again; one given meanwhile does not overtake them.
TEST_F(LineJobsQueue, JobsWaitingForTheLineRunInOrderOnceEach)
{
    taken = true;
    bool now = true;
    for (const char *name : {"A", "B", "C"}) {
        give(QString::fromLatin1(name), true, &now);
        EXPECT_FALSE(now) << name;
    }
    PumpFor(100);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(jobs.Waiting(), 3);
    taken = false;
    // Given after the line came free but before the waiting ones went: still behind them.
    give("D", true, &now);
    EXPECT_FALSE(now);
    jobs.Kick();
    ASSERT_TRUE(PumpUntil([this] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(outcomes, (QStringList{"A:done", "B:done", "C:done", "D:done"}));
    PumpFor(100);
    EXPECT_EQ(ran.size(), 4);
}

// A job given while another job runs (inside its command's wait) waits for it to end.
TEST_F(LineJobsQueue, AJobGivenWhileOneRunsWaitsForItsEnd)
{
    QStringList order;
    jobs.Submit("long", [&] {
        order << "long starts";
        give("short", true);
        order << (ran.contains("short") ? "short ran inside" : "short waits");
        PumpFor(50); // the command's own wait: events run, the short one must not
        order << "long ends";
        return true;
    });
    ASSERT_TRUE(PumpUntil([this] { return ran.contains("short"); }));
    EXPECT_EQ(order, (QStringList{"long starts", "short waits", "long ends"}));
    EXPECT_EQ(outcomes, QStringList{"short:done"});
}

// A job that keeps the line goes on after its call returned: the events run meanwhile, the
// jobs behind it wait, its outcome is told once when it finishes, and a finish call made again
// or for a job that threw does nothing to the jobs after it.
TEST_F(LineJobsQueue, AJobThatKeepsTheLineHoldsItUntilItFinishes)
{
    std::function<void(bool)> finish;
    bool tick = false;
    QTimer::singleShot(0, [&] { tick = true; });
    jobs.Submit("rests", [&] {
        finish = TLineJobs::KeepLine();
        ran << "rests";
        return true; // not its outcome: that comes with finish
    }, [this](TLineJobOutcome o) { outcomes << "rests:" + outcomeName(o); });
    give("next", true);
    ASSERT_TRUE(PumpUntil([&] { return tick; }));
    PumpFor(100);
    EXPECT_EQ(ran, QStringList{"rests"});
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_TRUE(jobs.Running());
    ASSERT_TRUE(finish);
    finish(false);
    EXPECT_EQ(outcomes, QStringList{"rests:failed"});
    ASSERT_TRUE(PumpUntil([this] { return ran.contains("next"); }));
    EXPECT_EQ(outcomes, (QStringList{"rests:failed", "next:done"}));

    // A late second call, and the call of a job that threw after keeping the line, leave the
    // line to whatever holds it now.
    outcomes.clear();
    std::function<void(bool)> thrown;
    jobs.Submit("throws", [&]() -> bool {
        thrown = TLineJobs::KeepLine();
        throw std::runtime_error("port gone");
    }, [this](TLineJobOutcome o) { outcomes << "throws:" + outcomeName(o); });
    EXPECT_EQ(outcomes, QStringList{"throws:failed"});
    std::function<void(bool)> held;
    jobs.Submit("holds", [&] {
        held = TLineJobs::KeepLine();
        return true;
    });
    give("after", true);
    finish(true);
    thrown(true);
    PumpFor(100);
    EXPECT_FALSE(ran.contains("after"));
    held(true);
    ASSERT_TRUE(PumpUntil([this] { return ran.contains("after"); }));

    // Outside a queue's job the call does nothing.
    TLineJobs::KeepLine()(true);
    EXPECT_FALSE(jobs.Running());
}

// The line goes down with jobs waiting: each giver hears so once, none runs later, and a job
// whose command throws is told failed; the queue goes on with the next.
TEST_F(LineJobsQueue, AJobForALineThatGoesDownIsReportedNotLost)
{
    taken = true;
    give("A", true);
    give("B", true);
    jobs.LineDown();
    EXPECT_EQ(outcomes, (QStringList{"A:down", "B:down"}));
    EXPECT_EQ(jobs.Waiting(), 0);
    taken = false;
    jobs.Kick();
    PumpFor(100);
    EXPECT_TRUE(ran.isEmpty());

    outcomes.clear();
    jobs.Submit("throws", [] () -> bool { throw std::runtime_error("port gone"); },
                [this](TLineJobOutcome o) { outcomes << "throws:" + outcomeName(o); });
    give("after", true);
    EXPECT_EQ(outcomes, (QStringList{"throws:failed", "after:done"}));

    // Jobs still waiting when the queue goes away are told too.
    outcomes.clear();
    taken = true;
    {
        TLineJobs short_lived;
        short_lived.LineFree = [this] { return !taken; };
        short_lived.Submit("left", [] { return true; }, [this](TLineJobOutcome o) { outcomes << "left:" + outcomeName(o); });
    }
    EXPECT_EQ(outcomes, QStringList{"left:down"});
}

// The line goes down while a job holds it. A job resting with the line kept ends failed at
// once, once: its later finish call does nothing and it no longer holds the line; the calls
// waiting for the line to be free (polling given back) run then, before the waiting jobs hear
// they will not run. A job still inside its call ends on its own, and the waiting calls run
// when it returns. The same holds when the queue goes away.
TEST_F(LineJobsQueue, TheLineGoingDownEndsAKeptJobAndRunsTheCallsWaitingForTheLine)
{
    enum class Hold { Kept, InsideItsCall };
    struct Case {
        const char *name;
        Hold hold;
        bool queueGoes; // the queue itself goes away instead of LineDown
        QStringList events; // in the order they happened
    };
    const Case cases[] = {
        {"kept, line down", Hold::Kept, false, {"free", "holder:failed", "waiter:down"}},
        {"kept, queue goes", Hold::Kept, true, {"free", "holder:failed", "waiter:down"}},
        {"inside its call, line down", Hold::InsideItsCall, false, {"waiter:down", "free", "holder:done"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QStringList events;
        auto queue = std::make_unique<TLineJobs>();
        TLineJobs::TKeptLine hold;
        bool downInside = false;
        queue->Submit("holder", [&] {
            if (k.hold == Hold::Kept) {
                hold = TLineJobs::KeepLine();
                return true;
            }
            // The line goes down while the job's command waits for its device.
            QTimer::singleShot(0, [&] {
                downInside = true;
                queue->LineDown();
            });
            queue->Submit("waiter", [&] {
                events << "waiter ran";
                return true;
            }, [&](TLineJobOutcome o) { events << "waiter:" + outcomeName(o); });
            queue->WhenFree([&] { events << "free"; });
            EXPECT_TRUE(PumpUntil([&] { return downInside; }));
            return true;
        }, [&](TLineJobOutcome o) { events << "holder:" + outcomeName(o); });
        if (k.hold == Hold::Kept) {
            ASSERT_TRUE(hold);
            EXPECT_TRUE(hold.Held());
            queue->Submit("waiter", [&] {
                events << "waiter ran";
                return true;
            }, [&](TLineJobOutcome o) { events << "waiter:" + outcomeName(o); });
            queue->WhenFree([&] { events << "free"; });
            PumpFor(50);
            EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
            if (k.queueGoes) queue.reset();
            else queue->LineDown();
            EXPECT_FALSE(hold.Held());
            hold(true); // the rest ends late: nothing more is told
        }
        EXPECT_EQ(events, k.events);
        if (!queue) continue;
        EXPECT_FALSE(queue->Running());
        EXPECT_EQ(queue->Waiting(), 0);
        // The line is free again: a job given now runs at once, and the late finish of the
        // job that was cut short leaves it alone.
        std::function<void(bool)> later;
        bool now = queue->Submit("next", [&] {
            later = TLineJobs::KeepLine();
            return true;
        });
        EXPECT_TRUE(now);
        hold(false);
        EXPECT_TRUE(queue->Running()) << "the new job still keeps the line";
        later(true);
        EXPECT_FALSE(queue->Running());
        PumpFor(50);
        EXPECT_FALSE(events.contains("waiter ran"));
    }
}

// Long work that is itself the job in hand lends the line between two of its sends: the jobs
// waiting run there, in their order, each told its outcome; one that keeps the line for a rest
// is waited for before the work sends again; the calls waiting for a free line still wait for
// the work's end, and the jobs given later wait for their turn as before.
TEST_F(LineJobsQueue, LongWorkLendsTheLineBetweenItsSendsAndGoesOnAfter)
{
    QStringList order;
    std::function<void(bool)> rest;
    bool restEnded = false;
    jobs.Submit("download", [&] {
        order << "card 1";
        give("pulse R1", true);
        jobs.Submit("reset R2", [&] {
            ran << "reset R2";
            rest = TLineJobs::KeepLine();
            // Its device's rest ends from the event loop.
            QTimer::singleShot(30, [&] {
                restEnded = true;
                rest(true);
            });
            return true;
        }, [this](TLineJobOutcome o) { outcomes << "reset R2:" + outcomeName(o); });
        give("pulse R3", false);
        jobs.WhenFree([&] { order << "line free"; });
        EXPECT_TRUE(ran.isEmpty()) << "the jobs wait while the work sends";
        jobs.LetWaitingThrough();
        order << (restEnded ? "card 2 after the rest" : "card 2 during the rest");
        EXPECT_TRUE(jobs.Running() && jobs.InCall()) << "the line is the work's again";
        give("pulse R4", true);
        PumpFor(50);
        order << (ran.contains("pulse R4") ? "pulse R4 ran inside" : "pulse R4 waits");
        return true;
    }, [this](TLineJobOutcome o) { outcomes << "download:" + outcomeName(o); });
    EXPECT_FALSE(jobs.Running());
    EXPECT_EQ(order, (QStringList{"card 1", "card 2 after the rest", "pulse R4 waits", "line free"}));
    ASSERT_TRUE(PumpUntil([this] { return ran.contains("pulse R4"); }));
    EXPECT_EQ(ran, (QStringList{"pulse R1", "reset R2", "pulse R3", "pulse R4"}));
    EXPECT_EQ(outcomes, (QStringList{"pulse R1:done", "reset R2:done", "pulse R3:failed", "download:done", "pulse R4:done"}));
}

// Nothing goes through where the work is not between two sends of its own, nor once the stop
// has begun: the jobs keep waiting, or are told they never ran.
TEST_F(LineJobsQueue, NothingGoesThroughWhileTheLineIsTakenOrAJobRestsOrTheStationStops)
{
    enum class When { LineTaken, JobResting, Stopping };
    const struct {
        const char *name;
        When when;
    } cases[] = {{"line taken", When::LineTaken}, {"a job rests with the line kept", When::JobResting}, {"stopping", When::Stopping}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        ran.clear();
        outcomes.clear();
        TLineJobs::TKeptLine hold;
        if (k.when == When::JobResting) {
            jobs.Submit("rests", [&] {
                hold = TLineJobs::KeepLine();
                return true;
            });
        }
        if (k.when != When::JobResting) taken = true;
        give("pulse", true);
        EXPECT_EQ(jobs.Waiting(), 1);
        if (k.when == When::Stopping) {
            AbortDeviceWaits();
            taken = false;
        }
        jobs.LetWaitingThrough();
        EXPECT_TRUE(ran.isEmpty());
        taken = false;
        if (hold) hold(true);
        if (k.when == When::Stopping) {
            PumpFor(50);
            EXPECT_TRUE(ran.isEmpty());
            EXPECT_EQ(outcomes, QStringList{"pulse:down"});
            ForgetStop();
        } else {
            jobs.Kick();
            ASSERT_TRUE(PumpUntil([this] { return !ran.isEmpty(); }));
            EXPECT_EQ(outcomes, QStringList{"pulse:done"});
        }
    }
}

// The real command layer on a line of simulated controllers, stepped by its timer as the
// station runs it; the queue knows the line as the main window tells it.
class LineJobsOnPty : public CommandsOnPty {
protected:
    void SetUp() override
    {
        CommandsOnPty::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        cmds.Hooks.ProcessMessages = nullptr;
        engine.Hooks.Sleep = nullptr;
        commTimer.setInterval(10);
        QObject::connect(&commTimer, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
        jobs.LineFree = [this] { return !engine.CommBusy && !cmds.LineTaken(); };
        jobs.TurnOwed = [this] { return engine.PollTurnOwed() && commTimer.isActive(); };
        engine.TickEnded = [this] { jobs.Kick(); };
        engine.LineJobs = &jobs;
        auto *layout = new QVBoxLayout(&window);
        for (const char *tag : {"R1", "R2"}) {
            auto *b = new QPushButton(QString::fromLatin1(tag), &window);
            layout->addWidget(b);
            buttons << b;
            // The main window's way: the click gives the command to the line.
            QObject::connect(b, &QPushButton::clicked, [this, tag] {
                clicked << QString::fromLatin1(tag);
                if (engine.CommBusy) clickedInsideStep = true;
                jobs.Submit(QString::fromLatin1(tag), [this, tag] {
                    ran << QString::fromLatin1(tag);
                    const bool ok = cmds.Send_Command(13, TReaderTarget{QString::fromLatin1(tag), "", false, false, 0, 0});
                    results << ok;
                    return ok;
                });
            });
        }
        window.show();
        ASSERT_TRUE(PumpUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        commTimer.stop();
        engine.TickEnded = nullptr;
        engine.LineJobs = nullptr;
        CommandsOnPty::TearDown();
    }
    // A click as the window system delivers it: press and release to the window.
    void click(QPushButton *b)
    {
        const QPointF at = b->mapTo(&window, b->rect().center());
        const QPointF global = window.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &release);
    }
    QList<QByteArray> pulseOpens() const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == "PR") out << f;
        return out;
    }

    TLineJobs jobs;
    QTimer commTimer;
    QWidget window;
    QList<QPushButton *> buttons;
    QStringList clicked, ran;
    QList<bool> results;
    bool clickedInsideStep = false;
};

// The operator's second click comes while the first command holds the line (inside its own
// wait for the controller): it is not refused as busy but runs right after, and both doors
// open once.
TEST_F(LineJobsOnPty, ACommandThatComesWhileAnotherHoldsTheLineRunsAfterIt)
{
    Add("R1", 1);
    Add("R2", 2);
    engine.State = TLineState::Start;
    ScanningOn = true;
    bool secondWhileFirstRan = false;
    cmds.Hooks.ShowUserStatus = [&](const QString &t) {
        Status.append(t);
        // The first pulse open is on the line now: the operator clicks the second door.
        if (t.contains(QStringLiteral("R1")) && clicked.size() == 1) {
            secondWhileFirstRan = cmds.LineTaken();
            click(buttons[1]);
        }
    };
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return !engine.CommBusy; }));
    click(buttons[0]);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, 20000)) << ran.join(',').toStdString();
    EXPECT_TRUE(secondWhileFirstRan);
    EXPECT_EQ(ran, (QStringList{"R1", "R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(pulseOpens(), (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR")}));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    PumpFor(200);
    EXPECT_EQ(pulseOpens().size(), 2);
    EXPECT_EQ(jobs.Waiting(), 0);
    // Polling went on after the commands.
    EXPECT_TRUE(ScanningOn);
}

// The station stops while a pulse open waits for its controller's answer, its frame gone out
// whole: the controller may have carried it out, so the command is told as of unknown outcome,
// no answer from the controller, never as failed; nothing more goes to the bus after the stop.
TEST_F(LineJobsOnPty, ACommandCutByTheStopAfterItsFrameWentOutIsOfUnknownOutcome)
{
    Add("R1", 1);
    engine.State = TLineState::Start;
    ScanningOn = true;
    bus.HeldCommands = {QByteArrayLiteral("PR")};
    qsizetype framesAtStop = -1;
    bus.Holding = [&](const QByteArray &) {
        framesAtStop = bus.AllFrames.size();
        AbortDeviceWaits();
    };
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return !engine.CommBusy; }));
    click(buttons[0]);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 1; }, 20000)) << ran.join(',').toStdString();
    commTimer.stop();
    EXPECT_EQ(results, QList<bool>{false});
    EXPECT_TRUE(cmds.LastRun.OutcomeUnknown());
    EXPECT_EQ(cmds.LastRun.Targets, QStringList{QStringLiteral("R1")});
    EXPECT_TRUE(cmds.LastRun.FromController);
    EXPECT_EQ(pulseOpens(), QList<QByteArray>{Frame(1, "PR")});
    PumpFor(200);
    EXPECT_EQ(bus.AllFrames.size(), framesAtStop) << "nothing goes to the bus once the station stops";
    ForgetStop();
    bus.ReleaseHeld();
    PumpFor(50);
}

// A peer's commands given one after another, each the moment the one before it ended (a
// client station or a browser sending its next command as soon as its answer came, on a
// station whose event loop serves the peer before the engine's timer): the engine has its
// poll cycle after each command before the next one takes the line, so the poll owed between
// two commands goes out, and polling is never starved by a run of commands; also when each
// command's giver holds polling off around its whole run (a client station's command on its
// server), while the engine steps in the run's tail. Every command reaches its controller once.
TEST_F(LineJobsOnPty, CommandsGivenOneAfterAnotherEachLeaveThePollOwedBetweenThem)
{
    TSimController &sim = Add("R1", 1);
    engine.State = TLineState::Start;
    ScanningOn = true;
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return sim.ReceivedFrames.size() >= 2 && !engine.CommBusy; }, 20000));
    for (const bool heldAround : {false, true}) {
        SCOPED_TRACE(heldAround ? "polling held around each run" : "commands alone");
        constexpr int commands = 5;
        int given = 0;
        results.clear();
        std::function<void()> giveNext = [&] {
            ++given;
            jobs.Submit(TLineJobs::TJob{QStringLiteral("pulse R1"),
                                        [&] {
                                            const bool scanning = ScanningOn;
                                            if (heldAround) ScanningOn = false;
                                            const bool ok = cmds.Send_Command(13, TReaderTarget{QStringLiteral("R1"), "", false, false, 0, 0});
                                            // The giver answers its peer while the engine takes steps of its own.
                                            if (heldAround) PumpFor(50);
                                            ScanningOn = scanning;
                                            results << ok;
                                            return ok;
                                        },
                                        [&](TLineJobOutcome) {
                                            if (given < commands) giveNext();
                                        },
                                        true});
        };
        const qsizetype from = sim.ReceivedFrames.size();
        giveNext();
        ASSERT_TRUE(PumpUntil([&] { return results.size() == commands; }, 30000));
        EXPECT_EQ(results, QList<bool>(commands, true));
        // Between two pulse opens the unit was polled.
        QStringList seen;
        int pulses = 0, run = 0, longest = 0;
        for (qsizetype i = from; i < sim.ReceivedFrames.size(); ++i) {
            seen << QString::fromLatin1(sim.ReceivedFrames[i].mid(1, 2));
            if (sim.ReceivedFrames[i] == Frame(1, "PR")) {
                ++pulses;
                longest = qMax(longest, ++run);
            } else {
                run = 0;
            }
        }
        EXPECT_EQ(pulses, commands);
        EXPECT_EQ(longest, 1) << seen.join(' ').toStdString();
        EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
        EXPECT_TRUE(ScanningOn);
    }
}

// A networked client station: each start of its engine sends a poll to the server, and later
// steps take the answer, so the engine never waits inside a step. Clicks that come while a
// poll waits for its answer are handled at once, outside any step, and their commands reach
// the server in order; polling goes on around them.
TEST_F(LineJobsOnPty, AClientStationThatPollsSendsEveryClickedCommandToTheServer)
{
    Add("R1", 1);
    Add("R2", 2);
    StdEdition = false;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 3;
    TClientPoll poll(engine, &db);
    int polls = 0;
    QList<QByteArray> commands;
    // The answers still on their way when the test ends go with this, before the poll.
    QObject pending;
    // The server: it answers a poll after 200 ms and a device command after 50 ms, each on
    // the one link, where both readers see it.
    const auto answer = [&](int ms, const QByteArray &reply) {
        QTimer::singleShot(ms, &pending, [&poll, this, reply] {
            poll.OnReply(reply + '\r');
            cmds.OnStationLinkReply(reply);
        });
    };
    poll.Hooks.LinkConnected = [] { return true; };
    poll.Hooks.LinkSend = [&](const QByteArray &scrambled) {
        const QByteArray request = SP_Decrypt(scrambled);
        if (request.startsWith('\x01')) {
            ++polls;
            answer(200, "\x06" "000000");
        } else if (request.contains("VN")) {
            answer(20, "\x06" "OV5500 V1.0    ");
        }
    };
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray request = SP_Decrypt(scrambled);
        if (!request.startsWith("\x02" "0000")) return; // the scan switches
        commands << request.mid(5, 14);
        answer(50, "\x06" + request.mid(5, 12) + "OK");
    };
    engine.Hooks.ClientPollStart = [&] { return poll.Begin(); };
    engine.Hooks.ClientPollStep = [&] { return poll.Step(); };
    engine.ClientIdleTicks = 0;
    engine.State = TLineState::Start;
    ScanningOn = true;
    engine.Hooks.ShowNormalScanMessage = nullptr;
    bool waitingForPoll = false;
    poll.Hooks.ScanPanel = [&](const QString &) {
        if (!clicked.isEmpty()) return;
        // Both clicks come while this poll waits for its answer.
        QTimer::singleShot(50, &pending, [&] {
            waitingForPoll = engine.State == TLineState::ClientWait;
            click(buttons[0]);
            click(buttons[1]);
        });
    };
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, 30000)) << ran.join(',').toStdString();
    EXPECT_TRUE(waitingForPoll) << "the clicks came while a poll waited for its answer";
    EXPECT_FALSE(clickedInsideStep);
    EXPECT_EQ(ran, (QStringList{"R1", "R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(commands, (QList<QByteArray>{"          R1PR", "          R2PR"}));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    const int before = polls;
    EXPECT_TRUE(PumpUntil([&] { return polls > before + 1; }, 20000));
    EXPECT_EQ(commands.size(), 2);
}


// Long work on the real command layer, as a job on the line: an operator's pulse open clicked
// while it runs, and a holder's card edit given meanwhile, go between two of its sends and
// reach their controllers within it; the work then goes on where it stood, each of its frames
// once, and leaves every controller as it should.
TEST_F(LineJobsOnPty, CommandsGivenDuringLongWorkGoBetweenItsSendsAndTheWorkGoesOn)
{
    struct Case {
        const char *name;
        quint8 code;       // the long work's command to every reader
        QByteArray frame;  // its wire command
        QString startedOn; // the status text that shows it under way
    };
    const Case cases[] = {
        {"card download", 0, "AC", QStringLiteral("Processing 000105")},
        {"door parameters", 14, "SP", QStringLiteral("R2: SENT.")},
    };
    cmds.Jobs = &jobs;
    const int cardCount = 30;
    for (auto [tag, unit] : {std::pair{"R1", 1}, {"R2", 2}, {"R3", 3}}) {
        Add(tag, unit);
        setReader(tag, {{"Acc_TZ0", "Day"}});
        exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}});
    }
    for (int i = 0; i < cardCount; ++i)
        exec("insert into cards (staff_number, card_number, access_level, pin) values (:s, :c, 'Staff', '1111')",
             {{"s", QStringLiteral("S%1").arg(i)}, {"c", QStringLiteral("%1").arg(101 + i, 6, 10, QLatin1Char('0'))}});
    engine.State = TLineState::Start;
    ScanningOn = true;
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return !engine.CommBusy; }));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        bus.AllFrames.clear();
        Status.clear();
        Boxes.clear();
        ran.clear();
        results.clear();
        clicked.clear();
        bool edited = false, workDone = false, workOk = false;
        cmds.Hooks.ShowUserStatus = [&](const QString &t) {
            Status.append(t);
            if (!t.contains(k.startedOn) || !clicked.isEmpty()) return;
            // The operator clicks the door of R2; a holder's card, already installed on R1, is
            // given again (taken off and installed) by its editor.
            click(buttons[1]);
            jobs.Submit("edit 000101", [&] {
                TReaderTarget r1{"R1", "", false, false, 0, 0};
                TSendCommandArgs card{"000101", "000101", false, {}, {}, {}};
                edited = cmds.Send_Command(1, r1, card) && cmds.Send_Command(0, r1, card);
                return edited;
            });
        };
        jobs.Submit(k.name, [&] {
            TReaderTarget all;
            all.AllReaders = true;
            workOk = cmds.Send_Command(k.code, all, TSendCommandArgs{"000101", QStringLiteral("%1").arg(100 + cardCount, 6, 10, QLatin1Char('0')), false, {}, {}, {}});
            workDone = true;
            return workOk;
        });
        ASSERT_TRUE(PumpUntil([&] { return workDone; }, 60000)) << Status.join('|').toStdString();
        EXPECT_TRUE(workOk);
        EXPECT_EQ(results, QList<bool>{true});
        EXPECT_TRUE(edited);
        // The pulse open went out within the work: frames of the work came after it.
        const QList<QByteArray> frames = bus.AllFrames;
        qsizetype pulse = -1, lastOfWork = -1;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (frames[i] == Frame(2, "PR")) pulse = i;
            if (frames[i].mid(1, 2) == k.frame) lastOfWork = i;
        }
        ASSERT_GE(pulse, 0);
        EXPECT_LT(pulse, lastOfWork);
        EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
        EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
        if (k.code == 0) {
            // Each card went to each controller once by the download (R1's edited card twice
            // more, by its edit), and every controller holds every card.
            for (int unit = 1; unit <= 3; ++unit) {
                SCOPED_TRACE(unit);
                const TSimController *c = bus.Controller(unit);
                ASSERT_TRUE(c);
                EXPECT_EQ(c->Cards().size(), cardCount);
                for (int i = 0; i < cardCount; ++i) {
                    const QByteArray card = QByteArray::number(101 + i).rightJustified(6, '0');
                    const char address = Frame(unit, "AC").at(0);
                    int sent = 0;
                    for (const QByteArray &f : frames)
                        if (f.at(0) == address && f.mid(1, 2) == "AC" && f.mid(3, 6) == card) ++sent;
                    EXPECT_EQ(sent, unit == 1 && i == 0 ? 2 : 1) << card.constData();
                    EXPECT_TRUE(c->Cards().contains(card)) << card.constData();
                }
            }
        } else {
            // Each reader got its door parameters once.
            for (int unit = 1; unit <= 3; ++unit) EXPECT_EQ(frames.count(Frame(unit, "SP", bus.Controller(unit)->LastData.value("SP"))), 1) << unit;
        }
        EXPECT_EQ(jobs.Waiting(), 0);
    }
    // Polling went on after the work.
    EXPECT_TRUE(ScanningOn);
}

} // namespace
