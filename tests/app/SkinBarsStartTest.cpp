// The main window wearing a built-in skin paints its status bar from the skin: the bar's
// picture is the skin's, not the style's beneath it, and it changes back when painting is
// switched off.
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QStatusBar>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace {

class SkinBarsStartTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    QString styleName;
    void SetUp() override
    {
        DropSkinManager();
        styleName = QApplication::style()->name();
    }
    void TearDown() override
    {
        DropSkinManager();
        QApplication::setStyle(QStyleFactory::create(styleName));
    }
};

} // namespace

TEST_F(SkinBarsStartTest, MainWindowStatusBarIsPaintedFromTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.sd1().Active());
    form.resize(640, 480);
    QEvent e(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &e);
    QCoreApplication::processEvents();
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    QStatusBar *bar = form.statusBar();
    ASSERT_EQ(SkinStyle::PaintingSkin(bar), &form.sd1());
    const QImage skinned = bar->grab().toImage();
    // The bar is filled with the skin's face colour under its panels.
    const QRgb face = SkinColourToRgb(form.sd1().ColourButtonFace) & 0xFFFFFF;
    bool hasFace = false;
    for (int y = 0; y < skinned.height() && !hasFace; ++y)
        for (int x = 0; x < skinned.width() && !hasFace; ++x) hasFace = (skinned.pixel(x, y) & 0xFFFFFF) == face;
    EXPECT_TRUE(hasFace);
    SetSkinPainting(bar, false);
    EXPECT_NE(bar->grab().toImage(), skinned);
    SetSkinPainting(bar, true);
    EXPECT_EQ(bar->grab().toImage(), skinned);
}
