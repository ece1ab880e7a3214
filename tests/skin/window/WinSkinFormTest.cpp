// Skinned windows on the offscreen platform: a real skin (packed by the skin packer's own
// routines) on real widgets, from the manager's activation to the unskin, with a few
// pixels of the grabbed frame.
#include "SkinFrameTestSkins.h"
#include "TestSupport.h"
#include "data/SkinFixtures.h"
#include "skin/manager/SkinQuery.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace SkinFixture;
using SkinFrameTestSkins::BorderPicture;

namespace {

// The tests set single fields with designated initializers, which C++ accepts only in the order of
// declaration, so a new field should not change the order of these.
struct TFrameSkinShape {
    bool leftTrans = false;
    bool withTop = true;
    int textAlignment = 0;
};

// A skin with 4-pixel side and bottom borders and a 20-pixel caption, two state frames each.
QByteArray FrameSkinStream(const TFrameSkinShape &shape)
{
    QByteArray ini = "[TitlebarSkin]\r\nSkinName=Frame\r\n[Personality]\r\n"
                     "Left=left.bmp\r\nLeftFrame=2\r\nLeftTrans=" + QByteArray(shape.leftTrans ? "1" : "0") + "\r\n"
                     "Right=right.bmp\r\nRightFrame=2\r\nRightTrans=0\r\n"
                     "Bottom=bottom.bmp\r\nBottomFrame=2\r\nBottomTrans=0\r\n"
                     "TopFrame=2\r\nTopTrans=0\r\nTextAlignment=" + QByteArray::number(shape.textAlignment) + "\r\n"
                     "TextShift=8\r\nTextRightClip=40\r\n";
    // The Personality section is still open at this point, so the key lands in it although it
    // comes last. The picture itself is packed in both cases; what a skin without a caption lacks
    // is the key that names it.
    if (shape.withTop) ini += "Top=top.bmp\r\n";
    const QByteArray packed =
        Pack(ini, {Picture(QStringLiteral("left.bmp"), BorderPicture(4, 20, 2, false, qRgb(200, 0, 0), shape.leftTrans)),
                   Picture(QStringLiteral("right.bmp"), BorderPicture(4, 20, 2, false, qRgb(0, 0, 200), false)),
                   Picture(QStringLiteral("top.bmp"), BorderPicture(40, 20, 2, true, qRgb(200, 200, 0), false)),
                   Picture(QStringLiteral("bottom.bmp"), BorderPicture(40, 4, 2, true, qRgb(0, 200, 200), false))});
    QByteArray stored(4, '\0');
    qToLittleEndian<quint32>(quint32(packed.size()), stored.data());
    return stored + packed;
}

// The windows are locals of each test and so are gone before TearDown drops the skin and the
// manager. Activation, timer and skin actions are driven by hand, so most tests do not have to
// wait for them.
class WinSkinFormTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::unique_ptr<TSkinData> skin;

    void SetUp() override
    {
        DropSkinManager();
        InstallSkinEngine();
        skin = std::make_unique<TSkinData>();
        skin->Loaded();
    }
    void TearDown() override
    {
        skin.reset();
        DropSkinManager();
        SetSkinManagerMaker({});
    }
    // Activating comes after reading, so that the manager meets a skin that already has its
    // pictures.
    void LoadSkin(const TFrameSkinShape &shape = {})
    {
        ASSERT_TRUE(skin->ReadSkinStreamProperty(FrameSkinStream(shape)));
        skin->SetActive(true);
    }
    TSkinManage &manager() { return *SkinManage(); }
    // Activates the window as the window system would and lets the first pass run.
    TWinSkinForm *SkinNow(QWidget *w)
    {
        ActivateWindow(w);
        return static_cast<TWinSkinForm *>(manager().FindSkinForm(w));
    }
    // The size given here is that of the client, set before the window is skinned. With this skin
    // a window of 300 by 200 ends up 308 by 224, except where the skin leaves the system frame in
    // place.
    TWinSkinForm *ShowAndSkin(QWidget &w, const QSize &size)
    {
        w.resize(size);
        w.show();
        return SkinNow(&w);
    }
    // The skin data has to be set before the action is queued. The action is then run directly
    // instead of waiting for its delay, and the event pass lets posted events arrive before the
    // test looks at the result.
    void RunAction(int action)
    {
        manager().SetPendingSkinData(skin.get());
        manager().QueueSkinAction(action, TSkinManagerLink::ActionDelayMs);
        manager().RunSkinAction();
        QCoreApplication::processEvents();
    }
    // Each call renders the window anew, so the pixel shows the current state even if no paint
    // event has come yet.
    static QRgb Pixel(QWidget *w, int x, int y) { return w->grab().toImage().pixel(x, y); }
};

// Whether the window is active at this moment is left to the platform, so the expected colour
// follows the form's own state: frame 1 is red on the left border, frame 2 green.
QRgb LeftColour(const TWinSkinForm *form) { return form->Active() ? qRgb(200, 0, 0) : qRgb(0, 200, 0); }

} // namespace

TEST_F(WinSkinFormTest, TopLevelWindowKeepsItsClientAndShowsTheFrame)
{
    LoadSkin();
    QWidget w;
    auto *edit = new QLineEdit(&w);
    edit->setGeometry(10, 10, 100, 24);
    w.resize(300, 200);
    w.show();
    // The focus is set before skinning because the change to a frameless window makes Qt hide the
    // widget and show it again, which could lose the focus.
    edit->setFocus();
    TWinSkinForm *form = SkinNow(&w);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(isSkinned(&w));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The borders are added around the client: 4 + 300 + 4 = 308 wide and 20 + 200 + 4 = 224 high.
    EXPECT_EQ(w.size(), QSize(308, 224));
    EXPECT_EQ(w.contentsRect(), QRect(4, 20, 300, 200));
    // A child without a layout moved with the client area, and kept the focus.
    EXPECT_EQ(edit->pos(), QPoint(14, 30));
    EXPECT_EQ(w.focusWidget(), edit);
    // The sample points lie inside the 4 pixel borders: the left one covers x 0 to 3, the right
    // one 304 to 307 and the bottom one y 220 to 223.
    EXPECT_EQ(Pixel(&w, 1, 100), LeftColour(form));
    EXPECT_EQ(Pixel(&w, 305, 100), form->Active() ? qRgb(0, 0, 200) : qRgb(0, 200, 0));
    EXPECT_EQ(Pixel(&w, 150, 222), form->Active() ? qRgb(0, 200, 200) : qRgb(0, 200, 0));
    // No border is transparent: the mask is the whole window.
    EXPECT_EQ(w.mask(), QRegion(0, 0, 308, 224));
    // The frame follows the window's size.
    w.resize(400, 300);
    EXPECT_EQ(w.mask(), QRegion(0, 0, 400, 300));
}

TEST_F(WinSkinFormTest, InactiveWindowDrawsFrameTwo)
{
    LoadSkin();
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w, {200, 100});
    ASSERT_NE(form, nullptr);
    // The events are sent directly, so both states are reached without a second window. In the
    // test pictures the second frame is green in all four borders, so one colour stands for
    // inactive at the side and in the caption.
    QEvent on(QEvent::WindowActivate), off(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&w, &on);
    EXPECT_EQ(Pixel(&w, 1, 50), qRgb(200, 0, 0));
    QCoreApplication::sendEvent(&w, &off);
    EXPECT_FALSE(form->Active());
    EXPECT_EQ(Pixel(&w, 1, 50), qRgb(0, 200, 0));
    EXPECT_EQ(Pixel(&w, 100, 2), qRgb(0, 200, 0));
}

// Just the first pixel of the left picture has the key colour, so the mask must lose (0,0) and
// keep its neighbour (1,0). One transparent border is enough for this; the other three are opaque.
TEST_F(WinSkinFormTest, OneTransparentBorderShapesTheWindow)
{
    LoadSkin({.leftTrans = true});
    QWidget w;
    ASSERT_NE(ShowAndSkin(w, {200, 100}), nullptr);
    EXPECT_FALSE(w.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w.mask().contains(QPoint(1, 0)));
    EXPECT_TRUE(w.mask().contains(QPoint(100, 60)));
}

TEST_F(WinSkinFormTest, UnskinGivesBackFlagsSizeAndMask)
{
    LoadSkin({.leftTrans = true});
    QWidget w;
    auto *edit = new QLineEdit(&w);
    edit->move(10, 10);
    w.resize(300, 200);
    w.show();
    // Flags and background are read after the window is shown and before it is skinned, as they
    // are what the unskinning has to bring back.
    const Qt::WindowFlags flags = w.windowFlags();
    const QColor background = w.palette().color(QPalette::Window);
    ASSERT_NE(SkinNow(&w), nullptr);
    EXPECT_EQ(w.palette().color(QPalette::Window).rgb(), SkinColourToRgb(skin->ColourButtonFace));
    RunAction(TSkinManagerLink::ActionUnskin);
    EXPECT_EQ(w.palette().color(QPalette::Window), background);
    // An equal colour alone could come from a copied palette. The cleared attribute shows that the
    // window has no palette of its own any more and follows its surroundings again.
    EXPECT_FALSE(w.testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(manager().FindSkinForm(&w), nullptr);
    EXPECT_FALSE(isSkinned(&w));
    EXPECT_EQ(w.windowFlags(), flags);
    EXPECT_EQ(w.size(), QSize(300, 200));
    EXPECT_TRUE(w.mask().isEmpty());
    EXPECT_EQ(w.contentsMargins(), QMargins());
    EXPECT_EQ(edit->pos(), QPoint(10, 10));
    EXPECT_EQ(w.findChild<QWidget *>(QStringLiteral("skinFrameLayer")), nullptr);
    // Qt hides a widget when its window flags change, so the window has to be shown again after it
    // gets its old frame back.
    EXPECT_TRUE(w.isVisible());
}

// A maximized window cannot grow, so here the borders take their room from the client, unlike in a
// normal window. The second skin differs just in its text alignment and must leave the size alone
// as well.
TEST_F(WinSkinFormTest, MaximizedWindowKeepsItsSizeWhenSkinnedAndOnSkinChange)
{
    LoadSkin();
    QMainWindow w;
    w.setCentralWidget(new QWidget);
    w.showMaximized();
    QCoreApplication::processEvents();
    const QSize size = w.size();
    TWinSkinForm *form = SkinNow(&w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(w.size(), size);
    ASSERT_TRUE(skin->ReadSkinStreamProperty(FrameSkinStream({.textAlignment = 1})));
    skin->ApplyLoadedSkin();
    EXPECT_TRUE(manager().SkinTimer().isActive());
    // Applying a loaded skin starts the manager's timer and does not reskin the windows at once.
    // The test runs the action itself instead of waiting for the timer.
    manager().RunSkinAction();
    EXPECT_EQ(w.size(), size);
}

// For a normal window the client size is what stays fixed across a skin change. The new skin has a
// transparent corner, so the mask proves that it really took over from the first one.
TEST_F(WinSkinFormTest, SkinChangeKeepsTheClientSize)
{
    LoadSkin();
    QWidget w;
    ASSERT_NE(ShowAndSkin(w, {300, 200}), nullptr);
    ASSERT_TRUE(skin->ReadSkinStreamProperty(FrameSkinStream({.leftTrans = true})));
    skin->ApplyLoadedSkin();
    manager().RunSkinAction();
    EXPECT_EQ(w.contentsRect().size(), QSize(300, 200));
    EXPECT_FALSE(w.mask().contains(QPoint(0, 0)));
}

// The window still gets a form, but without a caption picture its flags and size stay untouched,
// and the reason is written to the log.
TEST_F(WinSkinFormTest, SkinWithoutCaptionPictureLeavesTheSystemFrame)
{
    LoadSkin({.withTop = false});
    QWidget w;
    TWinSkinForm *form = ShowAndSkin(w, {300, 200});
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->FrameSkinned());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.size(), QSize(300, 200));
    EXPECT_TRUE(logHas(folder, QStringLiteral("keeps its system frame")));
}

TEST_F(WinSkinFormTest, CaptionDragMovesAndEdgeDragResizesTheWindow)
{
    LoadSkin();
    QWidget w;
    w.resize(300, 200);
    w.move(100, 100);
    w.show();
    ASSERT_NE(SkinNow(&w), nullptr);
    auto *layer = w.findChild<QWidget *>(QStringLiteral("skinFrameLayer"));
    ASSERT_NE(layer, nullptr);
    // The global point is worked out from the layer's place at the time of the call, so it stays
    // right after the window has moved. A move event names no button as its cause; the held one is
    // passed in the list of pressed buttons.
    const auto mouse = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(layer->mapToGlobal(local)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(layer, &e);
    };
    const QPoint start = w.pos();
    mouse(QEvent::MouseButtonPress, {150, 10}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {170, 25}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {170, 25}, Qt::NoButton);
    // Some platforms take over the dragging of a window, and then these sent events move nothing.
    // The test is skipped in that case.
    if (w.pos() == start) GTEST_SKIP() << "the platform moved the window itself";
    EXPECT_EQ(w.pos(), start + QPoint(20, 15));
    const QSize before = w.size();
    // The window is 308 wide, so x 306 lies in the right border and the drag changes the width
    // alone: 336 - 306 = 30 more.
    mouse(QEvent::MouseButtonPress, {306, 100}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {336, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {336, 100}, Qt::NoButton);
    EXPECT_EQ(w.size(), before + QSize(30, 0));
    EXPECT_EQ(w.mask(), QRegion(0, 0, w.width(), w.height()));
}

TEST_F(WinSkinFormTest, SkinnedWindowStillCloses)
{
    LoadSkin();
    QWidget w;
    ASSERT_NE(ShowAndSkin(w, {200, 100}), nullptr);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
}

// The message text is a single letter, so the width has to come from the long title. The 8 and the
// 40 are the skin's TextShift and TextRightClip, the room kept before and after the caption text,
// which is measured in the form's own caption font.
TEST_F(WinSkinFormTest, DialogGrowsToShowItsWholeCaption)
{
    LoadSkin();
    QMessageBox box;
    box.setText(QStringLiteral("x"));
    box.setWindowTitle(QString(60, QLatin1Char('W')));
    box.show();
    QCoreApplication::processEvents();
    TWinSkinForm *form = SkinNow(&box);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->IsDialogBox());
    const int caption = QFontMetrics(form->CaptionFont()).horizontalAdvance(box.windowTitle());
    EXPECT_GE(box.width(), 8 + caption + 40);
}

TEST_F(WinSkinFormTest, MdiChildMaximizedShowsNoFrameAndRestoreBringsItBack)
{
    LoadSkin();
    QMainWindow frame;
    frame.menuBar()->addMenu(QStringLiteral("File"));
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    frame.resize(800, 600);
    frame.show();
    ASSERT_TRUE(ActivateWindow(&frame));
    auto *inner = new QWidget;
    inner->resize(200, 150);
    QMdiSubWindow *sub = area->addSubWindow(inner);
    sub->show();
    QCoreApplication::processEvents();
    auto *form = static_cast<TWinSkinForm *>(manager().FindSkinForm(sub));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->FrameKind(), TSkinWindowObject::KindMdiChild);
    EXPECT_TRUE(form->MdiFrameShown());
    // The child's style reports the height of the skin's caption picture, 20, as its title bar, so
    // Qt itself leaves room for the skinned caption.
    EXPECT_EQ(sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub), 20);
    // While maximized the child has no frame of its own, so its mask must go too; restoring it
    // brings back both. The manager's flag has to follow each change.
    sub->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager().MDIMaximized());
    EXPECT_FALSE(form->MdiFrameShown());
    EXPECT_TRUE(sub->mask().isEmpty());
    EXPECT_NE(sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub), -1);
    // The maximized child's buttons sit in the frame window's menu bar.
    QWidget *corner = frame.menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(corner->isVisible());
    sub->showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager().MDIMaximized());
    EXPECT_TRUE(form->MdiFrameShown());
    EXPECT_EQ(sub->mask(), QRegion(sub->rect()));
    // A maximized child that closes leaves no maximized state behind.
    auto *second = area->addSubWindow(new QWidget);
    second->show();
    second->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(manager().MDIMaximized());
    second->close();
    // Qt deletes a subwindow made by addSubWindow through a posted event after it closes. Deleting
    // it here, before the next event pass, is therefore still allowed and takes the posted
    // deletion with it.
    delete second;
    area->setActiveSubWindow(sub);
    QCoreApplication::processEvents();
    // QMdiArea can hand the maximized state on to the next child it activates. The expected value
    // is therefore read from the remaining child and not fixed.
    EXPECT_EQ(manager().MDIMaximized(), sub->isMaximized());
    sub->showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager().MDIMaximized());
    // Unskinned, the child gets its own style back and its contents their size.
    const QSize client = inner->size();
    RunAction(TSkinManagerLink::ActionUnskin);
    // The child had been given a style of its own for its frame. Without it, it falls back to the
    // application's style, and the inner widget must keep its size although the frame around it
    // changes.
    EXPECT_EQ(sub->style(), QApplication::style());
    EXPECT_EQ(inner->size(), client);
}

TEST_F(WinSkinFormTest, WindowDestroyedBeforeItsFirstPass)
{
    LoadSkin();
    auto *w = new QWidget;
    w->resize(200, 100);
    w->show();
    w->activateWindow();
    // The window is activated by hand here, since the fixture's helper would also let the first
    // pass run. Once it has the focus the manager already holds an entry for it, and the window is
    // deleted before that entry is worked on. The event pass and the purge must then cope with the
    // vanished window and leave the list empty.
    ASSERT_TRUE(PumpUntil([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 10000));
    ASSERT_EQ(manager().SkinForms().size(), 1);
    delete w;
    QCoreApplication::processEvents();
    manager().PurgeSkinForms();
    EXPECT_TRUE(manager().SkinForms().isEmpty());
}
