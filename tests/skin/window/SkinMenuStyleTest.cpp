// The menu style on real menus offscreen: a skinned window's QMenuBar and its popups, a
// popup of its own, and menus the skin leaves alone, with grabbed pixels of each.
#include "SkinMenuTestSkins.h"
#include "TestSupport.h"
#include "skin/manager/SkinManage.h"
#include "skin/window/SkinMenuStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace SkinMenuTestSkins;

namespace {

// Tests run with two Fusion styles side by side: one wrapped in the menu style under test, one
// left plain as the reference for sizes. Qt does not pass a widget's style on to its children, so
// each bar and menu that should look skinned has to be given the style explicitly, while the
// application's own style stays as it was.
class SkinMenuStyleTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::unique_ptr<TSkinData> skin;
    std::unique_ptr<TSkinMenuStyle> style;
    std::unique_ptr<QStyle> plain;

    void SetUp() override
    {
        DropSkinManager();
        InstallSkinEngine();
        skin = std::make_unique<TSkinData>();
        skin->Loaded();
        style = std::make_unique<TSkinMenuStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
        plain.reset(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    // The window goes first, because its bar and menus hold bare pointers to the style and its
    // form was made for the loaded skin. A test that returned before making a window leaves a null
    // pointer here, which reset accepts.
    void TearDown() override
    {
        window.reset();
        skin.reset();
        DropSkinManager();
        SetSkinManagerMaker({});
    }
    // The shape has to be chosen before the window is made, as the menus are then measured and
    // painted from this skin. A failed ASSERT leaves just this helper, so the calling test still
    // goes on to its own checks.
    void LoadSkin(const TMenuSkinShape &shape = {})
    {
        ASSERT_TRUE(skin->ReadSkinStreamProperty(MenuSkinStream(shape)));
        skin->SetActive(true);
        ASSERT_TRUE(SkinManage()->Enabled());
    }
    // The owner deletes the menu. QWidget::setStyle takes no ownership, so the fixture's style has
    // to outlive the menus that use it.
    QMenu *AddMenu(QWidget *owner, const QString &title)
    {
        auto *m = new QMenu(title, owner);
        m->setStyle(style.get());
        return m;
    }
    // A skinned main window with a menu bar of File (Open, a separator, Exit), Edit and Help.
    std::unique_ptr<QMainWindow> window;
    // These are bare pointers into the window's children: null until ShowMainWindow has run, and
    // no longer valid once the window is reset.
    QMenuBar *bar = nullptr;
    QMenu *file = nullptr, *edit = nullptr, *help = nullptr;
    // The bar and its menus are complete before the window is shown and activated, and the form is
    // looked up after that. The static cast lets a null result through unchanged, which is why
    // callers test the returned pointer before going on.
    TWinSkinForm *ShowMainWindow(Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        window = std::make_unique<QMainWindow>();
        window->setLayoutDirection(direction);
        bar = new QMenuBar(window.get());
        bar->setStyle(style.get());
        window->setMenuBar(bar);
        file = AddMenu(window.get(), QStringLiteral("&File"));
        file->addAction(QStringLiteral("Open"));
        file->addSeparator();
        file->addAction(QStringLiteral("Exit"));
        edit = AddMenu(window.get(), QStringLiteral("&Edit"));
        edit->addAction(QStringLiteral("Copy"));
        help = AddMenu(window.get(), QStringLiteral("&Help"));
        help->addAction(QStringLiteral("About"));
        for (QMenu *m : {file, edit, help}) bar->addMenu(m);
        window->resize(400, 300);
        window->show();
        ActivateWindow(window.get());
        return static_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(window.get()));
    }
    // The conversion to RGB32 gives each pixel an alpha of 0xFF, so it can be compared directly
    // with the colour constants, which are written with that alpha. QWidget::grab also renders
    // hidden widgets, so the popups need not be opened.
    static QImage Grab(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Both styles get the same option and the same 40 by 16 contents, so the difference between
    // their answers is what the skin adds. The icon column is switched through maxIconWidth, 20 or
    // 0, without a real icon.
    static QSize ItemSize(QStyle &s, const QWidget *w, bool icons, const QString &text = QStringLiteral("Open"))
    {
        QStyleOptionMenuItem opt;
        opt.initFrom(w);
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        opt.text = text;
        opt.maxIconWidth = icons ? 20 : 0;
        return s.sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(40, 16), w);
    }
};

} // namespace

TEST_F(SkinMenuStyleTest, BarButtonsStartAfterTheElementsEndAndAreTextPlusTenWide)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    const QFontMetrics fm(bar->font());
    const QRect first = bar->actionGeometry(file->menuAction());
    // The skin's bar has a left end of 7, and the first button starts 4 after it, at 11.
    EXPECT_EQ(first.x(), 7 + 4);
    // A button is its measured caption and 10 wide.
    QStyleOptionMenuItem opt;
    opt.initFrom(bar);
    opt.text = QStringLiteral("&File");
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_MenuBarItem, &opt, QSize(30, fm.height()), bar).width(), 40);
    // The ampersand marks the mnemonic and takes no room in the caption, so the plain word is what
    // gets measured.
    EXPECT_GE(first.width(), fm.horizontalAdvance(QStringLiteral("File")) + 10);
    EXPECT_EQ(bar->actionGeometry(edit->menuAction()).x(), first.x() + first.width());
}

TEST_F(SkinMenuStyleTest, RightToLeftBarStartsFromTheRight)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(Qt::RightToLeft), nullptr);
    const QRect first = bar->actionGeometry(file->menuAction());
    // Mirrored, the distance comes from the other end of the element: its right end of 5 and 8
    // more leave 13 free. The edge is x plus width because QRect::right() is one pixel less.
    EXPECT_EQ(first.x() + first.width(), bar->width() - (5 + 8));
}

TEST_F(SkinMenuStyleTest, BarBackgroundFollowsTheWindowsActivation)
{
    LoadSkin();
    TWinSkinForm *form = ShowMainWindow();
    ASSERT_NE(form, nullptr);
    // Three pixels from the right edge of a 400 wide window lies well past the three short
    // buttons, so the bar's own background shows there.
    const QPoint empty(bar->width() - 3, bar->height() / 2);
    EXPECT_EQ(Grab(bar).pixel(empty), BarActive);
    // Under a button too: the bar continues behind the caption.
    const QRect first = bar->actionGeometry(file->menuAction());
    EXPECT_EQ(Grab(bar).pixel(first.x() + 1, first.bottom() - 1), BarActive);
    // The event is sent straight to the window, so the test needs no second window to take the
    // activation away. The bar must then switch from the first to the second frame of its picture.
    QEvent e(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window.get(), &e);
    EXPECT_FALSE(form->Active());
    EXPECT_EQ(Grab(bar).pixel(empty), BarInactive);
}

TEST_F(SkinMenuStyleTest, BarButtonsAreTheBarsAndTheirItemsAreSkinned)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    EXPECT_EQ(style->Choice(bar).Kind, mkMainMenu);
    // A popup opened from the bar counts as part of the main menu, which decides how its items are
    // measured: with images they grow by 10 here, by 12 in a popup of its own.
    EXPECT_EQ(style->Choice(file).Kind, mkMainMenu);
    // A submenu of a bar popup is measured as a main-menu item too.
    QMenu *sub = AddMenu(file, QStringLiteral("More"));
    file->addMenu(sub);
    EXPECT_EQ(style->Choice(sub).Kind, mkMainMenu);
    // The menu is never opened, so it has to be laid out by hand before its action rectangles mean
    // anything.
    file->adjustSize();
    const QRect open = file->actionGeometry(file->actions().at(0));
    const QImage img = Grab(file);
    // The sample sits 12 in from the right, clear of the element's 3 wide end and of the short
    // caption at the left, so it shows the item's frame alone.
    EXPECT_EQ(img.pixel(open.right() - 12, open.top() + 2), ItemNormal);
    EXPECT_EQ(img.pixel(0, 0), PopupBack);
    file->setActiveAction(file->actions().at(0));
    EXPECT_EQ(Grab(file).pixel(open.right() - 12, open.top() + 2), ItemSelected);
    // Without images a main-menu item grows by the element's left end and 35.
    EXPECT_EQ(ItemSize(*style, file, false), ItemSize(*plain, file, false) + QSize(MenuItemLeft + 35, 0));
    // With an image column the growth is 3 + 10 = 13, against 3 + 35 = 38 without one.
    EXPECT_EQ(ItemSize(*style, file, true), ItemSize(*plain, file, true) + QSize(MenuItemLeft + 10, 0));
}

// The skin paints the last 4 of the frame's 18 rows in the separator colour. A separator lower
// than the frame takes its rows from the bottom: one 9 high starts at row 9, so the coloured rows
// still come last.
TEST_F(SkinMenuStyleTest, SeparatorIsTheBottomOfFrameTwo)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    file->adjustSize();
    const QRect sep = file->actionGeometry(file->actions().at(1));
    // An empty rectangle would put its bottom above its top and make the pixel test below
    // meaningless.
    ASSERT_GT(sep.height(), 0);
    const QImage img = Grab(file);
    // The frame's last rows end up at the separator's bottom.
    EXPECT_EQ(img.pixel(sep.center().x(), sep.bottom()), Separator);
}

// The background picture is one colour throughout, its middle included. Finding the menu colour at
// (3,3) therefore proves that the middle is not drawn. For 100 by 60 the ring ends at x 2 and y 2
// and starts again at x 97 and y 57, so the points lie on both sides of that border.
TEST_F(SkinMenuStyleTest, PopupGetsOnlyItsOuterThreePixelsFromTheSkin)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    // The menu is a local with the window as its parent. It is destroyed at the end of the test,
    // before TearDown resets the window, and so leaves the parent's child list before the parent
    // could delete it.
    QMenu menu(window.get());
    menu.setStyle(style.get());
    menu.resize(100, 60);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu), 3);
    const QImage img = Grab(&menu);
    for (QPoint ring : {QPoint(0, 0), QPoint(2, 2), QPoint(99, 59), QPoint(97, 30), QPoint(50, 0), QPoint(0, 57)})
        EXPECT_EQ(img.pixel(ring), PopupBack) << ring.x() << "," << ring.y();
    for (QPoint inside : {QPoint(3, 3), QPoint(96, 56), QPoint(50, 30)})
        EXPECT_EQ(img.pixel(inside), MenuColour) << inside.x() << "," << inside.y();
}

// Both menus use the same style object, and one is kept out of the skin by its Tag. The unskinned
// one then serves as the picture of the system's frame, so no system colour has to be written into
// the test.
TEST_F(SkinMenuStyleTest, PopupWithoutBackgroundElementKeepsTheSystemFrame)
{
    TMenuSkinShape shape;
    shape.menuBackground = false;
    LoadSkin(shape);
    ASSERT_NE(ShowMainWindow(), nullptr);
    QMenu skinned(window.get()), unskinned(window.get());
    unskinned.setProperty("Tag", 99);
    for (QMenu *m : {&skinned, &unskinned}) {
        m->setStyle(style.get());
        m->resize(100, 60);
    }
    // These two conditions give the comparison its meaning: one menu really has a skin and the
    // other really has none. Otherwise equal pixels would prove nothing.
    ASSERT_NE(style->Choice(&skinned).Skin, nullptr);
    ASSERT_EQ(style->Choice(&unskinned).Skin, nullptr);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &skinned),
              plain->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &unskinned));
    const QImage a = Grab(&skinned), b = Grab(&unskinned);
    // The empty menu looks as the system draws it, its frame included.
    for (QPoint at : {QPoint(0, 0), QPoint(99, 30), QPoint(1, 1), QPoint(50, 30)})
        EXPECT_EQ(a.pixel(at), b.pixel(at)) << at.x() << "," << at.y();
}

TEST_F(SkinMenuStyleTest, PopupItemsMeasureByKindAndTagNinetyNineStaysUnskinned)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    QMenu popup(window.get()), disabled(window.get());
    // The tag value is read from the skin, so this check follows whatever value the skin holds.
    disabled.setProperty("Tag", skin->DisableTag);
    EXPECT_EQ(style->Choice(&popup).Kind, mkPopupMenu);
    EXPECT_EQ(ItemSize(*style, &popup, true), ItemSize(*plain, &popup, true) + QSize(MenuItemLeft + 12, 0));
    EXPECT_EQ(ItemSize(*style, &popup, false), ItemSize(*plain, &popup, false) + QSize(MenuItemLeft + 35, 0));
    EXPECT_EQ(ItemSize(*style, &disabled, false), ItemSize(*plain, &disabled, false));
    // Switched off for popup menus, a popup of its own is not skinned; the bar's still are.
    skin->SkinControls.Exclude(xcPopupMenu);
    // The choice is asked for again without reloading or repainting, so a change to the skin's
    // control set has to take effect at the next question. The bar's popup is not covered by this
    // switch.
    EXPECT_EQ(style->Choice(&popup).Skin, nullptr);
    EXPECT_NE(style->Choice(file).Skin, nullptr);
}

// The box is found with the same ImageBox function that the geometry tests pin down, so this test
// is about what is painted in it. For a checked item the box is at least 16 on each side, with or
// without an image.
TEST_F(SkinMenuStyleTest, CheckedItemsShowASunkenBoxOrACheckMark)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    QMenu menu(window.get());
    menu.setStyle(style.get());
    // An image with a transparent rim, so the box under it shows.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before the pixmap
    // goes into the icon. The red square covers 4 to 11 in both directions, which includes the
    // centre pixel at 7 but leaves the edge of the box free.
    QPainter(&picture).fillRect(4, 4, 8, 8, Qt::red);
    QAction *withImage = menu.addAction(QIcon(picture), QStringLiteral("Pictured"));
    withImage->setCheckable(true);
    withImage->setChecked(true);
    QAction *plainCheck = menu.addAction(QStringLiteral("Ticked"));
    plainCheck->setCheckable(true);
    plainCheck->setChecked(true);
    menu.adjustSize();
    const QImage img = Grab(&menu);
    const QRect a = menu.actionGeometry(withImage);
    const QRect box = SkinMenuGeometry::ImageBox(a, MenuItemLeft, 16, true, false);
    const QRgb shadow = SkinColourToRgb(0x80000010), highlight = SkinColourToRgb(0x80000014);
    EXPECT_EQ(img.pixel(box.topLeft()), shadow);
    EXPECT_EQ(img.pixel(box.bottomRight()), highlight);
    EXPECT_EQ(img.pixel(box.center()), qRgb(255, 0, 0));
    // Without an image: a check mark in the button text colour, no sunken edge.
    const QRect b = menu.actionGeometry(plainCheck);
    const QRect tickBox = SkinMenuGeometry::ImageBox(b, MenuItemLeft, 0, true, false);
    const QRgb tick = SkinColourToRgb(0x80000012);
    // The exact shape of the mark is not fixed here. Pixels of exactly the tick colour are
    // counted, so blended edge pixels do not add to the number.
    int ticks = 0;
    for (int y = tickBox.top(); y <= tickBox.bottom(); ++y)
        for (int x = tickBox.left(); x <= tickBox.right(); ++x) ticks += img.pixel(x, y) == tick;
    EXPECT_GT(ticks, 4);
    EXPECT_NE(img.pixel(tickBox.topLeft()), shadow);
}

// Each measure falls back to its value without an element: the first button starts at 6 instead of
// 11, and an item grows by 35 with no left end added. The skin gives Menu and Menubar the same
// colour, so the background checks cannot tell which of the two was used.
TEST_F(SkinMenuStyleTest, SkinWithoutMenuElementsDrawsFlatInItsColours)
{
    TMenuSkinShape shape;
    shape.menuBar = shape.menuItem = shape.menuBackground = false;
    LoadSkin(shape);
    ASSERT_NE(ShowMainWindow(), nullptr);
    EXPECT_EQ(bar->actionGeometry(file->menuAction()).x(), 6);
    EXPECT_EQ(Grab(bar).pixel(bar->width() - 3, bar->height() / 2), MenuColour);
    file->adjustSize();
    const QRect open = file->actionGeometry(file->actions().at(0));
    EXPECT_EQ(Grab(file).pixel(open.right() - 12, open.top() + 2), MenuColour);
    file->setActiveAction(file->actions().at(0));
    EXPECT_EQ(Grab(file).pixel(open.right() - 12, open.top() + 2), HilightColour);
    EXPECT_EQ(ItemSize(*style, file, false), ItemSize(*plain, file, false) + QSize(35, 0));
}

// The same widgets are asked before and after the manager is switched off, so the answer must come
// from the current state and not from an earlier one. The second window is tagged 99 and never
// shown, and a null widget must also give no skin.
TEST_F(SkinMenuStyleTest, UnskinnedWindowsAndADisabledManagerKeepThePlainLook)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    QMenu popup(window.get());
    ASSERT_NE(style->Choice(&popup).Skin, nullptr);
    SkinManage()->SetEnabled(false);
    EXPECT_EQ(style->Choice(&popup).Skin, nullptr);
    EXPECT_EQ(style->Choice(bar).Skin, nullptr);
    // A bar of a window the manager has not skinned.
    SkinManage()->SetEnabled(true);
    QMainWindow other;
    other.setProperty("Tag", 99);
    auto *otherBar = new QMenuBar(&other);
    other.setMenuBar(otherBar);
    EXPECT_EQ(style->Choice(otherBar).Skin, nullptr);
    EXPECT_EQ(style->Choice(nullptr).Skin, nullptr);
}

TEST_F(SkinMenuStyleTest, MaximizedChildsButtonsInTheBarComeFromTheSkin)
{
    LoadSkin();
    // Qt makes the maximized child's buttons itself, in the application's style.
    const QString was = QApplication::style()->name();
    // QApplication::setStyle takes ownership and deletes the style it replaces, so the old one is
    // remembered by name and created anew at the end. The inner block makes sure that the window
    // is gone before that happens.
    QApplication::setStyle(new TSkinMenuStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    {
        QMainWindow main;
        auto *area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Open"));
        main.resize(500, 400);
        main.show();
        ActivateWindow(&main);
        auto *form = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(&main));
        ASSERT_NE(form, nullptr);
        QMdiSubWindow *child = area->addSubWindow(new QWidget);
        child->show();
        child->showMaximized();
        QCoreApplication::processEvents();
        QWidget *corner = main.menuBar()->cornerWidget(Qt::TopRightCorner);
        ASSERT_NE(corner, nullptr);
        const QImage img = Grab(corner);
        // The three buttons all start with the same first frame colour, so one count covers them
        // together. A button is 16 by 14, or 224 pixels; asking for more than 60 in all leaves
        // room for scaling and for covered edges.
        int skinPixels = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) skinPixels += img.pixel(x, y) == CaptionButtonFrame[0];
        EXPECT_GT(skinPixels, 3 * 20);
        // The caption band's table agrees: they show while the child is maximized.
        form->PlaceSysButtons();
        // The skin's own button sections take the indexes 0 to 6, so 7 is the first one after
        // them. The buttons are placed again before each question, so that the answer fits the
        // child's state at that moment.
        EXPECT_TRUE(form->SysButtonVisible(7));
        child->showNormal();
        QCoreApplication::processEvents();
        form->PlaceSysButtons();
        EXPECT_FALSE(form->SysButtonVisible(7));
    }
    QApplication::setStyle(QStyleFactory::create(was));
}

// Fifteen menus cannot fit into 260 pixels. The first button must still start at 7 + 4 = 11, so
// running out of room does not shift the row, and the rest go to the extension button, found here
// by the object name Qt gives it.
TEST_F(SkinMenuStyleTest, ButtonsPastTheBarsEdgeStayReachable)
{
    LoadSkin();
    ASSERT_NE(ShowMainWindow(), nullptr);
    for (int i = 0; i < 12; ++i) bar->addMenu(AddMenu(window.get(), QStringLiteral("Wide menu %1").arg(i)));
    window->resize(260, 200);
    QCoreApplication::processEvents();
    // Painting a bar too narrow for its buttons draws nothing past its edge and does not fail.
    const QImage img = Grab(bar);
    EXPECT_EQ(img.width(), bar->width());
    // The buttons that do not fit are offered through the bar's extension button.
    auto *extension = bar->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(extension, nullptr);
    EXPECT_TRUE(extension->isVisible());
    EXPECT_EQ(bar->actionGeometry(file->menuAction()).x(), 11);
}
