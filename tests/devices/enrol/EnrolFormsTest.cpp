// The two windows as views: the door table editor edits and saves one row, and the
// download window shows the lists and refuses a bad user ID.

#include "EnrolFixture.h"

#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolConfigForm.h"
#include "devices/enrol/forms/EnrolForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using EnrolForms = EnrolKindTest;

TEST_P(EnrolForms, TheDoorEditorEditsAndSavesOneRow)
{
    for (const char *tag : {"R1", "R2"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values (:t, 'OV5500', '1')"),
                               {{QStringLiteral("t"), QLatin1String(tag)}}));
    TEnrolConfigForm form(db);
    form.show();
    ASSERT_EQ(form.Grid->rowCount(), 2);
    EXPECT_EQ(form.Grid->item(1, 0)->text(), QStringLiteral("R2"));
    form.Grid->selectRow(1);
    form.EditBtn->click();
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(form.EditBtn->text(), QStringLiteral("Save"));
    EXPECT_FALSE(form.Grid->isEnabled());
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("R2"));
    form.InMasterBox->setChecked(true);
    form.OutRdrBox->setChecked(true);
    form.OutUnitBox->setCurrentText(QStringLiteral("02"));
    form.InIPEdit->setText(QStringLiteral("10.1.1.5"));
    form.EditBtn->click();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.EditBtn->text(), QStringLiteral("Edit"));
    EXPECT_EQ(form.Grid->item(1, 3)->text(), QStringLiteral("Y"));
    EXPECT_EQ(form.Grid->item(1, 5)->text(), QStringLiteral("02"));
    EXPECT_EQ(form.Grid->item(1, 6)->text(), QStringLiteral("10.1.1.5"));
    // Cancel leaves the row as it was.
    form.Grid->selectRow(0);
    form.EditBtn->click();
    form.InRdrBox->setChecked(true);
    form.CloseBtn->click();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.Grid->item(0, 1)->text(), QStringLiteral("N"));
    EXPECT_TRUE(form.isVisible());
    form.CloseBtn->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_P(EnrolForms, TheDownloadWindowShowsTheListsAndRefusesABadUserId)
{
    const QString role = StationRole;
    const bool net = NetEdition;
    // As a client station the window takes no line.
    NetEdition = true;
    StationRole = QStringLiteral("C");
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into QJList (E_Card, E_Data) values ('000123', 'T'), ('000777', 'S')")));
    TEnrolDriver driver(db, folder.path());
    driver.Units.Hooks = units->Hooks;
    driver.Units.Hooks.MemoLine = [&driver](const QString &t) { Q_EMIT driver.MemoLine(t); };
    driver.Units.Hooks.QueueJob = [](const QString &, const QString &) { return true; };
    {
        TEnrolForm form(driver);
        form.show();
        EXPECT_EQ(form.MasterLabel->text(), QStringLiteral("M1"));
        EXPECT_EQ(form.TempList_LB->count(), 1);
        EXPECT_EQ(form.TempTotal_Pnl->text(), QStringLiteral("1"));
        EXPECT_EQ(form.SCardTotal_Pnl->text(), QStringLiteral("1"));
        form.UserIdEdit->setText(QStringLiteral("1000000"));
        form.DownOneBtn->click();
        EXPECT_EQ(Shown.last(), QStringLiteral("Invalid User ID."));
        form.UserIdEdit->setText(QStringLiteral("55"));
        form.DownOneBtn->click();
        EXPECT_EQ(form.UserIdEdit->text(), QStringLiteral("000055"));
        form.close();
    }
    EXPECT_EQ(driver.UserId, QStringLiteral("000055"));
    EXPECT_FALSE(driver.Units.SerialOpen());
    NetEdition = net;
    StationRole = role;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnrolForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
