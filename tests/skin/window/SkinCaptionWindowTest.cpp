// Caption buttons on a real skinned window offscreen: what the caption band shows, the
// mouse on the frame ring (press, release, double click) and what each click does.
#include "SkinMenuTestSkins.h"
#include "TestSupport.h"
#include "skin/manager/SkinManage.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace SkinMenuTestSkins;

namespace {

// Each test gets a fresh manager and a skin read from a stream in memory. Mouse events go straight
// to the frame layer, and what was drawn is read back from a grab of the window.
class SkinCaptionWindowTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::unique_ptr<TSkinData> skin;

    void SetUp() override
    {
        // The manager is reached through a free function and not through the fixture, so one left
        // behind by an earlier test is dropped before the engine is installed.
        DropSkinManager();
        InstallSkinEngine();
        skin = std::make_unique<TSkinData>();
        skin->Loaded();
        // If this fails, gtest skips the test body but still runs TearDown. The skin becomes
        // active only once its data has been read.
        ASSERT_TRUE(skin->ReadSkinStreamProperty(MenuSkinStream()));
        skin->SetActive(true);
    }
    void TearDown() override
    {
        // The skin goes while its manager still exists. The maker is emptied last, so the next
        // test starts from nothing.
        skin.reset();
        DropSkinManager();
        SetSkinManagerMaker({});
    }
    // Returns null when the window got no skin form, so callers check the result with ASSERT
    // before using it.
    static TWinSkinForm *ShowAndSkin(QWidget &w)
    {
        w.resize(300, 200);
        w.show();
        ActivateWindow(&w);
        auto *form = static_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(&w));
        if (form) w.grab(); // the first frame paint places the buttons
        return form;
    }
    static QWidget *Layer(QWidget &w) { return w.findChild<QWidget *>(QStringLiteral("skinFrameLayer")); }
    // An ASSERT needs a function returning void and leaves only this helper when it fails. The
    // event is delivered directly, so its handler has finished when the call returns.
    static void Mouse(QWidget &w, QEvent::Type type, const QPoint &at, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *layer = Layer(w);
        ASSERT_NE(layer, nullptr);
        // Follows Qt's convention: a release no longer counts the released button as held, and a
        // move names no button. Moves report nothing held even between press and release, so a
        // press has to be remembered by the form.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
        QMouseEvent e(type, QPointF(at), layer->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(layer, &e);
    }
    // The move between the two points makes the form see the mouse leave the pressed button. The
    // events are processed at the end so that anything the release posted has run before the
    // caller checks.
    static void Click(QWidget &w, const QPoint &down, const QPoint &up)
    {
        Mouse(w, QEvent::MouseButtonPress, down);
        Mouse(w, QEvent::MouseMove, up);
        Mouse(w, QEvent::MouseButtonRelease, up);
        QCoreApplication::processEvents();
    }
    // Renders the window anew on each call, so the pixel shows the present state without waiting
    // for a paint event.
    static QRgb Pixel(QWidget &w, const QPoint &at) { return w.grab().toImage().pixel(at); }
};

} // namespace

TEST_F(SkinCaptionWindowTest, ButtonsArePlacedAndShownByTheWindowsState)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->SysButtonCount(), 7 + 3); // the skin's seven and the three of a maximized child
    // For a window 300 wide the close button starts at 276.
    EXPECT_EQ(form->SysButtonRect(btClose), QRect(w.width() - 24, 3, ButtonW, ButtonH));
    EXPECT_TRUE(form->SysButtonVisible(btMaximize));
    EXPECT_FALSE(form->SysButtonVisible(btRestore));
    // The three child buttons come after the skin's own seven, at indexes 7 to 9. No child is
    // maximized here, so all are hidden.
    for (int mdi = 7; mdi < 10; ++mdi) EXPECT_FALSE(form->SysButtonVisible(mdi));
    // The colour table counts from 0 and the frames from 1: entry 0 is frame 1 and entry 3 is
    // frame 4.
    EXPECT_EQ(Pixel(w, form->SysButtonRect(btClose).center()), CaptionButtonFrame[0]);
    // The caption text stops before the right-aligned buttons' largest left edge.
    EXPECT_EQ(form->RightButtonsLeft(), w.width() - 24);
}

TEST_F(SkinCaptionWindowTest, InactiveWindowUsesFrameFourOnlyWhereTheStripHasIt)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    // Sent by hand, so the test does not depend on the platform moving the activation to another
    // window.
    QEvent e(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(Pixel(w, form->SysButtonRect(btClose).center()), CaptionButtonFrame[3]);
    // The minimize strip has two frames: frame 1 stays.
    EXPECT_EQ(Pixel(w, form->SysButtonRect(btMinimize).center()), CaptionButtonFrame[0]);
}

TEST_F(SkinCaptionWindowTest, HoverAndPressDrawTheirFramesAndAShortStripFallsBack)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    const QPoint close = form->SysButtonRect(btClose).center();
    Mouse(w, QEvent::MouseMove, close);
    EXPECT_EQ(form->SysButtonState(btClose), 3);
    EXPECT_EQ(Pixel(w, close), CaptionButtonFrame[2]);
    Mouse(w, QEvent::MouseButtonPress, close);
    EXPECT_EQ(Pixel(w, close), CaptionButtonFrame[1]);
    // Off the button onto the caption: normal again.
    Mouse(w, QEvent::MouseMove, QPoint(120, 10));
    EXPECT_EQ(form->SysButtonState(btClose), 1);
    // Ends the press away from all buttons, so the hover on the minimize button below starts with
    // nothing pressed.
    Mouse(w, QEvent::MouseButtonRelease, QPoint(120, 10));
    // The two-frame strip has no hot frame: it shows the system look, not its frame 1.
    const QRect minimize = form->SysButtonRect(btMinimize);
    Mouse(w, QEvent::MouseMove, minimize.center());
    EXPECT_EQ(form->SysButtonState(btMinimize), 3);
    const QImage img = w.grab().toImage();
    int stripPixels = 0;
    // QRect's bottom and right are the last pixels inside, hence the <= in both loops. Every pixel
    // is counted, so a single one in the colour of frame 1 fails the test.
    for (int y = minimize.top(); y <= minimize.bottom(); ++y)
        for (int x = minimize.left(); x <= minimize.right(); ++x) stripPixels += img.pixel(x, y) == CaptionButtonFrame[0];
    EXPECT_EQ(stripPixels, 0);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(SkinCaptionWindowTest, ReleaseOverAnotherButtonDoesNothing)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    int custom = 0;
    QObject::connect(form, &TWinSkinForm::CustomAction, [&custom](int) { ++custom; });
    // Both directions are tried. A wrongly run close would hide the window, and a wrongly run
    // custom button would raise the counter.
    Click(w, form->SysButtonRect(btClose).center(), form->SysButtonRect(btCustom).center());
    Click(w, form->SysButtonRect(btCustom).center(), form->SysButtonRect(btClose).center());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(custom, 0);
}

TEST_F(SkinCaptionWindowTest, ClicksRunTheirActions)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    // Collects the action numbers, so the comparison also fails if the signal comes twice.
    QList<int> custom;
    QObject::connect(form, &TWinSkinForm::CustomAction, [&custom](int action) { custom.append(action); });
    const QPoint at = form->SysButtonRect(btCustom).center();
    Click(w, at, at);
    EXPECT_EQ(custom, QList<int>{50});
    const QPoint maximize = form->SysButtonRect(btMaximize).center();
    Click(w, maximize, maximize);
    EXPECT_TRUE(w.isMaximized());
    // Painting the frame again places the buttons for the maximized window. Their rectangles and
    // visibility are read only after that.
    w.grab();
    EXPECT_FALSE(form->SysButtonVisible(btMaximize));
    EXPECT_TRUE(form->SysButtonVisible(btRestore));
    const QPoint restore = form->SysButtonRect(btRestore).center();
    Click(w, restore, restore);
    EXPECT_FALSE(w.isMaximized());
    // The window is narrower again, so the close button has moved and its rectangle must be
    // fetched after another paint.
    w.grab();
    const QPoint close = form->SysButtonRect(btClose).center();
    Click(w, close, close);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SkinCaptionWindowTest, NegativeActionIsDrawnButNeverHoveredOrClicked)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->SysButtonVisible(btInert));
    const QRect inert = form->SysButtonRect(btInert);
    EXPECT_EQ(Pixel(w, inert.center()), CaptionButtonFrame[0]);
    // The button is visible, yet the hit test does not find it. The hover and press checks below
    // follow from that: its frame stays the same and the press is not taken.
    EXPECT_EQ(form->SysButtonAt(inert.center()), -1);
    Mouse(w, QEvent::MouseMove, inert.center());
    EXPECT_EQ(Pixel(w, inert.center()), CaptionButtonFrame[0]);
    EXPECT_FALSE(form->NCMouseDown(inert.center()));
}

TEST_F(SkinCaptionWindowTest, DoubleClickOnTheIconClosesAndADialogHasNoIcon)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->SysButtonVisible(btIcon));
    // A double click on another button does nothing.
    Mouse(w, QEvent::MouseButtonDblClick, form->SysButtonRect(btCustom).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    Mouse(w, QEvent::MouseButtonDblClick, form->SysButtonRect(btIcon).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());

    QDialog dialog;
    // The second half uses a real QDialog, since the icon's visibility depends on the border kind
    // the form works out for the window.
    dialog.setFixedSize(200, 120);
    dialog.show();
    ActivateWindow(&dialog);
    auto *dform = static_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(&dialog));
    ASSERT_NE(dform, nullptr);
    ASSERT_EQ(dform->BorderKind(), bkDialog);
    // Nothing has grabbed the dialog, so its buttons are placed by hand before their visibility is
    // asked for.
    dform->PlaceSysButtons();
    EXPECT_FALSE(dform->SysButtonVisible(btIcon));
    EXPECT_TRUE(dform->SysButtonVisible(btClose));
    EXPECT_FALSE(dform->SysButtonVisible(btMaximize)); // a dialog has no maximize box
}

TEST_F(SkinCaptionWindowTest, DoubleClickOnTheCaptionMaximizesAndRestores)
{
    QWidget w;
    ASSERT_NE(ShowAndSkin(w), nullptr);
    // The same point serves the hover test as bare caption, clear of the buttons. The first double
    // click maximizes and the second, on the maximized window, restores.
    Mouse(w, QEvent::MouseButtonDblClick, QPoint(120, 10));
    EXPECT_TRUE(w.isMaximized());
    Mouse(w, QEvent::MouseButtonDblClick, QPoint(120, 10));
    EXPECT_FALSE(w.isMaximized());
}

TEST_F(SkinCaptionWindowTest, SystemMenuEnablesByTheWindowsState)
{
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w);
    ASSERT_NE(form, nullptr);
    // A missing entry is reported as a failure of its own. The false it returns would otherwise
    // satisfy the checks that expect a disabled entry. ADD_FAILURE is used because an ASSERT
    // cannot stand in a lambda that returns a value.
    const auto enabled = [](QMenu *menu, const QString &caption) {
        for (QAction *a : menu->actions())
            if (a->text().startsWith(caption)) return a->isEnabled();
        ADD_FAILURE() << "no " << caption.toStdString();
        return false;
    };
    const QPoint icon = form->SysButtonRect(btIcon).center();
    Click(w, icon, icon);
    QMenu *menu = form->SystemPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->property("Tag").toInt(), 33333);
    EXPECT_FALSE(enabled(menu, QStringLiteral("Restore")));
    EXPECT_TRUE(enabled(menu, QStringLiteral("Maximize")));
    menu->close();
    w.showMaximized();
    // The menu is shown again after the state has changed, and the checks use the pointer this
    // call returns, not the one from the first opening.
    menu = form->ShowSystemMenu(QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(enabled(menu, QStringLiteral("Restore")));
    EXPECT_FALSE(enabled(menu, QStringLiteral("Maximize")));
    // Its Restore runs on the window.
    for (QAction *a : menu->actions())
        if (a->text() == QLatin1String("Restore")) a->trigger();
    EXPECT_FALSE(w.isMaximized());
    menu->close();
}
