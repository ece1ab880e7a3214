#include "TestSupport.h"

#include "core/RoleStartChecks.h"
#include "core/TextScramblers.h"

#include <QFile>

TEST(FaceLogin, TokenHoldsForThreeSecondsAfterTheRecognition)
{
    // A = 125 (positions 4, 5, 8), B = 346 (6, 7, 9): 471; the time at 14 to 17 is 30:05.
    const QString token = QStringLiteral("471123456012330050000");
    const QString s = token + QLatin1Char('0');
    ASSERT_EQ(s.size(), 22);
    const struct {
        QTime now;
        bool pass;
    } cases[] = {
        {QTime(10, 30, 4), false}, {QTime(10, 30, 5), true}, {QTime(10, 30, 8), true},
        {QTime(10, 30, 9), false}, {QTime(11, 30, 6), true}, // only minutes and seconds count
    };
    for (const auto &c : cases) EXPECT_EQ(FaceLoginCheck(s, c.now), c.pass) << c.now.toString().toStdString();
    EXPECT_FALSE(FaceLoginCheck(QStringLiteral("472") + s.mid(3), QTime(10, 30, 5))); // wrong sum
    EXPECT_FALSE(FaceLoginCheck(token, QTime(10, 30, 5)));                            // 21 characters
    EXPECT_FALSE(FaceLoginCheck(QStringLiteral("471x2345601233005000000"), QTime(10, 30, 5)));
}

TEST(FreeDisk, CountsInUnitsOf1024000Bytes)
{
    SetFreeBytesSource([](const QString &) -> qint64 { return 15 * 1048576; });
    EXPECT_EQ(FreeDiskSpaceUnits(QStringLiteral("/")), 15); // 15,728,640 / 1,024,000
    SetFreeBytesSource([](const QString &) -> qint64 { return 20 * 1024000 - 1; });
    EXPECT_EQ(FreeDiskSpaceUnits(QStringLiteral("/")), 19);
    SetFreeBytesSource(nullptr);
    EXPECT_GT(FreeDiskSpaceUnits(QStringLiteral("/")), 0);
}

TEST_F(ProgramFolderTest, AutoRestartFileGivesItsOperatorOnce)
{
    folder.write(QStringLiteral("_$$99_"), (EncID(QStringLiteral("48213OVRA")) + QStringLiteral("\r\n")).toLatin1());
    EXPECT_EQ(TakeAutoRestartUser(folder.file(QStringLiteral("_$$99_"))), "OVRA");
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_$$99_"))));
    EXPECT_EQ(TakeAutoRestartUser(folder.file(QStringLiteral("_$$99_"))), "");
}

TEST_F(ProgramFolderTest, TemporaryQueryFilesAreRemovedAndListed)
{
    folder.write(QStringLiteral("_QSQ001.DB"), "x");
    folder.write(QStringLiteral("_qsq002.tmp"), "x");
    folder.write(QStringLiteral("keep.DB"), "x");
    QStringList names{QStringLiteral("first")};
    ListFiles(folder.file(QStringLiteral("_QSQ*.*")), names);
    names.sort();
    EXPECT_EQ(names, (QStringList{"_QSQ001.DB", "_qsq002.tmp", "first"}));
    RemoveTempQSQ();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_QSQ001.DB"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("keep.DB"))));
}
