/*
 * Checks how an operator's numbered rights turn into enabled menu items and buttons, and how those
 * rights are read from the priority table. The state functions take a TPriorityRights and return
 * lists of TControlState, which ApplyControlStates then applies to actions found by name. Most
 * tests compare these lists directly; one builds the real menus, and the last group reads rights
 * and department lists from both database kinds.
 */
#include "KindDb.h"

#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QSet>

namespace {

// A state whose enabled value is unset leaves the control as it is, so it is not counted as
// enabled; the optional must be tested before it is read.
QSet<QString> enabledNames(const QList<TControlState> &states)
{
    QSet<QString> out;
    for (const TControlState &s : states)
        if (s.enabled && *s.enabled) out << s.name;
    return out;
}

// Builds rights as a successful read would leave them, with just the given numbers on. A default
// TPriorityRights differs from only({}) in ExitAllowed, and that alone decides whether the setup
// menu opens.
TPriorityRights only(std::initializer_list<int> rights, bool exitAllowed = true)
{
    TPriorityRights r;
    for (int i : rights) r.F[i] = true;
    r.ExitAllowed = exitAllowed;
    return r;
}

TEST(RightsTable, EachRightEnablesItsMenuItems)
{
    // One right is switched on at a time, so an item listed under several rights, such as
    // "Database3", is shown to need just one of them. Right 7 opens no menu item.
    struct Case { int right; QSet<QString> menus; };
    const Case cases[] = {
        {1, {"Timers1"}},
        {4, {"SystemUsers1", "SystemSetup1", "Preferences1"}},
        {7, {}},
        {8, {"DoorAccessibility1", "FloorZones1", "FloorAccessibility1", "Cardholders1", "Database3"}},
        {9, {"Controllers2", "Database3"}},
        {10, {"Help1", "Contents1"}},
        {13, {"Ctrl_Controller", "Controllers1", "ctrl_modem"}},
        {19, {"View1", "FloorPlanPanel1"}},
        {23, {"ctrl_sensor", "Controllers1"}},
        {25, {"Utilities1", "Locate1", "AreaTrace1", "Backup1", "Restore1", "ExportTransactions1", "ChangePassword1", "Reindex1",
              "SystemInformation1"}},
        {26, {"Outputs1", "Database3"}},
        {27, {"Sensors1", "Database3"}},
        {28, {"TMS1"}},
    };
    for (const Case &c : cases) {
        QSet<QString> expected = c.menus;
        expected << QStringLiteral("Setup1"); // any read of the rights allows the setup menu
        EXPECT_EQ(enabledNames(PDMenuStates(only({c.right}), false)), expected) << "F" << c.right;
    }
}

TEST(RightsTable, NoRightsLeaveSetupAndTheSystemButton)
{
    const TPriorityRights none = only({});
    EXPECT_EQ(enabledNames(PDMenuStates(none, false)), QSet<QString>{"Setup1"});
    EXPECT_EQ(enabledNames(MainButtonStates(none)), QSet<QString>{"SystemButton"});
    EXPECT_EQ(enabledNames(Panel4ButtonStates(none)), QSet<QString>{"NI_exit_button"});
    EXPECT_EQ(enabledNames(MapButtonStates(none, false, false)), QSet<QString>{"ExitBut"});
    // Without a read of the rights nothing at all.
    EXPECT_TRUE(enabledNames(PDMenuStates(TPriorityRights{}, false)).isEmpty());
}

TEST(RightsTable, NetworkedEditionBranches)
{
    const QList<TControlState> s = PDMenuStates(only({15}), true);
    const QSet<QString> on = enabledNames(s);
    EXPECT_TRUE(on.contains("View1"));           // always in the networked edition
    EXPECT_TRUE(on.contains("FloorPlanPanel1")); // even with F19 off
    EXPECT_TRUE(on.contains("TreeViewPanel1"));
    for (const TControlState &c : s)
        if (c.name == QLatin1String("ExpandAll1")) {
            // This item is governed by visibility alone: its enabled value stays unset.
            EXPECT_FALSE(c.enabled.has_value());
            EXPECT_TRUE(*c.visible);
        }
    const QList<TControlState> map = MapButtonStates(only({15}), true, true);
    EXPECT_TRUE(*map.last().visible);
}

TEST(RightsTable, LoggedOutStateDisablesEveryRightsItem)
{
    const QList<TControlState> off = AllPDMenusDisabled();
    // Only the setup menu stays open, for its logout and exit entries.
    EXPECT_EQ(enabledNames(off), QSet<QString>{QStringLiteral("Setup1")});
    // Collects the names that the rights can govern. An item missing from the logged-out list
    // would keep the state of the previous operator after a logout.
    QSet<QString> governed;
    for (const TControlState &c : PDMenuStates(only({}), false)) governed << c.name;
    QSet<QString> disabled;
    for (const TControlState &c : off) disabled << c.name;
    EXPECT_TRUE(disabled.contains(governed)) << "every rights-driven item has its place in the logged-out state";
}

TEST(MainMenus, StatesReachTheActionsByName)
{
    QMainWindow w;
    BuildMainMenus(&w);
    // The order matters: everything is disabled first, then the operator's rights open their
    // items. The other way round, the first right's menu would be shut again.
    ApplyControlStates(&w, AllPDMenusDisabled());
    ApplyControlStates(&w, PDMenuStates(only({1}), false));
    QSet<QString> enabled;
    for (const TControlState &c : AllPDMenusDisabled())
        if (QAction *a = FindControlAction(&w, c.name); a && a->isEnabled()) enabled << c.name;
    EXPECT_EQ(enabled, (QSet<QString>{"Setup1", "Timers1"}));
    EXPECT_FALSE(FindControlAction(&w, QStringLiteral("ExpandAll1"))->isVisible());
    // Items no right governs keep their state.
    EXPECT_TRUE(FindControlAction(&w, QStringLiteral("Logout1"))->isEnabled());
    EXPECT_TRUE(FindControlAction(&w, QStringLiteral("AuditTrail1"))->isEnabled());
}

// The members are destroyed in reverse order, so the database objects go before the folder that
// was set up with them.
class RightsDbTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    bool server() const { return GetParam() == DbKind::Server; }
    // The server kind stores a right as a letter, the local kind as a number. The quotes are part
    // of the text because it is pasted into the insert statement.
    QString yes() const { return server() ? QStringLiteral("'Y'") : QStringLiteral("1"); }
    QString no() const { return server() ? QStringLiteral("'N'") : QStringLiteral("0"); }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(RightsDbTest, RowsGrantOnlyWhatTheySay)
{
    QStringList cols, values;
    for (int i = 1; i <= 28; ++i) {
        cols << QStringLiteral("F%1").arg(i);
        // F1 is granted on both kinds. F2 gets a lower-case letter on the server and a plain "no"
        // on the local kind, so its check below holds for both.
        values << (i == 1 ? yes() : (i == 2 && server() ? QStringLiteral("'y'") : no()));
    }
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into priority (Tag_Name, ") + cols.join(',') + QStringLiteral(") values ('PRIO002', ") + values.join(',') + ')'));
    TPriorityRights r;
    ASSERT_TRUE(ReadPriorityRights(db, QStringLiteral("PRIO002"), r));
    EXPECT_TRUE(r[1]);
    EXPECT_FALSE(r[2]); // a lower-case "y" grants nothing
    EXPECT_TRUE(r.ExitAllowed);

    // A level without a row: no rights at all, whatever was read before; only leaving stays.
    EXPECT_FALSE(ReadPriorityRights(db, QStringLiteral("GONE"), r));
    for (int i = 1; i <= 28; ++i) EXPECT_FALSE(r[i]) << i;
    EXPECT_TRUE(r.ExitAllowed);
    // The quotes are compared as part of the name, so this finds no row either.
    EXPECT_FALSE(ReadPriorityRights(db, QStringLiteral("' or '1'='1"), r));
}

// The photo column of sysopr holds the name of the operator's group. The result is a quoted,
// comma-separated list; with nothing to list it is a pair of quotes, and the group "All" gives
// "_ALL_" instead of a list.
TEST_P(RightsDbTest, DepartmentListsOfTheOperatorsGroup)
{
    QString depts, ctrls;
    GetARDeptList(db, QStringLiteral("NOBODY"), depts, ctrls);
    EXPECT_EQ(depts, QStringLiteral("''"));
    EXPECT_EQ(ctrls, QStringLiteral("''"));

    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set photo='All'")));
    GetARDeptList(db, QStringLiteral("OVRA"), depts, ctrls);
    EXPECT_EQ(depts, QStringLiteral("_ALL_"));
    EXPECT_EQ(ctrls, QStringLiteral("_ALL_"));

    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set photo='Night'")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into DeptNAcc (Tag_Name, Dept) values ('Night', 'A')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into DeptNAcc (Tag_Name, Dept) values ('Night', 'B')")));
    // The group has two departments but no controllers, so one list is filled while the other
    // falls back to the empty pair of quotes.
    GetARDeptList(db, QStringLiteral("OVRA"), depts, ctrls);
    EXPECT_EQ(depts, QStringLiteral("'A','B'"));
    EXPECT_EQ(ctrls, QStringLiteral("''"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RightsDbTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
