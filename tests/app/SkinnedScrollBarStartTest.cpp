// A memo on the skinned main window, under the style the main form installs, has its
// scroll bar painted from the chosen built-in skin.
#include "skin/plug/StationSkinPlug.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace SkinnedScrollBarStart {

class SkinnedScrollBarStartTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    void SetUp() override { DropSkinManager(); }
    void TearDown() override { DropSkinManager(); }
};

TEST_F(SkinnedScrollBarStartTest, MemoScrollBarOfTheMainWindowWearsTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    ASSERT_NE(qobject_cast<SkinStyle *>(QApplication::style()), nullptr);
    auto *memo = new QPlainTextEdit(&form);
    memo->setGeometry(20, 60, 300, 200);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int i = 0; i < 80; ++i) memo->appendPlainText(QStringLiteral("line %1").arg(i));
    form.resize(640, 480);
    // Activated as at the program's start, without running the start-up the form's showing
    // begins.
    ActivateWindow(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    QScrollBar *bar = memo->verticalScrollBar();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(SkinStyle::PaintingSkin(bar), &form.Part<TStationSkin>()->Data);
    const QImage skinned = bar->grab().toImage();
    SetSkinPainting(bar, false);
    EXPECT_EQ(SkinStyle::PaintingSkin(bar), nullptr);
    EXPECT_NE(bar->grab().toImage(), skinned);
}

} // namespace SkinnedScrollBarStart
