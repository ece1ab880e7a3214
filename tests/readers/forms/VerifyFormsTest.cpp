// The verify view and the install-all window offscreen: the rows and colours the grid
// shows, the buttons over their logic, and the install-all window against the simulated
// unit's install port.

#include "CommandSenderStandIn.h"
#include "../ReaderFixture.h"
#include "SimController.h"
#include "SimInstallPort.h"

#include "comm/commands/CardProgress.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ViewDataForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {
class VerifyForms : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV4800", 1, {{"sp3", "127000000001"}});
    }
    // Stores one card's verify result, where the code is the one the grid turns into text and
    // colour. A failed insert ends only this helper, not the calling test.
    void row(const QString &card, bool held, const QString &code)
    {
        const QString table = server() ? "userview" : "\"USER\"";
        ASSERT_TRUE(kind->exec("insert into " + table + " (Cardno, Name, TzInRdr, TzInKamuWin, InRdr, Error) "
                               "values (:c, 'Holder', '01', '02', :i, :e)",
                               {{"c", card}, {"i", yes(held)}, {"e", code}}));
    }
    QStringList column(QTableWidget *grid, int c)
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) out << grid->item(r, c)->text();
        return out;
    }
};
} // namespace

TEST_P(VerifyForms, TheViewShowsItsRowSetsAndCorrects)
{
    row("100000", true, "0");
    row("200000", true, "1");
    row("500000", false, "4");
    QStringList sent;
    TVerifyServices s;
    s.Db = &db;
    TCommandSenderStandIn commands;
    // Records each command as code>card and refuses code 1, so the correction fails at its first
    // removal.
    commands.Send = [&](quint8 code, const TReaderTarget &, const TSendCommandArgs &a) {
        sent << QString::number(code) + ">" + a.FromCard;
        return code != 1;
    };
    s.Commands = &commands;
    TViewDataForm form(db, s);
    form.SetReader("R1", 2);
    EXPECT_EQ(form.windowTitle(), "Upload & Verify Card DB at R1");
    EXPECT_EQ(form.TotalValue->text(), "2");
    form.show();
    EXPECT_EQ(column(form.DBGrid1, 0), QStringList({"100000", "200000"}));
    EXPECT_EQ(column(form.DBGrid1, 4), QStringList({"OK", "Wrong Time Zone"}));
    EXPECT_EQ(form.DBGrid1->item(1, 0)->foreground().color(), QColor(Qt::red));
    // In the first view column 3 shows only on the server; the exception view below shows it on
    // both kinds.
    EXPECT_EQ(form.DBGrid1->isColumnHidden(3), !server());
    form.ExceptionRadio->click();
    EXPECT_EQ(column(form.DBGrid1, 0), QStringList({"200000", "500000"}));
    EXPECT_EQ(column(form.DBGrid1, 4), QStringList({"Wrong Time Zone", "Card Not in Reader"}));
    // Row 1 is now 500000, the card with code 4, so its colour differs from the red that code 1
    // gave the same row before.
    EXPECT_EQ(form.DBGrid1->item(1, 0)->foreground().color(), QColor(0, 255, 255));
    EXPECT_FALSE(form.DBGrid1->isColumnHidden(3));
    form.CorrectButton->click();
    // Only 200000 is tried: after the refused removal nothing is sent for 500000, and the button
    // is enabled again for another attempt.
    EXPECT_EQ(sent, QStringList({"1>200000"}));
    EXPECT_EQ(Shown, QStringList({"Fail to remove wrong cards !"}));
    EXPECT_TRUE(form.CorrectButton->isEnabled());
}

TEST_P(VerifyForms, ADoubleClickOpensTheHoldersDetailOnLocalTables)
{
    row("100000", true, "3");
    row("200000", true, "2");
    // Only 200000 has a holder, so on local tables 100000 must give the message and 200000 the
    // detail.
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name) values ('S2', '200000', 'Two')"));
    QStringList details;
    TVerifyServices s;
    s.ShowCardDetail = [&](const QString &card) { details << card; };
    TViewDataForm form(db, s);
    form.show();
    for (int r = 0; r < 2; ++r) {
        form.DBGrid1->setCurrentCell(r, 0);
        form.DBGrid1DblClick();
    }
    if (server()) {
        EXPECT_TRUE(details.isEmpty());
        EXPECT_TRUE(Shown.isEmpty());
    } else {
        EXPECT_EQ(details, QStringList({"200000"}));
        EXPECT_EQ(Shown, QStringList({"Not Found in Card DB!!"}));
    }
}

TEST_P(VerifyForms, TheInstallAllWindowRunsAgainstTheUnit)
{
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Z1' where Tag_Name='R1'"));
    // The card's level L1 leads through this row to reader R1 and time zone Z1, which the reader
    // holds as Acc_TZ0.
    ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('L1', 'R1', 'Z1')"));
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, pin) "
                           "values ('S1', '123456', 'One', 'L1', '0000')"));
    TSimController unit(1, "OV4800");
    TSimInstallPort port(unit);
    TOptInsAllForm form(db);
    EXPECT_EQ(OptInsAllForm(), &form);
    form.Run().Port = port.Port();
    // Waiting pumps the event loop instead of blocking the thread that the window runs on.
    form.Run().Sleep = [](int ms) { PumpFor(ms); };
    int linkClosed = 0;
    form.CloseMainIPLink = [&] { ++linkClosed; };
    form.SetDevice("R1");
    EXPECT_EQ(form.windowTitle(), "Install All: R1");
    // Old text is put in before show so that the empty memo afterwards proves that showing the
    // window clears it.
    form.Memo1->setPlainText("old");
    form.show();
    EXPECT_EQ(linkClosed, 1);
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form.Button1->isVisible());
    form.Button2->click();
    // The reader's stored 127000000001 is read in groups of three digits, giving 127.0.0.1. Only
    // the first two lines are compared, so later log lines may change freely.
    EXPECT_EQ(form.Memo1->toPlainText().split('\n').mid(0, 2), QStringList({"Connected: 127.0.0.1", "0001 : 123456 installed"}));
    EXPECT_TRUE(unit.Cards().contains("123456"));
    EXPECT_FALSE(form.Button1->isVisible());
    form.close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, VerifyForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
