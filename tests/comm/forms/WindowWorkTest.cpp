// A window's operations on the line (TWindowWork over TLineJobs): on a stack of their own by
// default, started in the giver's call when the line is free; a loop the operator opens meanwhile
// does not hold them; a close asked while one goes on waits for its end; a window taken down
// meanwhile ends it where it stands; AtOnce keeps an operation on the giver's stack.

#include "TestSupport.h"

#include "comm/forms/WindowLineJob.h"
#include "comm/poll/LineJobs.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/OwnStack.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A dialog whose close waits for its operation, as the station's dialogs do.
class WorkDialog : public QDialog {
public:
    void done(int result) override
    {
        if (!Work.PutOffDone(result)) QDialog::done(result);
    }
    TWindowWork Work{this};
};

// An operation that waits for its device until told (or until the wait is given up, as at the
// stop or when its window is taken down), noting where it stands.
struct DeviceWait {
    bool Answer = false;
    bool Started = false, Ended = false, GaveUp = false, OnOwnStack = false;
    int Polls = 0;
    std::function<void()> Op(QWidget *window = nullptr)
    {
        return [this, window] {
            Started = true;
            OnOwnStack = TOwnStack::Inside();
            // Bounded, so that an operation held on the giver's stack fails the test instead of
            // waiting for ever for an answer given after the call.
            QElapsedTimer bound;
            bound.start();
            while (!Answer && !DeviceWaitsAborted() && bound.elapsed() < 30000) {
                ++Polls;
                WaitForEvents(20);
                // The window is there for the whole operation.
                if (window) (void)window->isVisible();
            }
            GaveUp = !Answer;
            Ended = true;
        };
    }
};

class WindowWork : public ::testing::Test {
protected:
    void SetUp() override { jobs.LineFree = [this] { return !taken; }; }
    bool taken = false;
    TLineJobs jobs;
};

// On a free line the operation starts in the giver's call on a stack of its own and gives the
// thread back at its first wait; a loop opened meanwhile (a window the operator opened) runs
// while the operation goes on and ends in it; the line is the operation's until its end.
TEST_F(WindowWork, AnOperationOnAFreeLineStartsAtOnceAndEndsInsideALoopOpenedMeanwhile)
{
    QWidget window;
    window.show();
    TWindowWork work(&window);
    DeviceWait device;
    QTimer::singleShot(100, &window, [&] { device.Answer = true; });
    work.Run(&jobs, QStringLiteral("pulse open"), device.Op());
    EXPECT_TRUE(device.Started);
    EXPECT_TRUE(device.OnOwnStack);
    EXPECT_FALSE(device.Ended);
    EXPECT_TRUE(jobs.Running());
    EXPECT_TRUE(work.Busy());
    EXPECT_EQ(work.Waiting(), 0);

    // The operator's window: a loop of its own, open until the operation has ended.
    bool endedInsideTheLoop = false;
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!device.Ended) return;
        endedInsideTheLoop = true;
        loop.quit();
    });
    watch.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(endedInsideTheLoop) << "the operation stood still under the loop opened meanwhile";
    EXPECT_FALSE(device.GaveUp);
    EXPECT_FALSE(jobs.Running());
    EXPECT_FALSE(work.Busy());
}

// On a line in use the operation waits its turn with the window's controls off; a second one
// given meanwhile waits behind it; each runs once the line is free, in order.
TEST_F(WindowWork, OnALineInUseOperationsWaitTheirTurnWithTheWindowOff)
{
    QWidget window;
    window.show();
    TWindowWork work(&window);
    QStringList ran;
    taken = true;
    work.Run(&jobs, QStringLiteral("first"), [&] { ran << "first"; });
    work.Run(&jobs, QStringLiteral("second"), [&] { ran << "second"; });
    PumpFor(100);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(work.Waiting(), 2);
    EXPECT_FALSE(window.isEnabled());
    taken = false;
    jobs.Kick();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (QStringList{"first", "second"}));
    EXPECT_EQ(work.Waiting(), 0);
    EXPECT_TRUE(window.isEnabled());
}

// A close asked while the operation waits for its device is put off: the window stays until
// the operation has ended, then closes once, as asked. The same for a dialog's done.
TEST_F(WindowWork, ACloseAskedWhileTheOperationGoesOnWaitsForItsEnd)
{
    for (const bool dialogDone : {false, true}) {
        SCOPED_TRACE(dialogDone ? "done" : "close");
        WorkDialog window;
        window.show();
        DeviceWait device;
        window.Work.Run(&jobs, QStringLiteral("card send"), device.Op(&window));
        ASSERT_TRUE(device.Started);
        if (dialogDone) window.reject();
        else EXPECT_FALSE(window.close());
        PumpFor(100);
        EXPECT_TRUE(window.isVisible()) << "the window closed while its operation went on";
        EXPECT_FALSE(device.Ended);
        device.Answer = true;
        ASSERT_TRUE(PumpUntil([&] { return device.Ended && !window.isVisible(); }, 30000));
        EXPECT_FALSE(device.GaveUp);
        if (dialogDone) EXPECT_EQ(window.result(), QDialog::Rejected);
        // Once the operation has ended a close goes at once.
        window.show();
        EXPECT_TRUE(window.close());
    }
}

// A window taken down while its operation waits for the device ends the operation where it
// stands before its parts go: its wait gives up, and the line is free when the window is gone.
TEST_F(WindowWork, AWindowTakenDownEndsItsOperationWhereItStands)
{
    auto window = std::make_unique<WorkDialog>();
    window->show();
    DeviceWait device;
    window->Work.Run(&jobs, QStringLiteral("level download"), device.Op(window.get()));
    PumpFor(100);
    ASSERT_TRUE(device.Started);
    ASSERT_FALSE(device.Ended);
    window.reset();
    EXPECT_TRUE(device.Ended);
    EXPECT_TRUE(device.GaveUp);
    EXPECT_FALSE(jobs.Running());
    // The next job has the line.
    bool next = false;
    jobs.Submit(QStringLiteral("next"), [&] { return next = true; });
    EXPECT_TRUE(next);
}

// A window closed before its operation's turn withdraws it; the window's operation given with
// AtOnce runs whole on the giver's stack, its result read in the same call.
TEST_F(WindowWork, AWithdrawnTurnRunsNothingAndAtOnceRunsOnTheGiversStack)
{
    bool ran = false;
    {
        QWidget window;
        TWindowWork work(&window);
        taken = true;
        work.Run(&jobs, QStringLiteral("withdrawn"), [&] { ran = true; });
    }
    taken = false;
    jobs.Kick();
    PumpFor(100);
    EXPECT_FALSE(ran);
    EXPECT_EQ(jobs.Waiting(), 0);

    QWidget window;
    TWindowWork work(&window);
    bool onOwnStack = true;
    int result = 0;
    work.Run(&jobs, QStringLiteral("read at once"), [&] {
        onOwnStack = TOwnStack::Inside();
        ZW_Sleep(10);
        result = 42;
    }, TWindowRun::AtOnce);
    EXPECT_FALSE(onOwnStack);
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(jobs.Running());
}

} // namespace
