/*
 * Checks three helpers: the free-space count, the one-time auto-restart operator file, and the
 * listing and removal of _QSQ files.
 */
#include "TestSupport.h"

#include "core/RoleStartChecks.h"
#include "core/TextScramblers.h"

#include <QFile>

TEST(FreeDisk, CountsInUnitsOf1024000Bytes)
{
    SetFreeBytesSource([](const QString &) -> qint64 { return 15 * 1048576; });
    EXPECT_EQ(FreeDiskSpaceUnits(QStringLiteral("/")), 15); // 15,728,640 / 1,024,000
    // One byte short of 20 units counts as 19, so a part unit is dropped.
    SetFreeBytesSource([](const QString &) -> qint64 { return 20 * 1024000 - 1; });
    EXPECT_EQ(FreeDiskSpaceUnits(QStringLiteral("/")), 19);
    // With no source set, the real disk is asked, so just a positive count can be expected.
    SetFreeBytesSource(nullptr);
    EXPECT_GT(FreeDiskSpaceUnits(QStringLiteral("/")), 0);
}

TEST_F(ProgramFolderTest, AutoRestartFileGivesItsOperatorOnce)
{
    // The first five characters before the operator are dropped, and the line end is not part of
    // the scrambled text.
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
    // Found names are added to the list, whatever their letter case; sorting makes their order
    // certain.
    ListFiles(folder.file(QStringLiteral("_QSQ*.*")), names);
    names.sort();
    EXPECT_EQ(names, (QStringList{"_QSQ001.DB", "_qsq002.tmp", "first"}));
    RemoveTempQSQ();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_QSQ001.DB"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("keep.DB"))));
}
