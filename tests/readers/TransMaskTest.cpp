// The transaction mask editor: decoding and encoding the 30 positions, the reader modes
// that read and save a column of the reader's row, and the text mode.

#include "ReaderFixture.h"
#include "readers/TransMask.h"
#include "readers/forms/RdrTransDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

// Checks how a stored mask string becomes thirty ticks and back, then drives the mask dialog
// against a local and a server database. In the reader modes the dialog loads a column of the row
// named by ReaderTag and writes it back on Update; in the text mode it takes the mask from Trans
// and returns it there on OK. ReaderTag or Trans is therefore set before ShowValue, which does the
// loading. The dialog cases end by looking at what was left in the database, in Trans or in the
// recorded messages.
TEST(TransMask, TicksByCharacterAndMode)
{
    // The same "0123" runs through four modes because the meaning of '2' depends on the mode: it
    // ticks in MaskLog and not in the other three. MaskLog also ticks for a blank or a letter, as
    // "1 x" shows.
    struct Case {
        const char *mask;
        int mode;
        const char *ticks; // the mask the ticks give back
    } cases[] = {
        {"0123", MaskLog, "011100000000000000000000000000"},
        {"0123", MaskPhoto, "010100000000000000000000000000"},
        {"0123", MaskAlarm, "010100000000000000000000000000"},
        {"0123", MaskReport, "010100000000000000000000000000"},
        {"", MaskAlarm, "000000000000000000000000000000"},
        {"1 x", MaskLog, "111000000000000000000000000000"},
        {"111111111111111111111111111111111111", MaskSbar, "111111111111111111111111111111"},
    };
    // The round trip normalises the mask. Short input is filled up with '0' to thirty positions,
    // the 36 ones are cut to thirty, and any tick comes back as '1', so a '2' or '3' does not
    // survive.
    for (const Case &c : cases) EXPECT_EQ(MaskFromBoxes(MaskBoxes(QLatin1String(c.mask), c.mode)), QLatin1String(c.ticks)) << c.mask;
    EXPECT_EQ(MaskColumn(MaskLog), "Log_Trans");
    EXPECT_EQ(MaskColumn(MaskSbar), "Sbar_Trans");
    EXPECT_EQ(MaskColumn(MaskPhoto), "Photo_Trans");
    EXPECT_EQ(MaskColumn(MaskAlarm), "Alarm_Trans");
    EXPECT_TRUE(MaskColumn(MaskReport).isEmpty());
    const QStringList captions = MaskCaptions(false);
    ASSERT_EQ(captions.size(), 30);
    EXPECT_EQ(captions[0], "0 Valid Entry");
    EXPECT_EQ(captions[27], "Y Controller Up");
    EXPECT_EQ(captions[29], "U System User");
}

using MaskDialog = ReaderKindTest;

TEST_P(MaskDialog, ReaderModesReadAndSaveTheirColumn)
{
    // The apostrophes in the tag and the description would break any statement that pasted the tag
    // between quotes, so loading and saving are both tried with them.
    reader("O'Brien", "OV4800", 1, {{"d", "O'Brien's Door"}});
    // Both columns get the same "0020", so the different ticks seen below can only come from the
    // mode.
    ASSERT_TRUE(kind->exec("update rdrmain set Log_Trans=:l, Photo_Trans=:p, Alarm_Trans='' where tag_name=:t",
                           {{"l", "0020"}, {"p", "0020"}, {"t", "O'Brien"}}));
    {
        TRdrTransDlg dlg(db);
        dlg.ReaderTag = "O'Brien";
        dlg.ShowValue(MaskLog);
        EXPECT_EQ(dlg.windowTitle(), "Logged Transactions - [O'Brien]");
        EXPECT_TRUE(dlg.Boxes[2]->isChecked());
        EXPECT_TRUE(dlg.UpdateButton->isVisibleTo(&dlg) && dlg.CloseButton->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.OKButton->isVisibleTo(&dlg));
        EXPECT_GE(dlg.Boxes[29]->x(), 356); // outside the dialog in the reader modes
        dlg.UpdateButtonClick();
        EXPECT_TRUE(dlg.Saved);
        EXPECT_EQ(column("O'Brien", "Log_Trans").trimmed(), "001000000000000000000000000000");
    }
    {
        TRdrTransDlg dlg(db);
        dlg.ReaderTag = "O'Brien";
        dlg.ShowValue(MaskPhoto);
        EXPECT_FALSE(dlg.Boxes[2]->isChecked());
        dlg.UpdateButtonClick();
        // Saving without touching a box still rewrites the column: the '2' gave no tick in this
        // mode, so "0020" is stored as thirty zeros.
        EXPECT_EQ(column("O'Brien", "Photo_Trans").trimmed(), "000000000000000000000000000000");
    }
    {
        // An empty mask opens unticked and saves thirty characters; Select All reaches
        // position 30 although its box is out of sight.
        TRdrTransDlg dlg(db);
        dlg.ReaderTag = "O'Brien";
        dlg.ShowValue(MaskAlarm);
        EXPECT_EQ(dlg.windowTitle(), "Alarm Transactions - [O'Brien]");
        for (QCheckBox *b : dlg.Boxes) EXPECT_FALSE(b->isChecked());
        dlg.UpdateButtonClick();
        EXPECT_EQ(column("O'Brien", "Alarm_Trans").trimmed(), QString(30, '0'));
        TRdrTransDlg again(db);
        again.ReaderTag = "O'Brien";
        again.ShowValue(MaskAlarm);
        again.SelectAllButton->click();
        // Clicking the real buttons also tests their connections, which the direct calls to
        // UpdateButtonClick pass by.
        again.UpdateButton->click();
        EXPECT_EQ(column("O'Brien", "Alarm_Trans").trimmed(), QString(30, '1'));
    }
    EXPECT_EQ(column("O'Brien", "Description").trimmed(), "O'Brien's Door");
}

TEST_P(MaskDialog, TextModeHandsTheMaskInAndOutOnlyThroughOK)
{
    TRdrTransDlg dlg(db);
    // The text has 44 characters, so a Trans that was rewritten by the dialog could not be
    // mistaken for the original.
    const QString given = "1100" + QString(40, '0'); // longer than thirty
    dlg.Trans->setText(given);
    dlg.ShowValue(MaskReport);
    EXPECT_EQ(dlg.windowTitle(), "Reader Transactions");
    EXPECT_TRUE(dlg.OKButton->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.UpdateButton->isVisibleTo(&dlg));
    EXPECT_LT(dlg.Boxes[29]->x(), 356);
    dlg.SelectAll(true);
    dlg.reject(); // closed without OK
    EXPECT_EQ(dlg.Trans->text(), given);
    // The ticks survive the rejected close, so OK now writes the thirty ones set by SelectAll and
    // the tail beyond position 30 is gone.
    dlg.OKButtonClick();
    EXPECT_EQ(dlg.Trans->text(), QString(30, '1'));
    dlg.Boxes[0]->setChecked(false);
    // The action is found by its place in the menu, so reordering the menu entries breaks this
    // line.
    dlg.PopupMenu->actions().at(1)->trigger(); // "Clear All"
    dlg.OKButtonClick();
    EXPECT_EQ(dlg.Trans->text(), QString(30, '0'));
}

TEST_P(MaskDialog, AFailedSaveIsShownAndNotTakenAsSaved)
{
    reader("R1", "OV4800", 1);
    // Without the column the load in ShowValue has nothing to read either, yet only the failed
    // update may put up a message.
    ASSERT_TRUE(kind->exec("alter table rdrmain drop column Alarm_Trans"));
    TRdrTransDlg dlg(db);
    dlg.ReaderTag = "R1";
    dlg.ShowValue(MaskAlarm);
    dlg.UpdateButtonClick();
    EXPECT_FALSE(dlg.Saved);
    EXPECT_EQ(Shown, QStringList{"Reader R1 Not Updated."});
}

INSTANTIATE_TEST_SUITE_P(Kinds, MaskDialog, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
