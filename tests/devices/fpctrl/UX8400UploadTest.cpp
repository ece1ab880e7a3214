// The template upload through the terminal polling program, with a fake program that
// writes its answer and then its flag file; and a seeded fuzz of the answer reader.

#include "TestSupport.h"
#include "devices/fpctrl/UX8400Upload.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

namespace {
// Drives the template upload from start to finish against a shell script that plays the polling
// program. The fixture replaces the upload's hooks: starting a program runs the script, and memo
// lines, messages and overwrite questions are collected in lists for the tests to compare. The
// script is steered by files in the temporary folder, so these must be written before Upload is
// called. The pure functions for the command line and the answer are tested without the fixture,
// the latter with seeded random files as well.
TEST(UX8400Upload, CommandLineAndAnswerPositions)
{
    EXPECT_EQ(ux8400::CommandLine("192.0.2.10", 5, "GU"), "-T 192.0.2.10 22000 05 GU x UX8400");
    // The count is the first six digits, and a seventh character must follow: with the blank it is
    // 12, without it -1.
    EXPECT_EQ(ux8400::UserCount("000012 "), 12);
    EXPECT_EQ(ux8400::UserCount("000012"), -1);
    // The user is taken from positions 6 to 11, after the six-digit running number, and a
    // thirteenth character must follow. Letters in the user part give an empty result, as in the
    // last case.
    EXPECT_EQ(ux8400::UserId("000001000042x"), "000042");
    EXPECT_EQ(ux8400::UserId("000000000000"), "");
    EXPECT_EQ(ux8400::UserId("000001ab0042x"), "");
}

class UX8400 : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.file("templates"));
        up = std::make_unique<TUX8400Upload>(folder.path(), folder.path() + "templates/");
        up->ProgramPath = folder.path() + "tasvoll.exe";
        up->CheckMs = 20;
        up->MaxDuRetries = 2;
        // The program asked for is only noted, and the script runs in its place. A detached start
        // returns at once, so the upload really has to wait for the flag file.
        up->Hooks.Start = [this](const QString &program, const QStringList &args, const QString &dir) {
            programs << program;
            return QProcess::startDetached("/bin/sh", fakeProgram(args), dir);
        };
        // A local event loop lets Qt events go on during the wait, which a plain sleep would hold
        // up.
        up->Hooks.Sleep = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        up->Hooks.MemoLine = [this](const QString &l) { memo << l; };
        up->Hooks.Message = [this](const QString &l) { messages << l; };
        up->Hooks.AskOverwrite = [this](const QString &q) {
            asked << q;
            return answer;
        };
    }
    // The shell's arguments that run the stand-in program with the station's arguments.
    static QStringList fakeProgram(const QStringList &args)
    {
        // The script's path comes first, so the shell takes the remaining arguments as the
        // script's own.
        return QStringList{QStringLiteral(STATION_SOURCE_DIR "/tests/support/fake-tasvoll.sh")} + args;
    }
    TempProgramFolder folder;
    std::unique_ptr<TUX8400Upload> up;
    QStringList programs, memo, messages, asked;
    bool answer = true;
    const TUX8400Entry entry{"UX1", 5, "192000002010"};
};

TEST_F(UX8400, UsersAreCopiedAndAnExistingOneReplacedOnYes)
{
    folder.write("fake-tasvoll.users", "000042\n000043\n");
    folder.write("templates/000042.Tmp", "old");
    ASSERT_TRUE(up->Upload(entry));
    EXPECT_EQ(memo, (QStringList{"Total Templates = 2", "000042 Retrieved.", "000043 Retrieved."}));
    EXPECT_EQ(asked, QStringList{"Template for 000042 exists, overwrite ?"});
    EXPECT_EQ(folder.read("templates/000042.Tmp"), "000001000042 TEMPLATE-000042\r\n");
    EXPECT_EQ(folder.read("templates/000043.Tmp"), "000002000043 TEMPLATE-000043\r\n");
    const QStringList calls = QString::fromLatin1(folder.read("fake-tasvoll.calls")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls.value(0), "-T 192.0.2.10 22000 05 GU x UX8400");
    EXPECT_TRUE(programs.contains(folder.path() + "tasvoll.exe"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UX8400, NoOnAnExistingUserSkipsIt)
{
    folder.write("fake-tasvoll.users", "000042\n");
    folder.write("templates/000042.Tmp", "old");
    answer = false;
    // Skipping a user is no failure, so Upload still returns true.
    ASSERT_TRUE(up->Upload(entry));
    EXPECT_EQ(folder.read("templates/000042.Tmp"), "old");
    EXPECT_TRUE(memo.contains("000042 Skipped."));
}

TEST_F(UX8400, ATwelveCharacterAnswerEndsWithoutAFile)
{
    ASSERT_TRUE(up->Upload(entry));
    EXPECT_EQ(memo, QStringList{"Total Templates = 0"});
    EXPECT_TRUE(QDir(folder.path() + "templates").entryList(QDir::Files).isEmpty());
}

TEST_F(UX8400, AProgramThatNeverWritesItsFlagEndsInFailedToConnect)
{
    // Ten checks of the flag, 200 ms: the program is run to its end before the first check,
    // so a flag it does write is there however loaded the machine, and only the flag it
    // never writes is waited for.
    up->FlagChecks = 10;
    up->Hooks.Start = [this](const QString &program, const QStringList &args, const QString &dir) {
        programs << program;
        QProcess fake;
        fake.setWorkingDirectory(dir);
        fake.start("/bin/sh", fakeProgram(args));
        // The start counts as failed if the script crashes or needs more than 30 seconds.
        return fake.waitForFinished(30000) && fake.exitStatus() == QProcess::NormalExit;
    };
    folder.write("fake-tasvoll.mode", "noflag\n");
    EXPECT_FALSE(up->Upload(entry));
    EXPECT_EQ(messages, QStringList{"Failed to Connect."});
    // Here the count is still answered, as the memo shows, and the flag is missing only in a later
    // run. Both failures end in the same message.
    folder.write("fake-tasvoll.mode", "noflag-du\n");
    folder.write("fake-tasvoll.users", "000042\n");
    // Messages are emptied so that the next comparison sees the second upload alone.
    messages.clear();
    EXPECT_FALSE(up->Upload(entry));
    EXPECT_EQ(messages, QStringList{"Failed to Connect."});
    EXPECT_TRUE(memo.contains("Total Templates = 1"));
}

TEST(UX8400AnswerFuzz, AnyAnswerFileReadsSafely)
{
    TempProgramFolder folder;
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator g(seed);
        QByteArray bytes(int(g.bounded(g.bounded(20) == 0 ? 4000 : 60)), '\0');
        // About two bytes in three are digits, otherwise hardly any line would get as far as a
        // valid count or user.
        for (char &c : bytes) c = g.bounded(3) == 0 ? char(g.bounded(256)) : char('0' + g.bounded(10));
        if (g.bounded(5) == 0) bytes.insert(int(g.bounded(bytes.size() + 1)), "\r\n");
        folder.write("uxcom.dat", bytes);
        QString line;
        // An existing file reads as true whatever it holds, even when empty; the missing one at
        // the end gives false.
        ASSERT_TRUE(ux8400::ReadAnswer(folder.file("uxcom.dat"), line)) << seed;
        EXPECT_FALSE(line.contains('\n')) << seed;
        const int n = ux8400::UserCount(line);
        EXPECT_TRUE(n == -1 || (line.size() >= 7 && n >= 0)) << seed;
        const QString id = ux8400::UserId(line);
        EXPECT_TRUE(id.isEmpty() || id.size() == 6) << seed;
    }
    QString line;
    EXPECT_FALSE(ux8400::ReadAnswer(folder.file("missing.dat"), line));
}
} // namespace
