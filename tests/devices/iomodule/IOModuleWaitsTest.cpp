// The I/O modules' poll never waits inside the station's timer: while a module on TCP is
// slow to answer, other timers fire from the outermost event loop, the poll asks again at
// its own pace, and once the module answers, an operator's output command (which waits for
// its own reply) reaches it.

#include "IOModuleFixture.h"
#include "SimTransport.h"
#include "TestSupport.h"

#include "devices/iomodule/IOModuleStation.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The depth of event loops a timer fires in.
int timerLoopLevel()
{
    int level = -1;
    QTimer::singleShot(0, [&level] { level = int(QThread::currentThread()->loopLevel()); });
    PumpUntil([&level] { return level >= 0; });
    return level;
}

int statusRequests(const TUmzSim &sim)
{
    int n = 0;
    for (const QByteArray &f : sim.Frames) n += f.mid(1, 2) == "RQ";
    return n;
}
}

using IOModuleWaits = IOModuleTest;

TEST_P(IOModuleWaits, TheStationServesOtherWorkWhileAModuleIsSlowToAnswer)
{
    TUmzSim sim;
    TSimTcp tcp(&sim);
    ASSERT_TRUE(tcp.IsListening());
    TUmzSimModule &module = sim.AddModule(1);
    module.Silent = true;
    addModule(QStringLiteral("UMZ-1"), QStringLiteral("1"), QStringLiteral("127000000001"));
    addOutput(QStringLiteral("O-1"), QStringLiteral("UMZ-1"), 1);
    const int idle = timerLoopLevel();
    ASSERT_GE(idle, 0);

    TIOModuleStation station(db);
    station.Create();
    ASSERT_EQ(station.Modules().Count(), 1);
    station.Modules().Unit(1).Port = tcp.Port();
    station.Start(true);
    ASSERT_TRUE(station.Timer1()->isActive());
    // The poll asked the module, which says nothing.
    ASSERT_TRUE(PumpUntil([&] { return statusRequests(sim) >= 1; }, 10000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timerLoopLevel(), idle) << "a timer fired inside a nested wait";
        PumpFor(100);
    }
    // The module answers again: the operator's output command waits for its own reply and
    // the module takes the output.
    module.Silent = false;
    EXPECT_TRUE(station.Modules().UMZ_SendCommand(QStringLiteral("O-1"), QStringLiteral("ONO"), QString()));
    EXPECT_FALSE(module.SetOutputs.isEmpty());
    station.End();
}

INSTANTIATE_TEST_SUITE_P(Kinds, IOModuleWaits, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
