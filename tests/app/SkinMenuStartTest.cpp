// The main window wearing a built-in skin: its menu bar, the popups of the bar, its
// caption buttons and its status bar take the skin's look, with the menu style installed
// once for the program.
#include "skin/plug/StationSkinPlug.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/SkinMenuStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace {

class SkinMenuStartTest : public ProgramFolderTest {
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
        // The program keeps its style for its whole run; the next test starts plain.
        QApplication::setStyle(QStyleFactory::create(styleName));
    }
    static TSkinMenuStyle *MenuStyle()
    {
        for (QStyle *s = QApplication::style(); s;) {
            if (auto *mine = dynamic_cast<TSkinMenuStyle *>(s)) return mine;
            auto *proxy = qobject_cast<QProxyStyle *>(s);
            s = proxy ? proxy->baseStyle() : nullptr;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(SkinMenuStartTest, MainWindowMenusAndCaptionButtonsWearTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    TSkinMenuStyle *style = MenuStyle();
    ASSERT_NE(style, nullptr);
    // Installing again keeps the one style.
    EXPECT_EQ(InstallSkinMenuStyle(), style);
    // The control painters draw over the menu look in the same application style.
    EXPECT_NE(qobject_cast<SkinStyle *>(QApplication::style()), nullptr);
    form.resize(640, 480);
    ActivateWindow(&form);
    auto *skinned = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(&form));
    ASSERT_NE(skinned, nullptr);
    ASSERT_TRUE(skinned->FrameSkinned());

    QMenuBar *bar = form.menuBar();
    ASSERT_FALSE(bar->actions().isEmpty());
    const TSkinData &skin = form.Part<TStationSkin>()->Data;
    ASSERT_TRUE(skin.MenuBar);
    EXPECT_EQ(style->Choice(bar).Skin, &skin);
    EXPECT_EQ(bar->actionGeometry(bar->actions().first()).x(), skin.MenuBar->LeftWidth + 4);
    QMenu *first = bar->actions().first()->menu();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(style->Choice(first).Kind, mkMainMenu);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, first), 3);

    // The caption shows the close button, and a click on it closes the window.
    form.grab();
    int close = -1;
    for (int i = 0; i < skinned->SysButtonCount(); ++i)
        if (skinned->SysButtonElement(i)->Action == 0 && skinned->SysButtonVisible(i)) close = i;
    ASSERT_GE(close, 0);
    EXPECT_FALSE(skinned->SysButtonRect(close).isEmpty());
    EXPECT_EQ(skinned->SysButtonAt(skinned->SysButtonRect(close).center()), close);
}

// The status bar of the skinned main window is painted from the skin too, and changes
// back when its painting is switched off.
TEST_F(SkinMenuStartTest, MainWindowStatusBarIsPaintedFromTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    form.resize(640, 480);
    ActivateWindow(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    QStatusBar *bar = form.statusBar();
    ASSERT_EQ(SkinStyle::PaintingSkin(bar), &form.Part<TStationSkin>()->Data);
    const QImage skinned = bar->grab().toImage();
    // The bar is filled with the skin's face colour under its panels.
    const QRgb face = SkinColourToRgb(form.Part<TStationSkin>()->Data.ColourButtonFace) & 0xFFFFFF;
    bool hasFace = false;
    for (int y = 0; y < skinned.height() && !hasFace; ++y)
        for (int x = 0; x < skinned.width() && !hasFace; ++x) hasFace = (skinned.pixel(x, y) & 0xFFFFFF) == face;
    EXPECT_TRUE(hasFace);
    SetSkinPainting(bar, false);
    EXPECT_NE(bar->grab().toImage(), skinned);
    SetSkinPainting(bar, true);
    EXPECT_EQ(bar->grab().toImage(), skinned);
}
