// The card-install progress window as a view over the card sender's progress.

#include "comm/commands/CardProgress.h"
#include "comm/forms/SCSCardForm.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

// These tests drive the card-install window through the TCardProgress object it is built on: a
// test writes captions, log lines and counters to the progress, then reads the form's widgets to
// see them arrive. Control also runs the other way, since a click on the form's button sets the
// progress's stop flag. The progress is declared before the form in each test, so it outlives the
// form that refers to it.
TEST(SCSCardForm, ShowsTheProgressAndItsButtonStopsOrCloses)
{
    TCardProgress progress;
    TSCSCardForm form(progress);
    progress.Caption = "Installing Cards";
    progress.ButtonCaption = "&Stop";
    progress.DisplayStatus(true);
    progress.MemoYellow = true;
    progress.Show(true);
    progress.Edit1 = "R1";
    progress.Edit2 = "000101";
    progress.AddLines("R1 : DB FULL - Failed to Install : 000101");
    progress.SetCounters(3, 1);
    EXPECT_EQ(form.windowTitle(), "Installing Cards");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Edit1->text(), "R1");
    EXPECT_EQ(form.Edit2->text(), "000101");
    EXPECT_EQ(form.SuccEdit->text(), "3");
    EXPECT_EQ(form.FailEdit->text(), "1");
    EXPECT_EQ(form.Memo1->toPlainText(), "R1 : DB FULL - Failed to Install : 000101");
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Base), QColor(Qt::yellow));
    // While a run goes the button only stops it.
    form.Button1->click();
    EXPECT_TRUE(progress.StopFlag);
    EXPECT_TRUE(form.isVisible());
    progress.MemoYellow = false;
    progress.ButtonCaption = "&Close";
    // With the status off, the same button closes: the click below hides the window, where the
    // earlier one left it open.
    progress.DisplayStatus(false);
    EXPECT_EQ(form.Button1->text(), "&Close");
    form.Button1->click();
    EXPECT_FALSE(form.isVisible());
    // A new job clears the window.
    form.ClearDisplay();
    EXPECT_EQ(form.SuccEdit->text(), "0");
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    // The flag set by the first click is cleared too, so an old stop does not carry over into the
    // next job.
    EXPECT_FALSE(progress.StopFlag);
}

TEST(SCSCardForm, SummaryTexts)
{
    // With no failures the counts are left out, so 4 sent and 0 failed gives just "Successful.".
    EXPECT_EQ(TCardProgress::Summary("INSTALL CARD", 4, 0, false), "Successful.");
    EXPECT_EQ(TCardProgress::Summary("INSTALL CARD", 4, 2, false), "INSTALL CARD : SENT=4   FAILED=2");
}

TEST(SCSCardForm, CaptionsAndTheRectifyButtonFollowTheSettings)
{
    TCardProgress progress;
    IniCfg.Cards.RectifyButton = false;
    {
        TSCSCardForm form(progress);
        EXPECT_EQ(form.windowTitle(), "Installing Card");
        EXPECT_EQ(form.Labels[1]->text(), "Card Number:");
        // isHidden is asked because this form is never shown: isVisible would be false for every
        // child, hidden by the setting or not.
        EXPECT_TRUE(form.RectifyButton->isHidden());
        // Without the international option the captions stay.
        form.SCS_SwitchLang();
        EXPECT_EQ(form.Labels[0]->text(), "Reader:");
        // Without a command layer a rectify re-sends nothing, also from a double click on
        // "Successful:".
        progress.AddLines("R1 : Failed to Install : 000101");
        // Starting at -1 tells a callback that reported 0 from one that was never called.
        int sent = -1;
        form.RectifyTheseCards([&sent](int n) { sent = n; });
        EXPECT_EQ(sent, 0);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.Labels[3], &dbl);
        EXPECT_EQ(progress.Lines.size(), 1);
    }
    IniCfg.Cards.RectifyButton = true;
    TSCSCardForm form(progress);
    EXPECT_FALSE(form.RectifyButton->isHidden());
    // IniCfg is global, so the defaults are put back for the tests that run after this one.
    IniCfg = TIniSettings{};
}

// The window opens over its owner's work area, below the menu bar, not at the screen's
// corner over the owner's menus.
TEST(SCSCardForm, OpensBelowItsOwnersMenuBar)
{
    QMainWindow owner;
    owner.menuBar()->addMenu(QStringLiteral("&Setup"));
    owner.setCentralWidget(new QWidget(&owner));
    owner.setGeometry(0, 0, 800, 560);
    // The owner is shown first so that its layout has placed the central widget under the menu bar
    // before its position is read.
    owner.show();
    TCardProgress progress;
    TSCSCardForm form(progress, &owner);
    progress.Caption = "Installing Cards";
    progress.Show(true);
    ASSERT_TRUE(form.isVisible());
    const QPoint work = owner.centralWidget()->mapToGlobal(QPoint(0, 0));
    EXPECT_GE(form.geometry().top(), work.y()) << "below the menu bar";
    EXPECT_GE(form.geometry().left(), work.x());
    // QRect::right() is left + width - 1, so an owner placed at 0 and 800 wide gives 799, and the
    // form may reach 800.
    EXPECT_LE(form.geometry().right(), owner.geometry().right() + 1);
}
