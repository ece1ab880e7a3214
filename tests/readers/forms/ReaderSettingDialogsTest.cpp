// The reader setting dialog and the PIN codes dialog over their data: capability states
// as the rows change, the three-code models, and codes fitted to the PIN length.

#include "ReaderFixture.h"

#include "readers/forms/PinCodeDlg.h"
#include "readers/forms/RdrDB1Form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Builds the setting dialog and the PIN dialog on four stored readers of different models and
// reads their widgets directly, without showing either window. SetUp writes the rows first, since
// both dialogs take their state from the database. The reader's model decides which controls are
// enabled and how many code boxes there are.
class ReaderSettingDialogs : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("A50", "OV50x0", 1);
        reader("B40", "PD4000", 2);
        reader("C80", "OV8000", 3);
        reader("K48", "OV4800", 4);
        // There is no where clause, so all four readers get length 4, one code too long for it and
        // one too short.
        ASSERT_TRUE(kind->exec("update rdrmain set Pin_Length=4, Pin_Entry0='123456', Pin_Entry1='12'"));
    }
};

// Cases of the local tables only.
class ReaderSettingDialogsOnLocal : public ReaderSettingDialogs {};
INSTANTIATE_TEST_SUITE_P(Local, ReaderSettingDialogsOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(ReaderSettingDialogsOnLocal, TheSettingDialogFollowsItsOwnTableRowByRow)
{
    TRdrDB1Form form(db);
    ASSERT_TRUE(form.Locate("A50"));
    for (QWidget *w : std::initializer_list<QWidget *>{form.PinButton, form.AutoPinCombo, form.ResetTimeEdit, form.CarParkButton})
        EXPECT_FALSE(w->isEnabled());
    ASSERT_TRUE(form.Locate("B40"));
    EXPECT_TRUE(form.CarParkButton->isEnabled());
    ASSERT_TRUE(form.Locate("C80"));
    EXPECT_TRUE(form.CarParkButton->isEnabled());
    EXPECT_TRUE(form.ResetTimeEdit->isEnabled());
}

TEST_P(ReaderSettingDialogs, PinCodesAreFittedAndThreeCodeModelsShowFourDigits)
{
    TPinCodeDlg dlg(db, "A50");
    EXPECT_EQ(dlg.windowTitle(), "A50 Pin Codes");
    ASSERT_EQ(dlg.CodeEdits.size(), 10);
    EXPECT_EQ(dlg.CodeEdits[0]->text(), "3456");
    EXPECT_EQ(dlg.CodeEdits[1]->text(), "0012");
    // At length 5 the first box is cut afresh from the full 123456, not from the 3456 on display,
    // so the 2 comes back.
    dlg.SpinUpClick();
    EXPECT_EQ(dlg.CodeEdits[0]->text(), "23456");
    EXPECT_EQ(dlg.LengthLabel->text(), "5");

    TPinCodeDlg k(db, "K48");
    ASSERT_EQ(k.CodeEdits.size(), 3);
    EXPECT_EQ(k.CodeEdits[0]->inputMask(), "0000;_");
    // The dialog is never shown, so isVisible would be false for any button; isHidden is true only
    // for one hidden explicitly.
    EXPECT_TRUE(k.UpButton->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderSettingDialogs, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
