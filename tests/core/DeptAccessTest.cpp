/*
 * Checks how an access group maps to departments and controllers. The name-matching helpers are
 * tested without a database; TDeptAccess is then run against tables filled through kind->exec,
 * once per database kind. Each of those tests calls Prepare before it reads or saves a group, and
 * the message box responder lets DeleteGroup run without a user.
 */
#include "KindDb.h"

#include "core/DeptAccess.h"

namespace {

TEST(DeptTicks, AllTicksEverythingElseByName)
{
    const QStringList items{"ADMIN", "SALES", "STORE"};
    EXPECT_EQ(TicksForRows(items, {"SALES"}), (QList<bool>{false, true, false}));
    // GONE matches no row and adds no tick, so STORE alone ticks the third place.
    EXPECT_EQ(TicksForRows(items, {"GONE", "STORE"}), (QList<bool>{false, false, true}));
    EXPECT_EQ(TicksForRows(items, {"_ALL_"}), (QList<bool>{true, true, true}));
    EXPECT_TRUE(IsRefusedGroupTag(QStringLiteral("all")));
    EXPECT_TRUE(IsRefusedGroupTag(QStringLiteral("   ")));
    EXPECT_FALSE(IsRefusedGroupTag(QStringLiteral("Night")));
}

class DeptAccessTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    // Members are destroyed in reverse order: kind goes first, then db, and the folder last.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(DeptAccessTest, BuiltInGroupAndTheOneMigration)
{
    QStringList cols;
    for (int i = 1; i <= 32; ++i) cols << QStringLiteral("D%1 varchar(25)").arg(i);
    ASSERT_TRUE(kind->exec(QStringLiteral("create table deptacc (tag_name varchar(12), ") + cols.join(QStringLiteral(", ")) + QLatin1Char(')')));
    // D2 is empty between two filled columns; the expected list closes the gap and gives SALES,
    // STORE.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into deptacc (tag_name, D1, D2, D5) values ('Day', 'SALES', '', 'STORE')")));
    // The old row for All names X, yet its departments must read as _ALL_ below.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into deptacc (tag_name, D1) values ('All', 'X')")));
    TDeptAccess access(db);
    access.Prepare();
    access.Prepare(); // a second opening copies nothing more
    EXPECT_EQ(access.Groups(), (QStringList{"All", "Day"}));
    EXPECT_EQ(access.GroupDepartments(QStringLiteral("Day")), (QStringList{"SALES", "STORE"}));
    EXPECT_EQ(access.GroupDepartments(QStringLiteral("All")), QStringList{"_ALL_"});
    EXPECT_EQ(access.GroupControllers(QStringLiteral("All")), QStringList{"_ALL_"});
}

TEST_P(DeptAccessTest, SaveReplacesAndDeleteChecksOperators)
{
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    TDeptAccess access(db);
    access.Prepare();
    ASSERT_TRUE(access.SaveGroup(QStringLiteral("Night"), {"SALES", "STORE"}, {"Door1"}));
    // The second save leaves nothing of the first: SALES and Door1 must be gone.
    ASSERT_TRUE(access.SaveGroup(QStringLiteral("Night"), {"STORE"}, {"Door2"}));
    EXPECT_EQ(access.GroupDepartments(QStringLiteral("Night")), QStringList{"STORE"});
    EXPECT_EQ(access.GroupControllers(QStringLiteral("Night")), QStringList{"Door2"});
    EXPECT_FALSE(access.SaveGroup(QStringLiteral("ALL"), {}, {}));

    // With no where clause this puts Night on each operator row, which makes the group count as in
    // use.
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set photo='Night'")));
    EXPECT_EQ(access.DeleteGroup(QStringLiteral("Night")), TDeptAccess::DeleteResult::InUse);
    EXPECT_EQ(MsgBox::TakeShown().last().text, QStringLiteral("Night is in use."));
    EXPECT_EQ(access.DeleteGroup(QStringLiteral("All")), TDeptAccess::DeleteResult::Ignored);
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set photo=''")));
    EXPECT_EQ(access.DeleteGroup(QStringLiteral("Night")), TDeptAccess::DeleteResult::Deleted);
    EXPECT_EQ(MsgBox::TakeShown().last().text, QStringLiteral("Delete Night ?"));
    EXPECT_EQ(access.Groups(), QStringList{"All"});
    // A group saved without departments is no longer listed; its controllers stay.
    ASSERT_TRUE(access.SaveGroup(QStringLiteral("Empty"), {}, {"Door1"}));
    EXPECT_EQ(access.Groups(), QStringList{"All"});
    EXPECT_EQ(access.GroupControllers(QStringLiteral("Empty")), QStringList{"Door1"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeptAccessTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
