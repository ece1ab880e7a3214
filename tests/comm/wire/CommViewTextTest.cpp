// The traffic window's two operations: control bytes shown as hex in angle brackets, and
// the door and sensor flags of "RI" and "SF" replies.

#include "TestSupport.h"
#include "comm/forms/CommViewForm.h"
#include "comm/wire/CommViewText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TEST(CommViewText, ControlBytesAsHexAndTheRestAsThemselves)
{
    // The high byte D1 comes out as its Latin-1 character, not as hex.
    EXPECT_EQ(InOutText(QByteArray("\xD1" "AD\r\x02", 5)), QString(QChar(0xD1)) + "AD<0D><02>");
    // Checks the edge: 1F is the last code below the blank and goes to hex, while the blank itself
    // stays.
    EXPECT_EQ(InOutText(QByteArray("\x1F ~", 3)), "<1F> ~");
}

TEST(CommViewText, RIAndSFFlags)
{
    struct Case {
        const char *command, *reply;
        // Number of the form's status field the text belongs to: 2 for SF, whose text lands in
        // StatusEdit2 below.
        int edit;
        const char *text;
    } cases[] = {
        {"RI", "000D03", 1, "RI.FStatus=000D03, S1=On, S2=On, O1=On, Door=Open,Unlock"},
        {"RI", "000000", 1, "RI.FStatus=000000, S1=Off, S2=Off, O1=Off, Door=Close,Lock"},
        {"SF", "0000C9", 2, "SF=0000C9, s1=Normal, s2=Reserved, s3=Short"},
        {"SF", "00", 2, "SF=00, s1=Open, s2=Open, s3=Open"},
    };
    for (const Case &c : cases) {
        const TRISFStatus s = RISFStatusText(c.command, c.reply);
        EXPECT_EQ(s.Edit, c.edit) << c.reply;
        EXPECT_EQ(s.Text, c.text) << c.reply;
    }
    TCommViewForm view(nullptr);
    view.AddInOutData("AB\r", "IN");
    // Traffic that comes while the button is unchecked is dropped, not kept for later: once it is
    // checked the memo holds one AB<0D>, not two.
    EXPECT_EQ(view.InMemo()->toPlainText(), "");
    view.ShowIOButton()->setChecked(true);
    view.AddInOutData("AB\r", "IN");
    view.AddInOutData("X", "OUT");
    EXPECT_EQ(view.InMemo()->toPlainText(), "AB<0D>");
    EXPECT_EQ(view.OutMemo()->toPlainText(), "X");
    view.Update_RI_SF_Status("SF", "0000C9");
    EXPECT_EQ(view.StatusEdit2()->text(), "SF=0000C9, s1=Normal, s2=Reserved, s3=Short");
}
