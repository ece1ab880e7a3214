#include "core/StationSleep.h"

#include "TestSupport.h"
#include "core/Globals.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class StationSleepTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        savedNet_ = NetEdition;
        savedRole_ = StationRole;
        DebugLevel = 100;
    }
    void TearDown() override
    {
        NetEdition = savedNet_;
        StationRole = savedRole_;
        SleepBusy = false;
    }

    // Runs an outer ZW_Sleep whose event processing starts an inner one; returns how long
    // the inner one took.
    qint64 nestedSleep(int innerMs)
    {
        qint64 innerTook = -1;
        bool innerSawBusy = false;
        QTimer::singleShot(0, [&] {
            innerSawBusy = SleepBusy;
            QElapsedTimer t;
            t.start();
            ZW_Sleep(innerMs);
            innerTook = t.elapsed();
        });
        ZW_Sleep(20);
        EXPECT_TRUE(innerSawBusy);
        EXPECT_FALSE(SleepBusy);
        return innerTook;
    }

    bool logged(const QString &piece) const
    {
        for (const QString &l : folder.logLines())
            if (l.contains(piece)) return true;
        return false;
    }

    bool savedNet_ = false;
    QString savedRole_;
};

TEST_F(StationSleepTest, SleepsThenRunsPendingEvents)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QElapsedTimer t;
    t.start();
    ZW_Sleep(30);
    EXPECT_GE(t.elapsed(), 30);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(SleepBusy);
}

TEST_F(StationSleepTest, NestedSleepOnANetworkedServerReturnsAtOnce)
{
    NetEdition = true;
    StationRole = QStringLiteral("S");
    const qint64 took = nestedSleep(300);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 300);
    EXPECT_TRUE(logged(QStringLiteral("Slept already")));
}

TEST_F(StationSleepTest, NestedSleepElsewhereSleepsNormally)
{
    struct Case {
        bool net;
        const char *role;
    };
    for (const Case c : {Case{true, "C"}, Case{false, "S"}}) {
        NetEdition = c.net;
        StationRole = QString::fromLatin1(c.role);
        EXPECT_GE(nestedSleep(40), 40) << c.role;
    }
    EXPECT_FALSE(logged(QStringLiteral("Slept already")));
}

} // namespace
