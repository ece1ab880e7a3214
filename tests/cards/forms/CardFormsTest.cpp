// The card holder windows on local tables, offscreen: the editor's buttons and captions
// through a whole add, the batch chooser running a batch add, the preferences dialog's
// save/cancel state and the search dialog's fourth kind.

#include "../../comm/PlainStation.h"
#include "../CardFixture.h"
#include "cards/OneCardSender.h"
#include "cards/forms/BatchDlgs.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/CardPrefDlg.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/forms/ModalDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

class CardFormsTest : public CardKindTest {
protected:
    void SetUp() override
    {
        // The program-wide settings are reset before the base opens its tables and once more after
        // it has closed them, so no test passes its settings on to the next.
        PlainStation();
        CardKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The captions decide which user fields the editor shows: User3 has one and is visible,
        // while the empty User4 hides its field.
        exec("insert into cardpref (\"Sort Order\", \"Auto Download\", User1, User2, User3, User4) values ('Staff #', 0, 'Department', 'Position', 'Colour', '')");
        exec("insert into accmain (tag_name) values ('Staff')");
        holder("S1", "000101", "Ann");
    }
    void TearDown() override
    {
        // The runner installed by a test captures that test's locals, so it must not outlive the
        // test.
        SetModalRunner(nullptr);
        CardKindTest::TearDown();
        PlainStation();
    }
    // Each of these members is built on the ones above it, so the declaration order must stay as
    // it is.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TOneCardSender sender{cmds, db};
};

INSTANTIATE_TEST_SUITE_P(Local, CardFormsTest, ::testing::Values(DbKind::Local), KindName);

TEST_P(CardFormsTest, TheEditorAddsAHolderAndItsCloseButtonFollowsTheState)
{
    TCardHolderDlg dlg(db, cmds, sender);
    dlg.show();
    EXPECT_EQ(dlg.DBGrid1->rowCount(), 1);
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");
    EXPECT_FALSE(dlg.UpdateButton->isEnabled());
    EXPECT_TRUE(dlg.User3Combo->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.User4Edit->isVisibleTo(&dlg));

    dlg.AddButton->click();
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
    EXPECT_TRUE(dlg.UpdateButton->isEnabled());
    EXPECT_FALSE(dlg.AddButton->isEnabled());
    EXPECT_EQ(dlg.PinEdit->text(), "0000");
    // The signal is emitted by hand because QLineEdit sends textEdited only for typing, not for
    // setText.
    Q_EMIT dlg.StaffEdit->textEdited("S2");
    Q_EMIT dlg.CardEdit->textEdited("12345");
    dlg.UpdateButton->click();
    // Five digits are refused, and the editor stays in its adding state so that the number can be
    // corrected and Update pressed again.
    EXPECT_EQ(Shown, QStringList{"Card # : 6 digits expected."});
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
    Q_EMIT dlg.CardEdit->textEdited("000102");
    dlg.UpdateButton->click();
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");
    EXPECT_EQ(dlg.DBGrid1->rowCount(), 2);
    EXPECT_EQ(dlg.StaffEdit->text(), "S2");
    EXPECT_EQ(value("select card_number from cards where staff_number='S2'"), "000102");
}

TEST_P(CardFormsTest, TheChooserRunsABatchAddAndKeepsItsChange)
{
    TBatchSelForm chooser(db);
    bool refreshed = false;
    chooser.RefreshEditor = [&] { refreshed = true; };
    // The value -1 would remain if the runner never reached the batch dialog.
    int gaugeAtEnd = -1;
    QString panel;
    // The runner stands in for the modal loop: it gets the dialog the chooser opens, fills it and
    // presses Start. The results are read straight after the click, so the batch must have
    // finished inside it.
    SetModalRunner([&](QDialog &d) {
        auto *add = qobject_cast<TBatchAddDlg *>(&d);
        if (!add) return 0;
        add->StartCardNo->setText("000200");
        add->EndCardNo->setText("000202");
        add->StartButton->click();
        gaugeAtEnd = add->Gauge1->value();
        panel = add->MessagePanel->text();
        return 0;
    });
    chooser.AddButton->click();
    // Both ends of the range count, so 000200 to 000202 makes three cards. Each gets its card
    // number as staff number as well, which is how 000201 is looked up below.
    EXPECT_EQ(panel, "3 Inserted");
    EXPECT_EQ(gaugeAtEnd, 100);
    EXPECT_TRUE(chooser.CardsChanged);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(value("select name from cards where staff_number='000201'"), "TEMPORARY");
}

TEST_P(CardFormsTest, TheLocalPreferencesSaveOrCancelWhileTheDialogStaysOpen)
{
    TCardPrefDlg dlg(db);
    EXPECT_FALSE(dlg.SqlForm());
    EXPECT_EQ(dlg.SaveButton->text(), "&Close");
    EXPECT_FALSE(dlg.CancelButton->isEnabled());
    dlg.User3Edit->setText("Team");
    Q_EMIT dlg.User3Edit->textEdited("Team");
    EXPECT_EQ(dlg.SaveButton->text(), "&Save");
    dlg.CancelButton->click();
    // Cancel brings back the stored caption, and since nothing was saved the dialog still reports
    // no changed setting.
    EXPECT_EQ(dlg.User3Edit->text(), "Colour");
    EXPECT_FALSE(dlg.SettingChanged());
    Q_EMIT dlg.User3Edit->textEdited("Team");
    dlg.User3Edit->setText("Team");
    Q_EMIT dlg.User3Edit->textEdited("Team");
    dlg.SaveButton->click();
    EXPECT_TRUE(dlg.SettingChanged());
    EXPECT_EQ(dlg.SaveButton->text(), "&Close");
    EXPECT_EQ(value("select user3 from cardpref"), "Team");
    // The saved caption is also offered as a sort order at once, without opening the dialog again.
    EXPECT_TRUE(dlg.SortBox->findText("Team") >= 0);
}

TEST_P(CardFormsTest, TheSearchDialogOffersOneFourthKind)
{
    const struct {
        bool allowDup;
        const char *caption;
        const char *fourth;
    } cases[] = {{false, "", ""}, {false, "Colour", "Colour"}, {true, "Colour", "2nd Card#"}};
    for (const auto &c : cases) {
        SCAllowDupOn = c.allowDup;
        TSearchCardForm f(db);
        f.SetUser3Caption(c.caption);
        f.show();
        EXPECT_EQ(f.KindButtons[3]->isVisible(), QString(c.fourth) != "");
        if (f.KindButtons[3]->isVisible()) {
            EXPECT_EQ(f.KindButtons[3]->text(), c.fourth);
        }
        // Kind 2 searches by name and shows the list of names; OK then carries the chosen name
        // over to SearchName.
        f.ChooseKind(2);
        EXPECT_TRUE(f.NameList->isVisible());
        f.NameList->setCurrentText("Ann");
        f.OkButton->click();
        EXPECT_EQ(f.SearchName->text(), "Ann");
    }
    // This switch is program-wide, so it is put back for the tests that follow.
    SCAllowDupOn = false;
}

} // namespace
