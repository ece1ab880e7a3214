/*
 * Checks that the online transaction form keeps its grid in step with a TOnlineLines object the
 * test also writes to, and how the client's controller filter and the snap box behave.
 */
#include "TestSupport.h"

#include "comm/trans/OnlineLines.h"
#include "console/forms/TransOnlineForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>

namespace {

// Saves the edition and role when created and puts them back at the end of the test, also after a
// failed check. IniCfg is not saved but reset to its defaults.
struct RoleGuard {
    bool net = NetEdition;
    QString role = StationRole;
    ~RoleGuard()
    {
        NetEdition = net;
        StationRole = role;
        IniCfg = TIniSettings{};
    }
};

TEST(TransOnlineForm, ClientFilterEmptiesTheLinesForTheServerToRefill)
{
    RoleGuard guard;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    TOnlineLines lines;
    lines.ControllerFilter = QStringLiteral("stale");
    // The constructor itself has to replace the stale filter.
    TTransOnlineForm form(lines, nullptr, false);
    EXPECT_EQ(lines.ControllerFilter, QStringLiteral("_ALL_"));
    EXPECT_TRUE(form.Panel4->isVisibleTo(&form));
    ASSERT_EQ(form.ComboBox1->count(), 1);
    EXPECT_EQ(form.ComboBox1->itemText(0), QStringLiteral("All Controllers"));
    form.ComboBox1->addItem(QStringLiteral("DOOR2"));
    lines.AppendOneLine(QStringLiteral("DOOR1"), {}, {}, {}, {}, {}, {}, QStringLiteral("0"), QStringLiteral("1"));
    form.ComboBox1->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // sends it.
    Q_EMIT form.ComboBox1->activated(1);
    EXPECT_EQ(lines.ControllerFilter, QStringLiteral("DOOR2"));
    EXPECT_EQ(lines.LineCount, 0);
    EXPECT_EQ(form.OnlineGrid->item(0, 0)->text(), QString());
    Q_EMIT form.ComboBox1->activated(0);
    EXPECT_EQ(lines.ControllerFilter, QStringLiteral("_ALL_"));
}

TEST(TransOnlineForm, GridFollowsTheLinesAndHidesTheCodeColumns)
{
    RoleGuard guard;
    TOnlineLines lines;
    TTransOnlineForm form(lines, nullptr, false);
    EXPECT_EQ(form.OnlineGrid->rowCount(), 49);
    EXPECT_EQ(form.OnlineGrid->columnCount(), 9);
    EXPECT_TRUE(form.OnlineGrid->isColumnHidden(7));
    EXPECT_TRUE(form.OnlineGrid->isColumnHidden(8));
    EXPECT_FALSE(form.Panel4->isVisibleTo(&form));
    for (int i = 1; i <= 50; ++i)
        lines.AppendOneLine(QStringLiteral("D%1").arg(i), {}, {}, {}, {}, {}, {}, QStringLiteral("0"), QString::number(i));
    // The 49 rows hold the latest lines: after 50 appends D1 has dropped out, so row 0 shows D2
    // and row 48 shows D50.
    EXPECT_EQ(form.OnlineGrid->item(0, 0)->text(), QStringLiteral("     D2"));
    EXPECT_EQ(form.OnlineGrid->item(48, 0)->text(), QStringLiteral("     D50"));
    // Unsnapping puts the window back where it stood.
    form.SnaptoFPlan_CB->setChecked(true);
    EXPECT_TRUE(form.Snapped());
    EXPECT_EQ(form.height(), 200);
    form.SnaptoFPlan_CB->setChecked(false);
    EXPECT_EQ(form.geometry(), QRect(80, 100, 810, 550));
    EXPECT_FALSE(form.isVisible());
}

} // namespace
