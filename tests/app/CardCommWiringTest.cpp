// The reader menus open the card holder control through the main form, which gives the
// dialog its command sender, its upload file and the holder's detail view; closing the main
// form takes the opener back.

#include "StationGuard.h"
#include "TestSupport.h"

#include "access/TurboDownload.h"
#include "app/KamuWinMain.h"
#include "cards/forms/CardDetailForms.h"
#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "core/StationSleep.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "core/TypedServices.h"
#include "readers/CardCommWindow.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QLabel>

namespace {
// The waits asked of the station's sleep, counted instead of spent.
QList<int> Slept;
void CountedSleep(int ms) { Slept << ms; }
} // namespace

TEST(CardCommWiring, TheReaderMenuOpensTheDialogWiredToTheMainForm)
{
    TempProgramFolder folder;
    StationGlobalsGuard guard;
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    QStringList seen;
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values ('R1', 'OV5500', '1')", {}, false));
        ASSERT_TRUE(ServiceIfPublished<ICardCommWindow>());
        SetModalRunner([&](QDialog &d) {
            // The holder's detail, which the dialog opens.
            if (auto *detail = qobject_cast<TCardDetailView *>(&d)) {
                seen << "detail " + detail->CardNumber;
                return 0;
            }
            auto *cc = qobject_cast<TCardCommForm *>(&d);
            if (!cc) return 0;
            seen << QString::number(cc->Tag) + ":" + cc->Target->Reader();
            const TCardCommHooks &h = cc->Comm.Hooks;
            if (cc->Comm.Commands && cc->Comm.Wire && cc->Comm.Progress && h.OpenCardDetail && cc->Comm.Turbo &&
                cc->Comm.Turbo == form.Part<TTurboDownload>() && h.OpenVerifyView && h.OptInsAllSetDevice)
                seen << "wired";
            if (h.OpenCardDetail) h.OpenCardDetail("000101");
            // The dialog's waits for its link are the station's own wait, which waits its
            // whole time and lets the events run after it.
            if (h.Sleep) {
                Slept.clear();
                SetSleepFunction(CountedSleep);
                h.Sleep(50);
                SetSleepFunction(nullptr);
                if (Slept == QList<int>{50}) seen << "station wait";
            }
            return 0;
        });
        OpenCardCommForm("R1", 1);
    }
    EXPECT_EQ(seen, (QStringList{"1:R1", "wired", "detail 000101", "station wait"}));
    EXPECT_FALSE(ServiceIfPublished<ICardCommWindow>());
}
