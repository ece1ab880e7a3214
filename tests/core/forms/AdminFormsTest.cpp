/*
 * Drives the priority, operator and department dialogs by calling their click handlers directly
 * and reading the widgets afterwards, so neither mouse nor event loop is needed. These tests run
 * once on each kind of database, with message boxes answered automatically and their texts
 * collected for checking. The face login window needs no database and is tested once, by calling
 * its timer handler.
 */
#include "KindDb.h"

#include "core/forms/DeptAccForm.h"
#include "core/forms/FRScrForm.h"
#include "core/forms/PriorSelForm.h"
#include "core/forms/SysUserForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>

namespace {

// The parameter chooses the kind of database the setup macro builds. The responder answers every
// box with its first button, index 0, so no handler waits for a user.
class AdminFormsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    }
    // Taking the boxes empties the store, so each check sees only those shown since the one
    // before.
    QStringList shown()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    // Members are destroyed in reverse order: the folder is declared first so that it outlasts the
    // database and its helper.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(AdminFormsTest, PriorityDialogAddsEditsAndGuardsAll)
{
    TPriorSelForm form(db);
    ASSERT_EQ(form.Grid->count(), 1);
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("All"));
    EXPECT_FALSE(form.RightBoxes[1]->isEnabled());
    // An empty EditMode means viewing and "I" means adding. On the level "All" the update is
    // refused with a message and the mode does not change.
    form.UpdButtonClick();
    EXPECT_EQ(shown(), QStringList{"Read Only."});
    EXPECT_TRUE(form.EditMode.isEmpty());

    form.AddButtonClick();
    // With one level present, the proposed tag carries the number two.
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("PRIO002"));
    EXPECT_TRUE(form.RightBoxes[1]->isEnabled());
    EXPECT_FALSE(form.AddButton->isEnabled());
    form.RightBoxes[17]->setChecked(true);
    form.UpdButtonClick();
    EXPECT_TRUE(form.EditMode.isEmpty());
    EXPECT_EQ(form.Grid->count(), 2);
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("PRIO002"));
    EXPECT_TRUE(form.RightBoxes[17]->isChecked());

    // The proposed tag of a level deleted meanwhile may exist: the dialog stays in adding mode.
    form.AddButtonClick();
    form.TagEdit->setText(QStringLiteral("PRIO002"));
    form.UpdButtonClick();
    EXPECT_EQ(form.EditMode, QStringLiteral("I"));
    EXPECT_EQ(shown(), QStringList{"PRIO002 Is Already Defined."});
    // While a level is being added this button gives up the entry and returns to viewing.
    form.CloButtonClick();
    EXPECT_TRUE(form.EditMode.isEmpty());
}

TEST_P(AdminFormsTest, OperatorDialogKeepsTypedValuesOnARefusal)
{
    TSysUserForm form(db);
    ASSERT_EQ(form.Grid->rowCount(), 1);
    EXPECT_EQ(form.UserIDEdit->text(), QStringLiteral("OVRA"));
    EXPECT_TRUE(form.UserIDEdit->isReadOnly());
    form.AddButtonClick();
    EXPECT_FALSE(form.UserIDEdit->isReadOnly());
    // The level still chosen is that of the operator shown before.
    EXPECT_EQ(form.PriorityList->currentText(), QStringLiteral("All"));
    form.UserIDEdit->setText(QStringLiteral("OVRA"));
    form.NameEdit->setText(QStringLiteral("Second"));
    form.FirstNameEdit->setText(QStringLiteral("Sec"));
    form.LastNameEdit->setText(QStringLiteral("Ond"));
    form.PasswordEdit->setText(QStringLiteral("X"));
    form.UpdateButtonClick();
    EXPECT_EQ(shown(), QStringList{"OVRA : Is Already Defined."});
    EXPECT_EQ(form.EditMode, QStringLiteral("I"));
    EXPECT_EQ(form.NameEdit->text(), QStringLiteral("Second"));
    // Only the ID is typed again. The second update can succeed because the names and the password
    // survived the refusal.
    form.UserIDEdit->setText(QStringLiteral("NEW1"));
    form.UpdateButtonClick();
    EXPECT_TRUE(form.EditMode.isEmpty());
    EXPECT_EQ(form.Grid->rowCount(), 2);
    EXPECT_EQ(form.UserIDEdit->text(), QStringLiteral("NEW1"));
}

TEST_P(AdminFormsTest, DepartmentDialogSavesTicksAndRefusesAll)
{
    // The rows have to exist before the form is built, because its constructor fills the lists.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into user1 (tag_name) values ('SALES')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into user1 (tag_name) values ('STORE')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name) values ('Door1')")));
    TDeptAccForm form(db);
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("All"));
    EXPECT_EQ(form.DeptList->item(1)->checkState(), Qt::Checked);
    form.EditButtonClick();
    EXPECT_FALSE(form.Editing); // the built-in group is never edited

    form.AddButtonClick();
    EXPECT_EQ(form.DeptList->item(0)->checkState(), Qt::Unchecked);
    form.TagEdit->setText(QStringLiteral("Night"));
    form.DeptList->item(1)->setCheckState(Qt::Checked);
    form.CtrlList->item(0)->setCheckState(Qt::Checked);
    // The same button that starts an edit also saves the entry being added; Editing is false again
    // once that has worked.
    form.EditButtonClick();
    EXPECT_FALSE(form.Editing);
    ASSERT_EQ(form.GroupList->count(), 2);
    // Selecting the row shows the saved group. One department is ticked and one is not, so a group
    // saved with all or none would be noticed.
    form.GroupList->setCurrentRow(1);
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("Night"));
    EXPECT_EQ(form.DeptList->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.DeptList->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(form.CtrlList->item(0)->checkState(), Qt::Checked);
}

TEST(FaceLoginWindow, FailureTextAfterTheLastTick)
{
    TempProgramFolder folder;
    TFRScrForm form(folder.path());
    EXPECT_TRUE(form.Timer1->isActive());
    // The handler is called directly instead of waiting for the timer. After 36 calls the bar
    // stands at 35 and the timer has stopped.
    for (int i = 0; i < 36; ++i) form.Timer1Timer();
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("Failed to identify user."));
    EXPECT_EQ(form.ProgressBar1->value(), 35);
    EXPECT_FALSE(form.Result());
}

// Each TEST_P above runs twice, on the local and on the server database, with KindName telling the
// runs apart.
INSTANTIATE_TEST_SUITE_P(Kinds, AdminFormsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
