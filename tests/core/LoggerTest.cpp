/*
 * Checks which messages the logger writes, how a line is laid out, and what happens when the file
 * cannot be written. It also covers the side effect of a read failure message in the networked
 * edition: polling stops, the link is marked down and a reconnect hook runs. The tests steer the
 * logger through globals, hooks and a settable clock, and guard objects put these back when a test
 * ends, even when a failed ASSERT leaves it early.
 */
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Compat.h"

#include <QFile>
#include <QRegularExpression>

namespace {
struct ClockGuard {
    explicit ClockGuard(const QDateTime &dt) { TestClock::Set(dt); }
    ~ClockGuard() { TestClock::Release(); }
};
struct EditionGuard {
    // The initialisers copy the globals when the guard is created, so it has to be declared before
    // a test changes any of them. DebugLevel, LogFileName and ExeDir are not covered.
    bool net = NetEdition, std_ = StdEdition, scan = ScanningOn, down = SqlLinkDown;
    QString role = StationRole;
    ~EditionGuard()
    {
        NetEdition = net; StdEdition = std_; ScanningOn = scan; SqlLinkDown = down; StationRole = role;
        // The hooks hold references to local variables of the test, so they must not stay
        // installed after it.
        SetLoggerHooks({});
    }
};
}

class LoggerTest : public ProgramFolderTest {};

TEST_F(LoggerTest, LevelRuleAgainstDebugLevel)
{
    // A message is written when its level is below DebugLevel, so 30 passes at 31 but 20 fails at
    // 20. Level 999 is written even at 0.
    struct Case { int debug; int level; bool written; } cases[] = {
        {0, 0, false}, {0, 30, false}, {0, 999, true}, {20, 10, true}, {20, 20, false}, {31, 30, true}, {-5, 0, false},
    };
    for (const auto &c : cases) {
        // Starting each case without a file makes the line count 0 or 1 for that case alone.
        QFile::remove(folder.file(LogFileName));
        DebugLevel = c.debug;
        DText(c.level, QStringLiteral("msg"));
        EXPECT_EQ(folder.logLines().size(), c.written ? 1 : 0) << c.debug << "/" << c.level;
    }
}

TEST_F(LoggerTest, LineLayoutAndMilliseconds)
{
    ClockGuard clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
    // Must follow the clock guard, since the name is built from the current year and month: March
    // 2026 gives 2603.
    LogFileName = MonthLogFileName(Date());
    EXPECT_EQ(LogFileName, "TRC_2603.Log");
    // Milliseconds appear at exactly 31, not from 31 upwards: 30 and 32 both leave them out. They
    // are padded to three digits, so 89 becomes 089.
    for (int debug : {0, 30, 31, 32}) {
        DebugLevel = debug;
        DText(999, QStringLiteral("<Tag> text"));
    }
    DebugLevel = 0;
    // An empty message still produces a line with the time stamp and its two spaces.
    err_log(QString());
    const QByteArray all = folder.read(LogFileName);
    EXPECT_EQ(all, QByteArray("04/03/26 05:06:07  <Tag> text\r\n"
                              "04/03/26 05:06:07  <Tag> text\r\n"
                              "04/03/26 05:06:07 089  <Tag> text\r\n"
                              "04/03/26 05:06:07  <Tag> text\r\n"
                              "04/03/26 05:06:07  \r\n"));
}

TEST_F(LoggerTest, LongLinesAndUnwritableFolder)
{
    const QString longText(100000, QLatin1Char('x'));
    DText(999, longText);
    ASSERT_EQ(folder.logLines().size(), 1);
    EXPECT_TRUE(folder.logLines()[0].endsWith(longText));
    // A log folder that cannot be written: err_log reports to its caller, DText swallows it.
    ExeDir = folder.path() + QStringLiteral("missing/");
    // The folder is not created on demand, and the changed ExeDir takes effect at once, so the
    // path is worked out at each write.
    EXPECT_THROW(err_log(QStringLiteral("x")), std::runtime_error);
    EXPECT_NO_THROW(DText(999, QStringLiteral("x")));
    EXPECT_NO_THROW(WriteRaw(QStringLiteral("x")));
}

TEST_F(LoggerTest, RawFilePerDay)
{
    ClockGuard clock(QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    WriteRaw(QStringLiteral("first"));
    // Moves the clock from 23:59:59 on 31 January past midnight, so the second line must go to the
    // file of 1 February. Raw lines carry no time stamp.
    TestClock::Advance(2000);
    WriteRaw(QStringLiteral("second"));
    EXPECT_EQ(folder.read("260131.raw"), QByteArray("first\r\n"));
    EXPECT_EQ(folder.read("260201.raw"), QByteArray("second\r\n"));
}

TEST_F(LoggerTest, ReadFailureTakesTheNetworkedServerOffline)
{
    EditionGuard guard;
    QStringList memo;
    int reconnects = 0;
    // The first hook receives the memo line, the second is called to reconnect.
    SetLoggerHooks({[&](const QString &l) { memo << l; }, [&] { ++reconnects; }});
    folder.write("POLL.TMP", "0102030405123450\r\n");

    // Other editions: logged, nothing else.
    NetEdition = false;
    ScanningOn = true;
    DText(999, QStringLiteral("<RunSQL> : Read Failure on table"));
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(reconnects, 0);

    // Not level 999: only the level rule.
    NetEdition = true;
    StationRole = QStringLiteral("S");
    DText(10, QStringLiteral("READ FAILURE"));
    EXPECT_TRUE(ScanningOn);

    // The phrase is matched whatever its case: this lower-case form and the upper-case one further
    // down both trigger the reaction.
    DText(999, QStringLiteral("<RunSQL> : read failure"));
    EXPECT_FALSE(ScanningOn);
    EXPECT_TRUE(SqlLinkDown);
    EXPECT_EQ(reconnects, 1);
    ASSERT_EQ(memo.size(), 1);
    EXPECT_TRUE(memo[0].endsWith("  SQL Link Down."));
    // The poll file belongs to whatever device is being polled; the saver keeps the records
    // it cannot store in the files of their own devices, so the logger copies nothing.
    EXPECT_FALSE(QFile::exists(folder.file("_SQLDoor1.$R$")));
    const QStringList lines = folder.logLines();
    // At least three, because the level 10 message above is in the log only if DebugLevel lets it
    // through.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("<RunSQL> : read failure"));
    EXPECT_TRUE(lines.last().endsWith("Reconnect SQL.DB"));

    // A client keeps no memo line and no copy.
    QFile::remove(folder.file("_SQLDoor1.$R$"));
    StationRole = QStringLiteral("C");
    DText(999, QStringLiteral("READ FAILURE"));
    EXPECT_EQ(memo.size(), 1);
    EXPECT_FALSE(QFile::exists(folder.file("_SQLDoor1.$R$")));
    // The link was already marked down here, and a further failure still reconnects.
    EXPECT_EQ(reconnects, 2);
}

TEST_F(LoggerTest, ReadFailureWithoutAPollFileKeepsNothingAndSaysNothingOfIt)
{
    EditionGuard guard;
    int reconnects = 0;
    // A server would send a memo line, so this also shows that an empty memo hook is tolerated.
    SetLoggerHooks({nullptr, [&] { ++reconnects; }});
    NetEdition = true;
    StationRole = QStringLiteral("S");
    DText(999, QStringLiteral("<RunSQL> : Read failure"));
    EXPECT_EQ(reconnects, 1);
    EXPECT_FALSE(QFile::exists(folder.file("_SQLDoor2.$R$")));
    const QStringList lines = folder.logLines();
    // Exactly two lines: the absent poll file must not add a message of its own.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("<RunSQL> : Read failure"));
    EXPECT_TRUE(lines[1].endsWith("Reconnect SQL.DB"));
}

TEST_F(LoggerTest, ReadFailureStopsPollingEvenWhenTheLogCannotBeWritten)
{
    EditionGuard guard;
    int reconnects = 0;
    SetLoggerHooks({nullptr, [&] { ++reconnects; }});
    NetEdition = true;
    ScanningOn = true;
    SqlLinkDown = false;
    for (const char *role : {"S", "C"}) {
        StationRole = QLatin1String(role);
        ExeDir = folder.path() + QStringLiteral("missing/");
        // Stopping the poll and reconnecting must not depend on the log write succeeding, for a
        // server or a client.
        EXPECT_NO_THROW(DText(999, QStringLiteral("<RunSQL> : Read failure"))) << role;
        EXPECT_FALSE(ScanningOn) << role;
        EXPECT_TRUE(SqlLinkDown) << role;
        // Both flags are set back so that the second role has to change them itself.
        ScanningOn = true;
        SqlLinkDown = false;
    }
    EXPECT_EQ(reconnects, 2);
}

TEST_F(LoggerTest, AReadFailureDuringTheReconnectionStartsNoSecondOne)
{
    EditionGuard guard;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    int reconnects = 0;
    SetLoggerHooks({nullptr, [&] {
                        ++reconnects;
                        // The hook logs a read failure while the logger is still handling one. The
                        // limit of 10 makes a missing re-entry check show up as a wrong count
                        // instead of endless recursion.
                        if (reconnects < 10) DText(999, QStringLiteral("<SQLDB_Connect> Read failure"));
                    }});
    DText(999, QStringLiteral("<RunSQL> : Read failure"));
    EXPECT_EQ(reconnects, 1);
    EXPECT_TRUE(SqlLinkDown);
    // The next failure after it reconnects again.
    DText(999, QStringLiteral("<RunSQL> : Read failure"));
    // The block lasts only as long as the hook runs.
    EXPECT_EQ(reconnects, 2);
    const QStringList lines = folder.logLines();
    // The nested failure is still logged, and it comes last because the reconnect line is written
    // before the hook is called.
    EXPECT_TRUE(lines.last().endsWith("<SQLDB_Connect> Read failure"));
}

TEST_F(LoggerTest, LinesKeepEveryCharacterAsUtf8)
{
    // Text that came from UTF-8 and from GBK bytes alike is logged whole.
    const QString fromGbk = DecodeCodePage("\xC9\xBE\xB3\xFD", "GBK");
    ASSERT_EQ(fromGbk, QStringLiteral("删除"));
    const QString text = QStringLiteral("<Folders> /srv/données ") + fromGbk + QStringLiteral(" ลบ");
    DebugLevel = 0;
    DText(999, text);
    WriteRaw(text);
    EXPECT_TRUE(folder.read(LogFileName).endsWith(text.toUtf8() + "\r\n")) << folder.read(LogFileName).constData();
    // A question mark is the usual substitute when an encoding lacks a character, and the text
    // itself contains none.
    EXPECT_FALSE(folder.read(LogFileName).contains('?'));
    EXPECT_TRUE(folder.logLines().last().endsWith(text));
    EXPECT_EQ(folder.read(FormatDateTime(QStringLiteral("yymmdd"), Now()) + QStringLiteral(".raw")), text.toUtf8() + "\r\n");
}
