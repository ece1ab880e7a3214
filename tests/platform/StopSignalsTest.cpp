#include "TestSupport.h"

#include "platform/StopSignals.h"

#include <csignal>

TEST(StopSignals, TermAndIntArriveOnTheEventLoopAndTheOldHandlersComeBack)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TStopSignals signals;
        ASSERT_TRUE(signals.Installed());
        QList<int> raised;
        QObject::connect(&signals, &TStopSignals::Raised, [&raised](int sig) { raised << sig; });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        // Nothing happens inside the handler; the event loop delivers both.
        EXPECT_TRUE(raised.isEmpty());
        EXPECT_TRUE(PumpUntil([&] { return raised.size() == 2; }, 5000));
        EXPECT_EQ(raised, (QList<int>{SIGTERM, SIGINT}));
        // A second instance does not take the signals from the first.
        TStopSignals second;
        EXPECT_FALSE(second.Installed());
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
