// The wiring call: the comm side's module hooks reach the driver once it is made, and the
// module events reach the station's transaction fan-out and alarm points.

#include "IOModuleFixture.h"

#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "devices/iomodule/IOModuleStation.h"

#include <gtest/gtest.h>

using IOModuleInstall = IOModuleTest;

TEST_P(IOModuleInstall, TheHooksReachTheDriverOnceItIsMade)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("7"));
    addOutput(QStringLiteral("O-1"), QStringLiteral("UMZ-A"), 1);
    QObject owner;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    TClientPoll client(comm.Engine(), &db);
    TIOModuleStation *station = InstallIOModules(&owner, db, comm, commands, client);
    ASSERT_TRUE(station);
    ASSERT_TRUE(commands.Hooks.UMZSendCommand);
    ASSERT_TRUE(client.Hooks.NextUMZ);
    ASSERT_TRUE(client.Hooks.PutUMZStatus);
    // Modules not enabled: nothing is made, nothing is asked for, and no command succeeds.
    EXPECT_TRUE(client.Hooks.NextUMZ().isEmpty());
    EXPECT_FALSE(commands.Hooks.UMZSendCommand(QStringLiteral("O-1"), QStringLiteral("ONO")));

    station->Create();
    EXPECT_EQ(client.Hooks.NextUMZ(), QStringLiteral("0007"));
    client.Hooks.PutUMZStatus(7, QStringLiteral("01000000") + QString(16, QLatin1Char('X')));
    EXPECT_EQ(station->Modules().GetStatus(QStringLiteral("O"), QStringLiteral("O-1")), QStringLiteral("OO"));
    EXPECT_FALSE(commands.Hooks.UMZSendCommand(QStringLiteral("NOPE"), QStringLiteral("ONO")));

    QStringList points;
    int counted = 0;
    TOnlineLines &online = comm.OnlineLines();
    online.ClearTrans();
    const auto lines = [&online] {
        QStringList out;
        for (int row = 1; row <= online.LineCount; ++row)
            out << online.Cell(row, 0).trimmed() + QLatin1Char('|') + online.Cell(row, 4) + QLatin1Char('|') + online.Cell(row, 7);
        return out;
    };
    // The module is placed on a plan of its own ("tag/type"), which the map is asked to show.
    comm.AlarmPoints().Hooks.currentMapPlan = [] { return QString(); };
    comm.AlarmPoints().Hooks.showRelatedMap = [&points](const QString &plan) { points << plan; };
    comm.Engine().Hooks.CountServerTran = [&counted] { ++counted; };
    ASSERT_TRUE(station->Modules().UMZ_SaveTrans(QStringLiteral("UMZ-A"), QLatin1Char('X'), 0));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("UMZ-A||X")});
    EXPECT_EQ(points, QStringList{QStringLiteral("UMZ-A/UMZ")});
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(codes(), QStringList{QStringLiteral("X")});
    // The end writes the cache.
    station->End();
    EXPECT_TRUE(folder.read(QStringLiteral("UMZ.$$$")).contains("['000007']"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, IOModuleInstall, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
