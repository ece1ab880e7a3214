// The card holder control dialog run offscreen, its message boxes answered in place of a
// person: the reader options per opening mode and page, the send options, the mini-server
// hand-over closing the dialog, and "Remove NoAcc Cards" turning into its own Stop button.

#include "LinkRecorders.h"
#include "../CommandFixture.h"
#include "comm/commands/CommandGlobals.h"
#include "core/DBIniSettings.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace {

class CardCommDialog : public ReaderCommandTest {
protected:
    void SetUp() override
    {
        ReaderCommandTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV5500", 1);
        reader("R2", "OV5500", 2);
        // Staff gets a row for R1 only, and Guest gets none at all. That is what makes the Guest
        // cards count as <No Acc> later.
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Day')"));
        ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Day'"));
        for (const char *c : {"000101", "000202"})
            ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, access_level, pin) values (:s, :c, 'Staff', '0000')",
                                   {{"s", QString("S") + c}, {"c", QString(c)}}));
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, access_level, pin) values ('G', '000303', 'Guest', '0000')"));
    }
    void TearDown() override
    {
        // Both switches are globals, so a test that turns one on would otherwise change the
        // dialogs of the next test.
        SecondCardOn = false;
        CardDirectMode = false;
        ReaderCommandTest::TearDown();
    }
    // The lambda keeps a reference to the form, so it may only be called while that form lives.
    // Call this before the first click that sends.
    void wire(TCardCommForm &form)
    {
        commands_.Send = [this, &form](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) {
            EXPECT_FALSE(form.CloseButton->isEnabled()); // no second operation while one runs
            return record(code, t);
        };
        form.Comm.Commands = &commands_;
    }
    QStringList services()
    {
        return link.Take();
    }
    TCommandSenderStandIn commands_;
    // The station link and the Status window, in the order they were asked.
    QStringList Linked;
    // The recorders keep a pointer to Linked, so Linked has to be declared above them: members are
    // built in order and destroyed in reverse.
    TStationLinkRecorder link{&Linked};
    TStatusWindowRecorder status{&Linked};
    // isVisibleTo asks whether the widget would show if the form did, so hidden parents in between
    // count but the state of the form itself does not.
    static bool shown(QWidget *w, QWidget *form) { return w->isVisibleTo(form); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CardCommDialog, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CardCommDialog, OneFixedReaderHidesTheReaderOptions)
{
    TCardCommForm form(db);
    wire(form);
    form.Tag = 1;
    form.Target->SetReader("R2");
    form.show();
    EXPECT_TRUE(shown(form.Target->ReaderLabel, &form));
    EXPECT_FALSE(shown(form.Target->AllBox, &form));
    EXPECT_FALSE(shown(form.Target->SelectiveButton, &form));
    EXPECT_EQ(form.PageControl->currentIndex(), 0);
    EXPECT_EQ(form.InstallCardCombo->currentText(), "000101");
    form.InstallCardCombo->setCurrentText("000202");
    form.InstallOneCardButton->click();
    // Installing one card first sends command 1 for it and then 38, both to the fixed reader
    // alone.
    EXPECT_EQ(Sent, (QStringList{"1>R2", "38>R2"}));
    EXPECT_TRUE(form.PageControl->isEnabled());
    EXPECT_TRUE(form.InstallOneCardButton->isEnabled());
}

TEST_P(CardCommDialog, PagesDecideWhichOptionsShow)
{
    SecondCardOn = true;
    TCardCommForm form(db);
    form.Tag = 2;
    form.show();
    EXPECT_EQ(form.Target->Reader(), "R1");
    form.Target->AllBox->click();
    EXPECT_TRUE(form.Choice(nullptr).AllReaders);
    EXPECT_TRUE(shown(form.SecondCardBox, &form));
    EXPECT_FALSE(shown(form.ExpiredBox, &form));

    form.PageControl->setCurrentIndex(2);
    // The page hides the All box, so its tick has to go as well; otherwise the page would still
    // aim at all readers with nothing on screen to say so.
    EXPECT_FALSE(form.Target->AllBox->isChecked());
    EXPECT_FALSE(shown(form.Target->AllBox, &form));
    EXPECT_FALSE(shown(form.Target->SelectiveBox, &form));
    EXPECT_FALSE(shown(form.SecondCardBox, &form));

    form.PageControl->setCurrentIndex(1);
    EXPECT_TRUE(shown(form.Target->AllBox, &form));
    EXPECT_TRUE(form.Target->AllBox->isEnabled());
    EXPECT_TRUE(shown(form.SecondCardBox, &form));
    // "Expired Cards Only" belongs to the networked edition's Delete page.
    EXPECT_EQ(shown(form.ExpiredBox, &form), NetEdition);
}

TEST_P(CardCommDialog, NoSendOptionSendsNothingAndLeavesTheButtonUsable)
{
    TCardCommForm form(db);
    wire(form);
    form.show();
    form.InstallCardBox->setChecked(false);
    form.UpdatePinBox->setChecked(false);
    // With both options off the click ends in a message. The buttons must come back on this early
    // way out too, not only after a finished send.
    form.ReloadAllButton->click();
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_EQ(Shown, QStringList{"Send Options not checked !"});
    EXPECT_TRUE(form.ReloadAllButton->isEnabled());
    EXPECT_TRUE(form.CloseButton->isEnabled());
    // The networked edition still asks the link for J1 and then J2 although no command was sent,
    // so the pair stays complete on this path.
    const QStringList held{"SendToServer(J1,XX)", "SendToServer(J2,XX)"};
    EXPECT_EQ(services(), NetEdition ? held : QStringList{});
}

TEST_P(CardCommDialog, MiniServerTakesTheSelectiveInstallForTheReaderShownAndTheDialogCloses)
{
    MiniSvrOn = true;
    QStringList jobs;
    // Returning true means the mini-server has taken the job, and the dialog then sends nothing
    // itself.
    link.Answer = [&jobs](const QString &code, const QString &data) {
        jobs << code + ":" + data;
        return true;
    };
    TCardCommForm form(db);
    wire(form);
    form.show();
    form.Target->SetReader("R2");
    form.Target->SelectiveBox->click();
    form.InstallCardCombo->setCurrentText("000202");
    form.InstallOneCardButton->click();
    // The job's data is the card followed directly by the reader tag: "000202" and "R2" give
    // "000202R2". Ticking the selective box does not change the reader.
    EXPECT_EQ(jobs, QStringList{"$9:000202R2"});
    EXPECT_EQ(services(), (QStringList{"SendToServer($9,000202R2)", "StatusLine(> Install 000202 to R2)", "ShowStatus()"}));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(Sent.isEmpty());
}

// Cases of the server database only.
class CardCommDialogOnServer : public CardCommDialog {};
INSTANTIATE_TEST_SUITE_P(Server, CardCommDialogOnServer, ::testing::Values(DbKind::Server), KindName);

TEST_P(CardCommDialogOnServer, RemoveNoAccTurnsIntoStopOnAServerStation)
{
    IniCfg.Server.RemoveNoAcc = true;
    // Together with 000303 from the fixture this makes two Guest cards, the 2 in the question
    // below.
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, access_level, pin) values ('G2', '000404', 'Guest', '0000')"));
    TCardCommForm form(db);
    wire(form);
    form.show();
    EXPECT_TRUE(shown(form.RemNoAccButton, &form));
    EXPECT_FALSE(shown(form.Target->SelectiveButton, &form));
    // The button takes the exact place of the Selective button, so the two must never be shown
    // together.
    EXPECT_EQ(form.RemNoAccButton->geometry(), form.Target->SelectiveButton->geometry());
    QStringList captions;
    // This runs in the middle of a send, so the click re-enters the button's handler while the
    // removal loop is still active. The second click must mean Stop, not a second removal.
    OnSend = [&](quint8, const TReaderTarget &) {
        captions << form.RemNoAccButton->text();
        EXPECT_FALSE(form.CloseButton->isEnabled());
        form.RemNoAccButton->click(); // the operator presses Stop
    };
    form.RemNoAccButton->click();
    // Stop takes effect after the card in hand: the first of the two is sent and counted, the
    // second is not.
    EXPECT_EQ(Sent, QStringList{"1>R1"});
    EXPECT_EQ(captions, QStringList{"Stop Removing"});
    EXPECT_EQ(Shown, (QStringList{"Remove all 2 <No Acc> cards from R1 ?", "Total 1 cards removed."}));
    EXPECT_EQ(form.RemNoAccButton->text(), "Remove NoAcc Cards");
    EXPECT_TRUE(form.CloseButton->isEnabled());
}

TEST_P(CardCommDialog, CloseGivesThePollDelayBack)
{
    IniCfg.Options.PollDelaySec = 7;
    TCardCommForm form(db);
    // The dialog was built while the delay was 7. Setting 0 afterwards plays a change made while
    // it is open, and closing has to restore the 7.
    IniCfg.Options.PollDelaySec = 0;
    form.show();
    form.CloseButton->click();
    EXPECT_EQ(IniCfg.Options.PollDelaySec, 7);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_P(CardCommDialog, DetailOpensTheChosenCard)
{
    TCardCommForm form(db);
    QStringList opened;
    form.Comm.Hooks.OpenCardDetail = [&](const QString &c) { opened << c; };
    form.show();
    form.DeleteCardCombo->setCurrentText("000303");
    // This button follows the combo of the Delete page, so the card chosen there is the one
    // opened.
    form.DetailButton2->click();
    EXPECT_EQ(opened, QStringList{"000303"});
    if (!server()) {
        // The local tables offer the view only for a card they hold.
        form.DeleteCardCombo->setCurrentText("999999");
        EXPECT_FALSE(form.DetailButton2->isEnabled());
    }
}
