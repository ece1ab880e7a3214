// Work on a stack of its own: it runs until its first wait, goes on from whichever event loop
// runs (one that a window or a nested wait runs on top of everything else included) and ends
// there; an exception it has caught stays its own across its waits; ended from outside, its
// waits return at once; a dialog it shows waits for its answer without a loop of its own.

#include "TestSupport.h"

#include "platform/OwnStack.h"
#include "platform/forms/ModalDialog.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <stdexcept>
#include <string>

namespace own_stack_test {

// What the work saw; filled from inside it.
struct Seen {
    int steps = 0;
    bool ended = false;
    int switchesIn = 0, switchesOut = 0;
};

TOwnStack::Calls watch(Seen &seen)
{
    TOwnStack::Calls calls;
    calls.Switched = [&seen](bool in) { ++(in ? seen.switchesIn : seen.switchesOut); };
    calls.Ended = [&seen] { seen.ended = true; };
    return calls;
}

TEST(OwnStack, WorkWithoutAWaitEndsInItsStart)
{
    Seen seen;
    bool inside = false;
    EXPECT_EQ(TOwnStack::Start([&] { inside = TOwnStack::Inside(); }, watch(seen)), nullptr);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(seen.switchesIn, 1);
    EXPECT_EQ(seen.switchesOut, 1);
    EXPECT_FALSE(TOwnStack::Inside());
    EXPECT_EQ(TOwnStack::Alive(), 0);
}

TEST(OwnStack, AWaitOutsideWorkWaitsForNothing)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(TOwnStack::Wait(500, false));
    EXPECT_LT(clock.elapsed(), 400);
}

// The work waits in both ways (for its time alone, and for events) and goes on each time from
// the loop that runs: the test's pump, and a loop run on top of it the way a window runs its
// own until it closes. It ends inside that loop, which is still running.
TEST(OwnStack, WorkGoesOnFromALoopOpenedOverItAndEndsThere)
{
    struct Case {
        const char *name;
        bool wakeOnEvents;
    };
    for (const Case c : {Case{"time", false}, Case{"events", true}}) {
        SCOPED_TRACE(c.name);
        Seen seen;
        bool endedInsideTheLoop = false;
        bool loopRunning = false;
        constexpr int kSteps = 20;
        TOwnStack *work = TOwnStack::Start(
            [&] {
                for (int i = 0; i < kSteps; ++i) {
                    ++seen.steps;
                    EXPECT_TRUE(TOwnStack::Wait(5, c.wakeOnEvents));
                }
                endedInsideTheLoop = loopRunning;
            },
            watch(seen));
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(seen.steps, 1) << "the work runs until its first wait";
        EXPECT_EQ(TOwnStack::Alive(), 1);
        // A loop of its own on top, as a modal window runs, left only once the work ended or
        // a bound passed.
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (seen.ended) loop.quit();
        });
        check.start(1);
        bound.start(10000);
        loopRunning = true;
        loop.exec();
        loopRunning = false;
        EXPECT_TRUE(seen.ended);
        EXPECT_TRUE(endedInsideTheLoop);
        EXPECT_EQ(seen.steps, kSteps);
        EXPECT_EQ(seen.switchesIn, seen.switchesOut);
        EXPECT_EQ(TOwnStack::Alive(), 0);
    }
}

// The work catches an exception and waits inside its handler while the code it interrupted
// handles one of its own: each sees its own exception when it goes on.
TEST(OwnStack, CaughtExceptionsStayWithTheirOwnStack)
{
    Seen seen;
    std::string workSaw, loopSaw;
    bool workWaits = false;
    TOwnStack *work = TOwnStack::Start(
        [&] {
            try {
                throw std::runtime_error("work");
            } catch (const std::exception &) {
                workWaits = true;
                while (workWaits) TOwnStack::Wait(1, true);
                try {
                    throw;
                } catch (const std::exception &again) {
                    workSaw = again.what();
                }
            }
        },
        watch(seen));
    ASSERT_NE(work, nullptr);
    try {
        throw std::logic_error("loop");
    } catch (const std::exception &) {
        // The work goes on (and ends) while this handler is under way.
        workWaits = false;
        EXPECT_TRUE(PumpUntil([&] { return seen.ended; }, 5000));
        try {
            throw;
        } catch (const std::exception &again) {
            loopSaw = again.what();
        }
    }
    EXPECT_EQ(workSaw, "work");
    EXPECT_EQ(loopSaw, "loop");
    EXPECT_EQ(std::uncaught_exceptions(), 0);
}

// Ended from outside: its waits return at once and tell it so, and it ends before the call
// returns. A wait the work makes after that is no wait either.
TEST(OwnStack, WorkRunToItsEndFromOutsideWaitsNoMore)
{
    Seen seen;
    int waitsAfterHurry = 0;
    bool hurried = false;
    TOwnStack *work = TOwnStack::Start(
        [&] {
            while (TOwnStack::Wait(60000, false)) ++seen.steps;
            hurried = TOwnStack::Hurried();
            for (int i = 0; i < 3; ++i) waitsAfterHurry += TOwnStack::Wait(60000, true) ? 1 : 0;
        },
        watch(seen));
    ASSERT_NE(work, nullptr);
    QElapsedTimer clock;
    clock.start();
    work->RunToEnd();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(seen.ended);
    EXPECT_TRUE(hurried);
    EXPECT_FALSE(TOwnStack::Hurried());
    EXPECT_EQ(waitsAfterHurry, 0);
    // The wait under way when the end came returned as a wait does; none after it.
    EXPECT_EQ(seen.steps, 1);
    EXPECT_EQ(TOwnStack::Alive(), 0);
}

// A dialog shown by the work is modal and answered as exec would answer it; the work waits
// for it as for an event, so other work goes on meanwhile.
TEST(OwnStack, ADialogShownByWorkWaitsForItsAnswerWithoutALoopOfItsOwn)
{
    struct Case {
        const char *name;
        bool accept;
    };
    for (const Case c : {Case{"accepted", true}, Case{"rejected", false}}) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        int answer = -1;
        bool wasModal = false;
        Seen seen, other;
        TOwnStack *asking = TOwnStack::Start(
            [&] {
                answer = ExecDialog(dialog);
            },
            watch(seen));
        ASSERT_NE(asking, nullptr);
        EXPECT_TRUE(dialog.isVisible());
        wasModal = dialog.isModal() || dialog.windowModality() != Qt::NonModal;
        // Other work runs to its end while the dialog waits.
        TOwnStack *counting = TOwnStack::Start(
            [&] {
                for (int i = 0; i < 5; ++i) TOwnStack::Wait(1, true);
            },
            watch(other));
        ASSERT_NE(counting, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return other.ended; }, 5000));
        EXPECT_FALSE(seen.ended);
        if (c.accept) dialog.accept();
        else dialog.reject();
        EXPECT_TRUE(PumpUntil([&] { return seen.ended; }, 5000));
        EXPECT_TRUE(wasModal);
        EXPECT_EQ(answer, c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
        EXPECT_FALSE(dialog.isVisible());
    }
}

} // namespace own_stack_test
