// A client's card commands on a server that forwards cards through its card queue: the
// store-and-forward codes are kept in the queue, and a card install or removal that failed
// here is sent again from it.
#include "KindDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationDb.h"
#include "net/station/ClientCommands.h"
#include "readers/CmdQueue.h"

namespace client_card_queue_test {

TEST(ClientCardQueue, QueuedCodesAndFailedCardCommandsReachTheCardQueue)
{
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    KindDb kind(folder, DbKind::Local, db);
    ASSERT_TRUE(kind.ok());
    ASSERT_TRUE(kind.exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values ('DOOR1', 'OV5500', 1)")));
    const bool savedMode = CmdQueueMode;
    const int savedLevel = DebugLevel;
    DebugLevel = 100;
    TCmdQueue queue(db);
    TClientCommandRunner runner(&db);
    const TStationClient client{QStringLiteral("192.168.1.10"), {}};
    QString reply;

    // With store-and-forward on, a queued code is kept in the queue, and refused with no queue.
    CmdQueueMode = true;
    EXPECT_FALSE(runner.ExecClientCommand(QStringLiteral("DOOR1"), QStringLiteral("$2"), QStringLiteral("000123"), reply, client, true));
    EXPECT_EQ(queue.MainCount(), 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("<ExecClient> no card queue for DOOR1 $2")));
    runner.CardQueue = &queue;
    EXPECT_TRUE(runner.ExecClientCommand(QStringLiteral("DOOR1"), QStringLiteral("$2"), QStringLiteral("000123"), reply, client, true));
    EXPECT_EQ(queue.MainCount(), 1);

    // A card install that fails here (no command layer reaches a controller) is sent again
    // from the queue's retry ring; another command that fails is not.
    CmdQueueMode = false;
    EXPECT_FALSE(runner.ExecClientCommand(QStringLiteral("DOOR1"), QStringLiteral("PR"), QString(), reply, client, true));
    EXPECT_EQ(queue.RetryCount(), 0);
    EXPECT_FALSE(runner.ExecClientCommand(QStringLiteral("DOOR1"), QStringLiteral("AC"), QStringLiteral("000124"), reply, client, true));
    EXPECT_GT(queue.RetryCount(), 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Client: AC 000124 failed, sent again later")));
    CmdQueueMode = savedMode;
    DebugLevel = savedLevel;
}

} // namespace client_card_queue_test
