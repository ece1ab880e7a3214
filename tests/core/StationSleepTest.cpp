#include "core/StationSleep.h"

#include "TestSupport.h"
#include "core/Globals.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// The sleeps asked for, counted on the test clock instead of spent.
QList<int> Slept;
void CountedSleep(int ms)
{
    Slept << ms;
    TestClock::Advance(ms);
}

class StationSleepTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        savedNet_ = NetEdition;
        savedRole_ = StationRole;
        DebugLevel = 100;
        Slept.clear();
        TestClock::Set(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        SetSleepFunction(CountedSleep);
    }
    void TearDown() override
    {
        SetSleepFunction(nullptr);
        TestClock::Release();
        NetEdition = savedNet_;
        StationRole = savedRole_;
        SleepBusy = false;
    }

    // Runs an outer ZW_Sleep(20) whose event processing starts an inner ZW_Sleep(innerMs).
    void nestedSleep(int innerMs)
    {
        bool innerSawBusy = false, innerRan = false;
        QTimer::singleShot(0, [&] {
            innerSawBusy = SleepBusy;
            ZW_Sleep(innerMs);
            innerRan = true;
        });
        ZW_Sleep(20);
        EXPECT_TRUE(innerRan);
        EXPECT_TRUE(innerSawBusy);
        EXPECT_FALSE(SleepBusy);
    }

    bool savedNet_ = false;
    QString savedRole_;
};

TEST_F(StationSleepTest, SleepsThenRunsPendingEvents)
{
    const qint64 start = TickCount();
    qint64 ranAt = -1;
    QTimer::singleShot(0, [&] { ranAt = TickCount(); });
    ZW_Sleep(30);
    EXPECT_EQ(Slept, QList<int>{30});
    // The pending event ran once the whole sleep was over.
    EXPECT_EQ(ranAt, start + 30);
    EXPECT_FALSE(SleepBusy);
    // Nothing to wait for: no sleep, but the events still run.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ZW_Sleep(0);
    EXPECT_EQ(Slept, QList<int>{30});
    EXPECT_TRUE(ran);
}

TEST_F(StationSleepTest, WithoutASleepFunctionTheThreadSleeps)
{
    SetSleepFunction(nullptr);
    TestClock::Release();
    QElapsedTimer t;
    t.start();
    ZW_Sleep(30);
    EXPECT_GE(t.elapsed(), 30);
    EXPECT_TRUE(Slept.isEmpty());
}

// A nested wait waits its own time on every station: a loop of waits bounded by its count
// (a line check, a login's answer) must never run through at once.
TEST_F(StationSleepTest, NestedSleepWaitsItsTimeOnEveryStation)
{
    struct Case {
        bool net;
        const char *role;
    };
    for (const Case c : {Case{true, "C"}, Case{false, "S"}, Case{true, "S"}}) {
        Slept.clear();
        NetEdition = c.net;
        StationRole = QString::fromLatin1(c.role);
        nestedSleep(40);
        EXPECT_EQ(Slept, (QList<int>{20, 40})) << c.role;
    }
}

} // namespace
