/*
 * Exercises operator login in two parts. The digit-line check, the tick-driven wait for a flag
 * file and the event letters need no database. The hidden and token launches run once per database
 * kind, against a sysopr row that SetUp stores in the form that kind keeps. Both launches answer
 * with a bool and hand the priority back through a reference, so the tests clear that string to
 * see whether a refusal wrote to it.
 */
#include "KindDb.h"

#include "core/DBIniSettings.h"
#include "core/OperatorLogin.h"
#include "core/TextScramblers.h"

#include <QFile>

namespace {

TEST(FaceLogin, FlagLineChecksSumAndMoment)
{
    // A = digits 4,5,8; B = digits 6,7,9; positions 10..13 point at the mmss digits from 14 on.
    // A = 123, B = 456: the line starts with 579. Offsets 0,1,2,3 -> characters 14..17 = "4130".
    const QString line = QStringLiteral("579124536") + QStringLiteral("0123") + QStringLiteral("4130") + QStringLiteral("99999");
    ASSERT_GE(line.size(), 22);
    struct Case { QTime now; bool pass; };
    // The line carries 41:30. Seconds 30 to 33 pass, 34 is too late and 29 is too early; 11:41:31
    // passes because the hour takes no part.
    const Case cases[] = {
        {QTime(10, 41, 30), true}, {QTime(10, 41, 33), true}, {QTime(10, 41, 34), false},
        {QTime(10, 41, 29), false}, {QTime(11, 41, 31), true},
    };
    for (const Case &c : cases) EXPECT_EQ(FaceLoginCheck(line, c.now), c.pass) << c.now.toString().toStdString();
    QString wrongSum = line;
    wrongSum[2] = QLatin1Char('8');
    EXPECT_FALSE(FaceLoginCheck(wrongSum, QTime(10, 41, 30)));
    // The cut drops only a trailing 9, which neither the sum nor the moment reads, so the refusal
    // comes from the length: 21 is under 22.
    EXPECT_FALSE(FaceLoginCheck(line.left(21), QTime(10, 41, 30)));
    EXPECT_FALSE(FaceLoginCheck(QString(30, QLatin1Char('x')), QTime(10, 41, 30)));
}

TEST(FaceLogin, WaitEndsOnTheFlagFileOrAfter36Ticks)
{
    TempProgramFolder folder;
    TFaceLoginWait wait(folder.path());
    for (int i = 1; i < 36; ++i) ASSERT_EQ(wait.Tick(), TFaceLoginWait::Step::Waiting) << i;
    EXPECT_EQ(wait.Progress(), 35);
    EXPECT_EQ(wait.Tick(), TFaceLoginWait::Step::Failed);
    EXPECT_FALSE(wait.Running());
    // Written after the failure: no longer seen.
    folder.write(QStringLiteral("_$$$.flg"), "x");
    EXPECT_EQ(wait.Tick(), TFaceLoginWait::Step::Failed);
    EXPECT_FALSE(wait.Result());

    TFaceLoginWait second(folder.path());
    // The failure belongs to the first wait object, not to the folder: a new wait finds the same
    // file on its first tick.
    EXPECT_EQ(second.Tick(), TFaceLoginWait::Step::Identified);
    EXPECT_TRUE(second.Result());

    // On the last tick the file still counts.
    QFile::remove(folder.file(QStringLiteral("_$$$.flg")));
    TFaceLoginWait last(folder.path());
    for (int i = 1; i < 36; ++i) last.Tick();
    folder.write(QStringLiteral("_$$$.flg"), "x");
    EXPECT_EQ(last.Tick(), TFaceLoginWait::Step::Identified);
}

TEST(OperatorEvents, LettersByTagAndOutcome)
{
    EXPECT_EQ(OperatorEventCode(1, false), QLatin1Char('a'));
    EXPECT_EQ(OperatorEventCode(2, false), QLatin1Char('b'));
    EXPECT_EQ(OperatorEventCode(1, true), QLatin1Char('c'));
    EXPECT_EQ(OperatorEventCode(2, true), QLatin1Char('d'));
    EXPECT_TRUE(OperatorEventCode(0, false).isNull());
}

class AutomaticLoginTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        const bool server = GetParam() == DbKind::Server;
        // The password must be stored as the kind keeps it, through EncID on the server and plain
        // in local tables, or the token launch could not match it.
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values ('ANNA', 'Anna', :p, '', 'PRIO002', '')"),
                               {{QStringLiteral("p"), server ? EncID(QStringLiteral("Secret")) : QStringLiteral("Secret")}}));
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(AutomaticLoginTest, HiddenLaunchNeedsAnOperatorRow)
{
    QString priority;
    EXPECT_TRUE(HiddenLaunchLogin(db, QStringLiteral("ANNA"), priority));
    EXPECT_EQ(priority, QStringLiteral("PRIO002"));
    priority.clear();
    EXPECT_FALSE(HiddenLaunchLogin(db, QStringLiteral("NOBODY"), priority));
    // Pasted into the statement, this ID would match every row; bound as a value it matches none.
    EXPECT_FALSE(HiddenLaunchLogin(db, QStringLiteral("' or '1'='1"), priority));
    EXPECT_TRUE(priority.isEmpty());
}

TEST_P(AutomaticLoginTest, TokenLaunchComparesThePasswordIgnoringCase)
{
    QString priority;
    EXPECT_TRUE(TokenLaunchLogin(db, QStringLiteral("ANNA"), QStringLiteral("SECRET"), priority));
    EXPECT_EQ(priority, QStringLiteral("PRIO002"));
    // The null string stands for a launch without a password, which must be refused like a wrong
    // one.
    for (const QString &bad : {QStringLiteral("wrong"), QString()}) {
        priority.clear();
        EXPECT_FALSE(TokenLaunchLogin(db, QStringLiteral("ANNA"), bad, priority));
        EXPECT_TRUE(folder.logLines().last().endsWith(QLatin1String("QV.HJV - failed to login.")));
    }
    EXPECT_FALSE(TokenLaunchLogin(db, QStringLiteral("NOBODY"), QStringLiteral("Secret"), priority));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AutomaticLoginTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
