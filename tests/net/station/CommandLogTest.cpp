// The "Status" window's content without the window: the line cap, the stored place, the
// caption counting the queued card commands and the request to clear that queue.

#include "KindDb.h"
#include "TestSupport.h"

#include "LinkRecorders.h"
#include "net/station/CommandLog.h"

namespace command_log_test {

// Checks the state and the texts behind the window: an instance holds the capped lines and the two
// panels, while place and caption come from static functions that need no instance.
// ClearCommandQueue sends its request over whatever station link exists at that moment, here a
// recorder that answers as the test tells it. The number in the caption starts as a row count of
// the CQueue table, and that part runs once for each kind of database.
TEST(CommandLog, TheLineAfterTheCapDropsTheFirst)
{
    TCommandLog log;
    for (int i = 1; i <= TCommandLog::MaxLines; ++i) log.AddLine(QString::number(i));
    ASSERT_EQ(log.Lines().size(), 1500);
    EXPECT_EQ(log.Lines().first(), QStringLiteral("1"));
    log.AddLine(QStringLiteral("1501"));
    EXPECT_EQ(log.Lines().size(), 1500);
    EXPECT_EQ(log.Lines().first(), QStringLiteral("2"));
    EXPECT_EQ(log.Lines().last(), QStringLiteral("1501"));
}

TEST(CommandLog, OnlyTwoPanels)
{
    TCommandLog log;
    log.ShowStatusBar(0, QStringLiteral("a"));
    log.ShowStatusBar(1, QStringLiteral("b"));
    log.ShowStatusBar(2, QStringLiteral("c"));
    log.ShowStatusBar(-1, QStringLiteral("d"));
    EXPECT_EQ(log.Panel(0), QStringLiteral("a"));
    EXPECT_EQ(log.Panel(1), QStringLiteral("b"));
    // Numbers other than 0 and 1 are ignored when written and give an empty text when read.
    EXPECT_EQ(log.Panel(2), QString());
}

TEST(CommandLog, StoredPlace)
{
    EXPECT_EQ(TCommandLog::DesignedPlace(), QRect(874, 59, 274, 204));
    // Four groups of four digits in the order top, left, height, width: 0100 0200 0300 0400
    // becomes x 200, y 100, width 400, height 300. QRect takes them in another order, so they are
    // easy to swap.
    EXPECT_EQ(TCommandLog::ParsePlace(QStringLiteral("0100020003000400")), QRect(200, 100, 400, 300));
    EXPECT_FALSE(TCommandLog::ParsePlace(QStringLiteral("010002000300040")).has_value()); // 15 digits
    EXPECT_FALSE(TCommandLog::ParsePlace(QStringLiteral("01000200030004x0")).has_value());
    EXPECT_FALSE(TCommandLog::ParsePlace(QString()).has_value());
    EXPECT_EQ(TCommandLog::FormatPlace(QRect(874, 59, 274, 204)), QStringLiteral("0059087402040274"));
    // Values are held within 0 to 9999 so that each group keeps its four digits: top 12000 becomes
    // 9999 and left -5 becomes 0000.
    EXPECT_EQ(TCommandLog::FormatPlace(QRect(-5, 12000, 10, 10)), QStringLiteral("9999000000100010"));
}

TEST(CommandLog, CaptionCountsTheCommandsBesidesTheOneInHand)
{
    // A negative count is shown like an empty queue. The number appears only when it is above zero
    // after one is taken off, so 5 gives 4 and 1 gives none.
    EXPECT_EQ(TCommandLog::Caption(-1), QStringLiteral("Status"));
    EXPECT_EQ(TCommandLog::Caption(0), QStringLiteral("Status"));
    EXPECT_EQ(TCommandLog::Caption(1), QStringLiteral("Status"));
    EXPECT_EQ(TCommandLog::Caption(5), QStringLiteral("Status (4)"));
}

TEST(CommandLog, ClearingTheQueueSaysWhetherTheServerWasReached)
{
    TempProgramFolder folder;
    TCommandLog log;
    QStringList sent;
    {
        TStationLinkRecorder link;
        bool reached = true;
        // Captured by reference, so the test can change the answer between two calls.
        link.Answer = [&reached](const QString &, const QString &) { return reached; };
        EXPECT_TRUE(log.ClearCommandQueue());
        reached = false;
        EXPECT_FALSE(log.ClearCommandQueue());
        // Has to be taken before the block ends, as the recorder and what it recorded go with it.
        sent = link.Take();
    }
    // Without a station link nothing is sent, and the log says so.
    EXPECT_FALSE(log.ClearCommandQueue());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("SendToServer($4,000000)"), QStringLiteral("SendToServer($4,000000)")}));
    // The first call adds one line. The refused call and the one without a link add two each,
    // which makes five.
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("> Clearing command queue ..."), QStringLiteral("> Clearing command queue ..."),
                                        QStringLiteral("> Clear command queue - not sent to the server"), QStringLiteral("> Clearing command queue ..."),
                                        QStringLiteral("> Clear command queue - not sent to the server")}));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Clear Cmd.Q")));
}

// Members are destroyed in reverse order, so kind goes before the db it was set up with, and the
// folder goes last.
class CommandLogDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(CommandLogDb, QueuedCommandsAreCounted)
{
    EXPECT_EQ(TCommandLog::QueuedCommands(db), 0);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into CQueue (C_Idx, C_Type, C_Data) values (:i, 'C', 'x')"),
                               {{QStringLiteral("i"), QString::number(i)}}));
    EXPECT_EQ(TCommandLog::QueuedCommands(db), 5);
    EXPECT_EQ(TCommandLog::Caption(TCommandLog::QueuedCommands(db)), QStringLiteral("Status (4)"));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CommandLogDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace command_log_test
