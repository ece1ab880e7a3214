/*
 * Drives the menus, pickers, backup, setup, reindex, console and information windows by clicking
 * their buttons or calling their handlers, and checks the state they leave behind. The fixture
 * opens a local station database with a fresh schema for each test. Windows take hooks or right
 * checks as arguments, so a test decides what the operator may do. The security code and the
 * polling switch are globals the tests change, and they return to fixed values afterwards.
 */
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IPSecurityCode.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/forms/InfoForms.h"
#include "core/forms/RAZizoForm.h"
#include "core/forms/ReidxForm.h"
#include "core/forms/SettingsForms.h"
#include "core/forms/SqlBackRestForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class UtilityForms : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The kind and folder are set before connecting, and the schema comes last because its
        // tables need an open database.
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        // Drops messages a test did not collect, so they cannot count against the next one.
        MsgBox::TakeShown();
        IPSecurityCode = QStringLiteral("00000000");
        ScanningOn = true;
    }
    StationDb db;
};

TEST_F(UtilityForms, SystemMenuFollowsTheOperatorsRights)
{
    int opened = 0;
    TMenuHooks hooks;
    // A button needs both an opener and the right. Timers has an opener but lacks right 1;
    // Holidays has the right but no opener; both stay disabled.
    hooks.HasRight = [](int right) { return right != 1; }; // no Timer right
    for (const char *key : {"Timers", "TimeZones", "Exit"})
        hooks.Openers.insert(QLatin1String(key), [&opened](QWidget *) { ++opened; return false; });
    // Created without a parent, so the smart pointer is what deletes the menu.
    std::unique_ptr<TMenuForm> menu(CreateSystemSelForm(nullptr, hooks));
    EXPECT_EQ(menu->windowTitle(), QStringLiteral("System"));
    EXPECT_FALSE(menu->Buttons.value(QStringLiteral("Timers"))->isEnabled());
    EXPECT_TRUE(menu->Buttons.value(QStringLiteral("TimeZones"))->isEnabled());
    EXPECT_TRUE(menu->Buttons.value(QStringLiteral("Exit"))->isEnabled());
    EXPECT_TRUE(menu->CloseButton->isEnabled());
    // A dialog the station does not have stays disabled whatever the rights.
    EXPECT_FALSE(menu->Buttons.value(QStringLiteral("Holidays"))->isEnabled());

    TMenuHooks none;
    // Without hooks the six buttons are still built, but one with no opener cannot be used.
    std::unique_ptr<TMenuForm> util(CreateUtil1Form(nullptr, none));
    EXPECT_EQ(util->Buttons.size(), 6);
    EXPECT_FALSE(util->Buttons.value(QStringLiteral("Reindex"))->isEnabled());
}

TEST_F(UtilityForms, PickersFollowRightsAndCloseOpensNothing)
{
    TdatabaseForm picker([](int right) { return right != 8; });
    EXPECT_FALSE(picker.CardBtn->isEnabled());
    EXPECT_TRUE(picker.ReaderBtn->isEnabled());
    picker.CloseBtn->click();
    // Tag carries the choice back to the caller: closing leaves 0, the sensor button sets 3.
    EXPECT_EQ(picker.Tag, 0);
    TdatabaseForm picker2([](int) { return true; });
    picker2.SensorBtn->click();
    EXPECT_EQ(picker2.Tag, 3);

    Thelpselform help([](int) { return false; }, nullptr);
    EXPECT_FALSE(help.ContentsBtn->isEnabled());
    // About needs no right, so it stays enabled although every right is refused here.
    EXPECT_TRUE(help.AboutBtn->isEnabled());
}

TEST_F(UtilityForms, BackupChoicesAreNeverBothTicked)
{
    TSQL_BackRestForm f(db, {});
    f.show();
    EXPECT_TRUE(f.DatabaseCB->isChecked());
    // Ticking one box clears the other, and the lines below check it in both directions.
    f.TransCB->setChecked(true);
    EXPECT_FALSE(f.DatabaseCB->isChecked());
    f.DatabaseCB->setChecked(true);
    EXPECT_FALSE(f.TransCB->isChecked());
    EXPECT_EQ(f.FromEdit->text().size(), 10);

    TSQL_BackRestForm r(db, {});
    // Set before show, which is when the window takes its restore title and hides the backup
    // parts.
    r.RestoreMode = true;
    r.show();
    EXPECT_EQ(r.windowTitle(), QStringLiteral("Restore"));
    EXPECT_TRUE(r.BackupBtn->isHidden());
    EXPECT_TRUE(r.TransGroup->isHidden());
    EXPECT_FALSE(r.RestoreBtn->isHidden());
}

TEST_F(UtilityForms, SystemSetupReadsTheMaskBoxByPosition)
{
    WriteIPSecurityCode(10, 200, 3, 0);
    TSysSetupForm f(db);
    // The box pads each part to three places, so 10, 200, 3 and 0 appear as " 10-200-  3-  0".
    EXPECT_EQ(f.MaskEdit1->displayText(), QStringLiteral(" 10-200-  3-  0"));
    f.MaskEdit1->setText(QStringLiteral("1-2-3-4"));
    f.WID_Edit->setText(QStringLiteral("apiuser"));
    f.QVW_Edit->setText(QStringLiteral("password1"));
    f.Button1Click();
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    // Each part becomes two digits of the code, so 1-2-3-4 gives 01020304 although the parts were
    // typed without padding.
    EXPECT_EQ(IPSecurityCode, QStringLiteral("01020304"));
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

// The window leaves polling as it is while it stands open; its rebuild takes the tables
// offline and holds polling for as long as it runs, then gives it back as it was.
TEST_F(UtilityForms, ReindexDialogHoldsPollingForItsRebuildOnly)
{
    // Both starting states are tried, since a rebuild that simply switched polling on afterwards
    // would pass with the first alone.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "polling on" : "polling off");
        ScanningOn = before;
        TReidxForm f(db);
        f.show();
        EXPECT_EQ(ScanningOn, before);
        bool scanningInRebuild = false;
        int progress = 0;
        // The rebuild runs inside the button handler, so changes of the progress line are the
        // moments at which the test can look at ScanningOn. One sighting of it switched on is
        // remembered.
        QObject::connect(f.ProgressEdit, &QLineEdit::textChanged, [&] {
            ++progress;
            scanningInRebuild = scanningInRebuild || ScanningOn;
        });
        f.Edit1->setText(QStringLiteral("cards.db"));
        f.ReidxButtonClick();
        // Without a single progress change the polling check below would pass having looked at
        // nothing.
        EXPECT_GT(progress, 0);
        EXPECT_FALSE(scanningInRebuild);
        EXPECT_EQ(ScanningOn, before);
        // A fresh installation has no catalogue: the engine rebuilds the table, and nothing is
        // to be said beyond the progress line.
        EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
        // The table is named without its extension and in capitals: cards.db becomes CARDS.
        EXPECT_EQ(f.ProgressEdit->text(), QStringLiteral("CARDS Reindexed."));
        EXPECT_TRUE(f.CloseButton->isEnabled());
        f.CloseButton->click();
        EXPECT_EQ(ScanningOn, before);
    }
}

TEST_F(UtilityForms, ConsoleWindowAddsItsLines)
{
    TRAZizoForm f(db, {});
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("> Welcome to RAZizo !"));
    // Keys go in one at a time; the carriage return ends the line, which is echoed and followed by
    // its result.
    for (const QChar c : QStringLiteral("pdo Door")) f.Memo1KeyPress(c);
    f.Memo1KeyPress(QLatin1Char('\r'));
    EXPECT_TRUE(f.Memo1->toPlainText().endsWith(QStringLiteral("> You said: pdo Door\n> Failed.")));
}

TEST_F(UtilityForms, SystemInformationWindow)
{
    TSysInfoForm f(db);
    f.show();
    EXPECT_FALSE(f.TotalEdit->text().isEmpty());
    // The schema was just created and holds no cards, so the count is 0.
    EXPECT_EQ(f.CardsEdit->text(), QStringLiteral("0"));
}

} // namespace
