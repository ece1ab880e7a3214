// The main form's skin component starts the skin manager; with a skin chosen in the
// settings the main window wears it at its first activation, and without one it stays as
// it always was.
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QMdiArea>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class SkinStartTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    // Each test starts as the program does: no manager, no window activated yet.
    void SetUp() override { DropSkinManager(); }
    void TearDown() override { DropSkinManager(); }
    static void Activate(QWidget *w)
    {
        QEvent e(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w, &e);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SkinStartTest, ChosenSkinIsWornByTheMainWindowAtItsFirstActivation)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    ASSERT_NE(SkinManage(), nullptr);
    EXPECT_TRUE(SkinManage()->HookInstalled());
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.sd1().Active());
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    EXPECT_TRUE(isSkinned(&form));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.contentsRect().size(), QSize(640, 480));
}

TEST_F(SkinStartTest, WithoutASkinTheMainWindowStaysAsItWas)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=0\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    const Qt::WindowFlags flags = form.windowFlags();
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage(), nullptr);
    EXPECT_EQ(SkinManage()->FindSkinForm(&form), nullptr);
    EXPECT_FALSE(isSkinned(&form));
    EXPECT_EQ(form.windowFlags(), flags);
    EXPECT_EQ(form.size(), QSize(640, 480));
}

TEST_F(SkinStartTest, ControlsOfADialogOfTheSkinnedMainWindowWearTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.sd1().Active());
    // The main form made the application's style the skin painters' one.
    ASSERT_NE(qobject_cast<SkinStyle *>(QApplication::style()), nullptr);
    form.resize(640, 480);
    Activate(&form);
    QDialog dialog(&form);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto *check = new QCheckBox(QStringLiteral("Again"), &dialog);
    ok->setGeometry(10, 10, 80, 26);
    check->setGeometry(10, 50, 120, 21);
    dialog.resize(200, 100);
    dialog.show();
    Activate(&dialog);
    ASSERT_NE(SkinManage()->FindSkinForm(&dialog), nullptr);
    EXPECT_EQ(SkinStyle::PaintingSkin(ok), &form.sd1());
    EXPECT_EQ(SkinStyle::PaintingSkin(check), &form.sd1());
    const QImage skinned = ok->grab().toImage();
    EXPECT_TRUE(isSkinned(ok));
    // Switched off, the button looks exactly as under the style the painters stand on.
    SetSkinPainting(ok, false);
    const QImage off = ok->grab().toImage();
    EXPECT_NE(off, skinned);
    EXPECT_FALSE(isSkinned(ok));
    ok->setStyle(qobject_cast<SkinStyle *>(QApplication::style())->baseStyle());
    EXPECT_EQ(ok->grab().toImage(), off);
    ok->setStyle(nullptr);
}

TEST_F(SkinStartTest, MainWindowKeepsItsMdiAreaPlainAndDialogsDiscoverTheirControls)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.sd1().Active());
    EXPECT_EQ(form.sd1().Skin3rd(), DefaultSkinClassMap());
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    // The MDI client area is the window's own, not a control of it.
    auto *mdi = form.findChild<QMdiArea *>();
    ASSERT_NE(mdi, nullptr);
    EXPECT_EQ(SkinStyle::KindOf(mdi), TSkinPainterKind::None);
    QDialog dialog(&form);
    auto *group = new QGroupBox(QStringLiteral("Door"), &dialog);
    auto *check = new QCheckBox(QStringLiteral("Open"), group);
    group->setGeometry(10, 10, 160, 60);
    check->setGeometry(10, 20, 120, 21);
    dialog.resize(200, 100);
    dialog.show();
    Activate(&dialog);
    ASSERT_NE(SkinManage()->FindSkinForm(&dialog), nullptr);
    EXPECT_EQ(SkinStyle::KindOf(group), TSkinPainterKind::GroupBox);
    EXPECT_EQ(SkinStyle::KindOf(check), TSkinPainterKind::CheckBox);
    EXPECT_EQ(SkinStyle::PaintingSkin(check), &form.sd1());
}
