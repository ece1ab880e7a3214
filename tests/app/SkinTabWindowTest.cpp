// A station window with a page control, opened from the main window while a built-in skin
// is active: its tabs and page border are drawn from the skin.
#include "skin/plug/StationSkinPlug.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

// Grabs a dialog's tab bar with skin painting on, then off, and requires the two pictures to
// differ. The modal runner probes the dialog while OpenCardCommForm is still running and passes
// its findings out through locals captured by reference. They are judged after the main window is
// destroyed and the earlier application style is back.
TEST(SkinTabWindow, CardHolderControlPagesWearTheMainWindowsSkin)
{
    TempProgramFolder folder;
    StationGlobalsGuard guard;
    DropSkinManager();
    // Kept by name because setStyle deletes the style it replaces; a fresh one is created from the
    // name at the end.
    const QString styleName = QApplication::style()->name();
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    bool tabsSkinned = false, paneSkinned = false, opened = false;
    QImage skinnedTabs, plainTabs;
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values ('R1', 'OV5500', '1')", {}, false));
        SetModalRunner([&](QDialog &d) {
            auto *cc = qobject_cast<TCardCommForm *>(&d);
            // Another kind of dialog ends at once with 0 and leaves opened false.
            if (!cc) return 0;
            opened = true;
            d.show();
            ActivateWindow(&d);
            QTabBar *bar = cc->PageControl->tabBar();
            tabsSkinned = SkinStyle::PaintingSkin(bar) != nullptr;
            paneSkinned = SkinStyle::PaintingSkin(cc->PageControl) != nullptr;
            skinnedTabs = bar->grab().toImage();
            // The same bar is grabbed again, so its tabs and size cannot account for a difference.
            SetSkinPainting(bar, false);
            plainTabs = bar->grab().toImage();
            d.hide();
            return 0;
        });
        OpenCardCommForm("R1", 1);
        SetModalRunner({});
    }
    DropSkinManager();
    QApplication::setStyle(QStyleFactory::create(styleName));
    // Checked first, since without the window both flags stay false and both images null.
    ASSERT_TRUE(opened);
    EXPECT_TRUE(tabsSkinned);
    EXPECT_TRUE(paneSkinned);
    EXPECT_NE(skinnedTabs, plainTabs);
}
