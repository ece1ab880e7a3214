// The main form points the card steps of the access rights model at its one-card sender,
// and the server's report of a done removal job at the holder service.

#include "StationGuard.h"
#include "TestSupport.h"

#include "access/CardSteps.h"
#include "app/KamuWinMain.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QWidget>


TEST(CardHolderWiring, TheCardStepsReachTheMainFormsSenderAndAReportedRemovalDeletesTheHolder)
{
    TempProgramFolder folder;
    StationGlobalsGuard guard;
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(CardSteps().DeleteSendOneCard);
        ASSERT_TRUE(CardSteps().SetPureCardOnly);
        ASSERT_TRUE(form.RunSQL("insert into cards (staff_number, card_number, name) values ('S1', '000101', 'Ann')", {}, false));
        // The line never frees here; what matters is that the send reached the sender.
        form.Commands().LineWaitSeconds = 0;
        EXPECT_FALSE(CallDeleteSendOneCard(true, "000101", ""));
        for (const QString &l : folder.logLines()) EXPECT_FALSE(l.contains("no card sender")) << l.toStdString();
        EXPECT_TRUE(form.ClientPoller().Hooks.DeleteCardHolder);
        form.ClientPoller().Hooks.DeleteCardHolder("S1          ", "000101");
        EXPECT_FALSE(form.RunSQL("select * from cards where staff_number='S1'", {}, true));
        // Local tables open their own editor, chosen as the database chooser's card holders.
        form.OpenDatabaseChoice(1);
        QWidget *editor = nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (w->inherits("TCardHolderDlg")) editor = w;
        ASSERT_NE(editor, nullptr);
        editor->close();
    }
    EXPECT_FALSE(CardSteps().DeleteSendOneCard);
    EXPECT_FALSE(CallDeleteSendOneCard(true, "000101", ""));
}
