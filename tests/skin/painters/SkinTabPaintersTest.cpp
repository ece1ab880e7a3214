// The tab and header painters: their choices as tables, and real page controls, tab sets and
// headers on a skinned window, offscreen, with a few pixels of what was drawn.
#include "SkinPaintFixture.h"
#include "SkinTabAnswerWindow.h"
#include "skin/painters/SkinPainterFamily.h"
#include "skin/painters/SkinTabRules.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace SkinPaintTest;
using namespace SkinTabRules;

namespace {

// Every tab frame has a marker in its top-left quarter, so a tab shows how it was turned.
constexpr QRgb TabMarker = qRgb(200, 30, 30);
// The page border picture: its top five rows (the top margin) in one colour, the rest in
// another, so the drawn border shows which way it was turned.
constexpr QRgb PaneTop = qRgb(10, 60, 200);
constexpr QRgb PaneRest = qRgb(60, 200, 10);
// Expected at the box's top corners and at offset (2, 2), while offset (3, 1) must still show the
// tab's own frame.
constexpr QRgb BoxInk = qRgb(0, 0, 0);

// The marker sits in one corner only, so each flip or quarter turn moves it to a different corner.
// The rest of the frame keeps its own shade, which tells the tests which frame was drawn.
QImage MarkedTabStrip()
{
    QImage img = Strip(12, 12, 5);
    // The 12 and the 5 repeat the frame size and count given to Strip and must change with them.
    // Frame 2, for example, gets its marker in columns 24 to 26 and rows 0 to 2.
    for (int f = 0; f < 5; ++f)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) img.setPixel(f * 12 + x, y, TabMarker);
    return img;
}

// The split after row 4 matches the top margin of 5 that PaneMargins gives for style 0. The whole
// top margin is then PaneTop, and the bottom margin is PaneRest.
QImage PanePictureForTest()
{
    QImage img(12, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) img.setPixel(x, y, y < 5 ? PaneTop : PaneRest);
    return img;
}

// Builds new Tabs and Headerbar objects on each call rather than changing the old ones. The
// plain-look test relies on this to undo what its previous case removed or replaced. TabPane is
// left alone.
void FillTabPictures(TSkinData &skin)
{
    skin.ColourButtonShadow = SkinColourFromRgb(BtnShadow);
    skin.Tabs = std::make_unique<TDataSkinBorder>(QStringLiteral("Tabs"));
    skin.Tabs->Image = MarkedTabStrip();
    // Has to agree with the five frames in the strip, because the painters divide the picture by
    // this count.
    skin.Tabs->Frames = 5;
    skin.Tabs->Image2 = PanePictureForTest();
    // Style 0 takes the page border from Image2 above. Style 1 would look for the TabPane element
    // instead.
    skin.Tabs->Style = 0;
    skin.Tabs->NormalColour2 = SkinColourFromRgb(qRgb(0, 0, 90));
    skin.Tabs->MouseOverColour2 = SkinColourFromRgb(qRgb(90, 0, 0));
    skin.Headerbar = std::make_unique<TDataSkinObject>(QStringLiteral("Headerbar"));
    // The shades start at 11 here, so header frames 1 and 2 show as Shade(11) and Shade(12) and
    // cannot be mistaken for tab frames, which show as Shade(1) and Shade(2).
    skin.Headerbar->Image = Strip(10, 10, 3, 11);
    skin.Headerbar->Frames = 3;
}

class SkinTabPaintersTest : public SkinPaintFixture {
protected:
    void FillPictures(TSkinData &s) override { FillTabPictures(s); }

    // Adds a page control with three pages named First, Second and Third. A tag of 0 leaves the
    // Tag property unset, so those cases also cover a control that has no tag at all.
    QTabWidget *AddTabs(QWidget &host, const QRect &geometry, QTabWidget::TabPosition position, int tag)
    {
        auto *tabs = Add<QTabWidget>(host, geometry);
        // QWidget::setStyle does not reach child widgets, so the tab bar here and each page below
        // are given the style one by one.
        tabs->tabBar()->setStyle(style.get());
        tabs->setTabPosition(position);
        if (tag) tabs->setProperty("Tag", tag);
        for (const char *name : {"First", "Second", "Third"}) {
            auto *page = new QWidget;
            page->setStyle(style.get());
            // addTab makes the page a child of the page control, which then owns it. That is why
            // the pages can be created without a parent.
            tabs->addTab(page, QString::fromLatin1(name));
        }
        return tabs;
    }
    // Sends a left press and its release straight to the widget, without the event queue. Work
    // that a handler posts for later is therefore still waiting when this returns, and the tests
    // run it with processEvents.
    static void Press(QWidget *w, const QPoint &at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
        // On a release the button is named as the cause but is no longer among the held buttons,
        // hence NoButton for the second value.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(w, &up);
    }
    // Draws one tab through the style into an image of its own, with a shape, rectangle and state
    // that need not match the real bar. A bar with tabs on top can so be used to test all four
    // sides.
    QImage PaintTab(QWidget *bar, QTabBar::Shape shape, const QRect &rect, QStyle::State state, const QString &text = {})
    {
        QStyleOptionTab o;
        // initFrom fills in the rectangle and the state from the widget, so it has to come before
        // the lines that set them for the test.
        o.initFrom(bar);
        o.shape = shape;
        o.rect = rect;
        o.state = state;
        o.text = text;
        // The image reaches from (0, 0) to the far corner of the rectangle: (0, 0, 80, 24) gives
        // 80 by 24. An empty rectangle at (5, 5) has right() 4 and gives 5 by 5. The lower limit
        // of 1 keeps the image from being null.
        QImage img(std::max(rect.right() + 1, 1), std::max(rect.bottom() + 1, 1), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
        img.fill(Qt::black);
        QPainter p(&img);
        style->drawControl(QStyle::CE_TabBarTab, &o, &p, bar);
        return img;
    }
};

} // namespace

// ---- choices -------------------------------------------------------------------------

TEST(SkinTabRulesTest, FramesOfTabsAndSectionsStayWithinTheirStrip)
{
    // Frames are counted from 1: frame 1 is the normal look and frame 2 the selected tab or hot
    // section. With one frame, the 2 is brought down to 1.
    const struct {
        bool on;
        int frames, tab, section;
    } cases[] = {
        {false, 5, 1, 1}, {true, 5, 2, 2}, {true, 3, 2, 2},
        // A one-frame strip shows its only frame for every state; a count of 0 counts as 1.
        {true, 1, 1, 1}, {true, 0, 1, 1}, {false, 0, 1, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TabFrame(c.on, c.frames), c.tab) << c.on << " " << c.frames;
        EXPECT_EQ(HeaderFrame(c.on, c.frames), c.section) << c.on << " " << c.frames;
    }
    const struct {
        QSize image;
        int frames;
        bool usable;
    } strips[] = {
        {{60, 12}, 5, true}, {{5, 12}, 5, true},
        // Short strips: frames narrower than a pixel, or no picture at all.
        {{4, 12}, 5, false}, {{0, 0}, 5, false}, {{60, 0}, 5, false}, {{10, 10}, 0, true},
    };
    // Five pixels for five frames leave one pixel each, the narrowest strip accepted, and four
    // pixels are too few. A count of 0 is read as one frame, so a 10 by 10 picture passes.
    for (const auto &s : strips) EXPECT_EQ(StripFramesUsable(s.image, s.frames), s.usable) << s.image.width() << " " << s.frames;
}

TEST(SkinTabRulesTest, CloseBoxesSitInTheTopRightOfTopTabsOfTag7777Only)
{
    // Both conditions must hold. The tag has to match exactly, since 7776 shows no boxes, and the
    // right tag on any side but the top shows none either.
    const struct {
        int tag;
        TTabSide side;
        bool shown;
    } cases[] = {
        {7777, TTabSide::Top, true},    {7777, TTabSide::Bottom, false}, {7777, TTabSide::Left, false},
        {7777, TTabSide::Right, false}, {0, TTabSide::Top, false},       {7776, TTabSide::Top, false},
    };
    for (const auto &c : cases) EXPECT_EQ(ShowsCloseBoxes(c.tag, c.side), c.shown) << c.tag << " " << int(c.side);

    // A tab from x 10 to 59 (50 wide): the box from 52 to 57 across and 2 to 7 down.
    EXPECT_EQ(CloseBoxRect(QRect(10, 0, 50, 20)), QRect(52, 2, 6, 6));
    // The boxes span x 42 to 47 in the first tab and 82 to 87 in the second, both in rows 2 to 7.
    // The null rectangle stands for a tab with no place on the bar and must not answer any click.
    const QList<QRect> tabs = {QRect(0, 0, 50, 20), QRect(50, 0, 40, 20), QRect()};
    const struct {
        QPoint at;
        int tab;
    } clicks[] = {
        {{42, 2}, 0}, {{47, 7}, 0}, {{48, 7}, -1}, {{41, 5}, -1}, {{42, 8}, -1}, {{82, 4}, 1}, {{20, 10}, -1}, {{-1, -1}, -1},
    };
    // The clicks probe the edges of the first box: (42, 2) and (47, 7) are its opposite corners
    // and hit, while (48, 7), (41, 5) and (42, 8) are one pixel outside and give -1.
    for (const auto &c : clicks) EXPECT_EQ(CloseBoxAt(tabs, c.at), c.tab) << c.at.x() << "," << c.at.y();
}

TEST(SkinTabRulesTest, PicturesAreTurnedForTheSideTheTabsSitOn)
{
    // Left and right tabs leave the strip unturned because RowTurn turns the whole lying tab
    // instead. Turning both would turn the picture twice. In a tab set the strip is upside down
    // whatever the side.
    const struct {
        TTabSide side;
        TTabTurn pane, strip, stripOfTabSet, row;
        QSize lying;
    } cases[] = {
        {TTabSide::Top, TTabTurn::None, TTabTurn::None, TTabTurn::UpsideDown, TTabTurn::None, {60, 20}},
        {TTabSide::Bottom, TTabTurn::UpsideDown, TTabTurn::UpsideDown, TTabTurn::UpsideDown, TTabTurn::None, {60, 20}},
        {TTabSide::Left, TTabTurn::Anticlockwise, TTabTurn::None, TTabTurn::UpsideDown, TTabTurn::Anticlockwise, {20, 60}},
        {TTabSide::Right, TTabTurn::Clockwise, TTabTurn::None, TTabTurn::UpsideDown, TTabTurn::Clockwise, {20, 60}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PaneTurn(c.side), c.pane) << int(c.side);
        EXPECT_EQ(StripTurn(c.side, false), c.strip) << int(c.side);
        EXPECT_EQ(StripTurn(c.side, true), c.stripOfTabSet) << int(c.side);
        EXPECT_EQ(RowTurn(c.side), c.row) << int(c.side);
        // For left and right tabs width and height change places, so a size of 60 by 20 becomes 20
        // by 60 before the tab is turned.
        EXPECT_EQ(LyingSize(QSize(60, 20), c.side), c.lying) << int(c.side);
    }
    const struct {
        int style;
        TPaneSource source;
        QMargins margins;
    } panes[] = {
        {0, TPaneSource::TabsBorder, {4, 5, 4, 4}},
        {1, TPaneSource::TabPane, {7, 8, 9, 10}},
        {2, TPaneSource::None, {4, 5, 4, 4}},
        {-1, TPaneSource::None, {4, 5, 4, 4}},
    };
    for (const auto &p : panes) {
        EXPECT_EQ(PaneSource(p.style), p.source) << p.style;
        // The margins 7, 8, 9, 10 passed in stand for those of the TabPane element. They come back
        // for style 1 only, and the other styles give the fixed 4, 5, 4, 4.
        EXPECT_EQ(PaneMargins(p.style, QMargins(7, 8, 9, 10)), p.margins) << p.style;
    }
}

TEST(SkinTabRulesTest, TabSetDrawsOnlyTabsThatFitWithRoomForTheScroller)
{
    // Without a scroller a tab may end exactly at the row's end: 50 + 50 fits in 100. With one, 12
    // pixels stay free, so 38 + 50 = 88 is the last fit and 39 + 50 = 89 is refused. A negative
    // start or a length of 0 does not fit.
    const struct {
        int start, length, row;
        bool scroller, fits;
    } cases[] = {
        {0, 50, 100, false, true},  {50, 50, 100, false, true},  {51, 50, 100, false, false},
        {38, 50, 100, true, true},  {39, 50, 100, true, false},  {-5, 20, 100, false, false},
        {0, 0, 100, false, false},  {0, 150, 100, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TabSetTabFits(c.start, c.length, c.row, c.scroller), c.fits) << c.start << "+" << c.length << " " << c.scroller;
}

TEST(SkinTabRulesTest, HotSectionFollowsTheMouseInsideTheSectionsOnly)
{
    // Three sections of 50 by 20; the middle one hidden.
    const QList<QRect> sections = {QRect(0, 0, 50, 20), QRect(), QRect(100, 0, 50, 20)};
    // hot is the section that was hot before the move, or -1 for none, and next is the one
    // expected after it. At x 75 the mouse is over the hidden section's gap, so section 2 stays
    // hot.
    const struct {
        QPoint at;
        int hot, next;
    } cases[] = {
        {{10, 10}, -1, 0},
        // Within 3 pixels of a section's edge the hot section stays what it was.
        {{1, 10}, -1, -1}, {{48, 10}, 0, 0}, {{10, 1}, -1, -1}, {{102, 10}, 0, 0},
        {{120, 10}, 0, 2}, {{120, 10}, 2, 2}, {{75, 10}, 2, 2}, {{500, 10}, -1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrackHotSection(sections, c.at, c.hot), c.next) << c.at.x() << "," << c.at.y() << " from " << c.hot;
}

// ---- real controls ---------------------------------------------------------------------

TEST_F(SkinTabPaintersTest, CloseBoxesShowOnTopTabsOfTag7777AndClickingOneClosesThePage)
{
    // The first row has both the tag and the top position. Each of the others changes one of them
    // and must show no box and ignore a click where the box would be.
    const struct {
        int tag;
        QTabWidget::TabPosition position;
        bool boxes;
    } cases[] = {
        {7777, QTabWidget::North, true},
        {7777, QTabWidget::South, false},
        {7777, QTabWidget::West, false},
        {0, QTabWidget::North, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " position " << int(c.position));
        QWidget host;
        QTabWidget *tabs = AddTabs(host, {10, 10, 300, 220}, c.position, c.tag);
        ShowSkinned(host);
        QTabBar *bar = tabs->tabBar();
        // Stops the test if the bar is not painted by the skin, because the pixel checks below
        // would then say nothing about the skin.
        ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
        const QImage img = Grab(bar);
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            const QRect box = CloseBoxRect(tab);
            // Shade(2) is the frame of the current tab and Shade(1) that of the others.
            const QRgb face = Rgb(Shade(i == bar->currentIndex() ? 2 : 1));
            // The tab is the skin's: away from the marker, the box and the text, its frame.
            const QPoint plain = c.position == QTabWidget::North ? QPoint(tab.right() - 1, tab.bottom() - 1)
                                                                 : QPoint(tab.center().x(), tab.bottom() - 1);
            EXPECT_EQ(Pixel(img, plain.x(), plain.y()), face) << "tab " << i;
            if (c.boxes) {
                // The three ink points lie on the diagonals of the 6 by 6 box: (0, 0), (5, 0) and
                // (2, 2). The point (3, 1) is on neither diagonal, so it has to show the tab
                // behind.
                EXPECT_EQ(Pixel(img, box.left(), box.top()), Rgb(BoxInk)) << "tab " << i;
                EXPECT_EQ(Pixel(img, box.left() + 5, box.top()), Rgb(BoxInk)) << "tab " << i;
                EXPECT_EQ(Pixel(img, box.left() + 2, box.top() + 2), Rgb(BoxInk)) << "tab " << i;
                EXPECT_EQ(Pixel(img, box.left() + 3, box.top() + 1), face) << "tab " << i;
            } else if (box.left() >= 0 && box.top() >= 0) {
                EXPECT_NE(Pixel(img, box.left(), box.top()), Rgb(BoxInk)) << "tab " << i;
            }
        }
        // QTabWidget::removeTab does not delete the page. The QPointer turns null only when the
        // page itself is destroyed, which the count alone would not show.
        QPointer<QWidget> second = tabs->widget(1);
        Press(bar, CloseBoxRect(bar->tabRect(1)).center());
        // The close is carried out after the press has returned, so the events must run before the
        // count is checked.
        QCoreApplication::processEvents();
        if (c.boxes) {
            EXPECT_EQ(tabs->count(), 2);
            EXPECT_TRUE(second.isNull());
            // The next paint has boxes on the tabs that are left.
            const QImage after = Grab(bar);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect box = CloseBoxRect(bar->tabRect(i));
                EXPECT_EQ(Pixel(after, box.left(), box.top()), Rgb(BoxInk)) << "tab " << i;
            }
        } else {
            EXPECT_EQ(tabs->count(), 3);
            EXPECT_FALSE(second.isNull());
        }
    }
}

// Covers both answers of the window. True means it dealt with the request and the page stays.
// False leaves the closing to the painters, which remove and delete the page.
TEST_F(SkinTabPaintersTest, AWindowThatAnswersTheCloseBoxKeepsThePageElseItCloses)
{
    TSkinTabAnswerWindow host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 300, 160}, QTabWidget::North, CloseBoxTag);
    ShowSkinned(host);
    QTabBar *bar = tabs->tabBar();
    Grab(bar);
    Press(bar, CloseBoxRect(bar->tabRect(2)).center());
    // The window is asked once the press is over, not inside it.
    EXPECT_EQ(host.requests, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.requests, 1);
    // The index handed to the window is that of the tab whose box was clicked, here the third.
    EXPECT_EQ(host.lastIndex, 2);
    EXPECT_EQ(tabs->count(), 3);

    host.keepPages = false;
    QPointer<QWidget> first = tabs->widget(0);
    Press(bar, CloseBoxRect(bar->tabRect(0)).center());
    QCoreApplication::processEvents();
    // The window is asked again even though it now answers false. The page goes only after that
    // answer.
    EXPECT_EQ(host.requests, 2);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_TRUE(first.isNull());

    // A press beside the boxes is the tab bar's: it changes the page and closes nothing.
    Press(bar, bar->tabRect(1).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(host.requests, 2);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

// Covers two ways in which an index can go stale: tabs removed between the paint and the click,
// and a window that removes the tab while it is being asked.
TEST_F(SkinTabPaintersTest, CloseBoxClosesThePageUnderItNowAndNoOtherOne)
{
    TSkinTabAnswerWindow host;
    host.keepPages = false;
    QTabWidget *tabs = AddTabs(host, {10, 10, 300, 160}, QTabWidget::North, CloseBoxTag);
    ShowSkinned(host);
    QTabBar *bar = tabs->tabBar();
    // Paints the bar with three tabs first, so any box positions kept from a paint would be those
    // of the old layout.
    Grab(bar);
    // The tabs change with no paint in between: the box under the click is the one of the
    // tab there now.
    QPointer<QWidget> first = tabs->widget(0), second = tabs->widget(1), third = tabs->widget(2);
    // Second moves to index 0 and Third to index 1. A click that used the painted layout would
    // look for First, which is no longer on the bar.
    tabs->removeTab(0);
    Press(bar, CloseBoxRect(bar->tabRect(0)).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(third.isNull());
    EXPECT_EQ(tabs->count(), 1);
    // removeTab only took this page out of the control, so the test deletes it here.
    delete first.data();

    // A window that closes the page itself and answers 0 does not cost the next page.
    tabs->addTab(new QWidget, QStringLiteral("Fourth"));
    QPointer<QWidget> fourth = tabs->widget(1);
    // The window removes and deletes Third at index 0, and Fourth moves down to index 0. Closing
    // index 0 again because of the false answer would delete Fourth.
    host.closeItself = true;
    Grab(bar);
    Press(bar, CloseBoxRect(bar->tabRect(0)).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(third.isNull());
    EXPECT_FALSE(fourth.isNull());
    EXPECT_EQ(tabs->count(), 1);
}

TEST_F(SkinTabPaintersTest, TabsAndPageBorderAreTurnedForTheirSide)
{
    QWidget host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 100, 80}, QTabWidget::North, 0);
    ShowSkinned(host);
    // The tab's marker (top left of the lying-down picture) ends up in this corner.
    const struct {
        QTabBar::Shape shape;
        QRect rect;
        // The South case is a flip and not a half turn: in an 80 by 24 tab (1, 1) goes to (1, 22),
        // where a half turn would give (78, 22).
        QPoint marker, frame;
    } tabCases[] = {
        {QTabBar::RoundedNorth, {0, 0, 80, 24}, {1, 1}, {78, 22}},
        {QTabBar::RoundedSouth, {0, 0, 80, 24}, {1, 22}, {78, 1}},
        // Right tabs lie down and are turned clockwise: the top left goes to the top right.
        {QTabBar::RoundedEast, {0, 0, 24, 80}, {22, 1}, {1, 78}},
        // Left tabs are turned anticlockwise: the top left goes to the bottom left.
        {QTabBar::RoundedWest, {0, 0, 24, 80}, {1, 78}, {22, 1}},
    };
    for (const auto &c : tabCases) {
        // The shape in the option decides the turn, although the bar itself has its tabs on top.
        // The selected state picks frame 2, hence Shade(2) below.
        const QImage img = PaintTab(tabs->tabBar(), c.shape, c.rect, QStyle::State_Enabled | QStyle::State_Selected);
        EXPECT_EQ(Pixel(img, c.marker.x(), c.marker.y()), Rgb(TabMarker)) << int(c.shape);
        EXPECT_EQ(Pixel(img, c.frame.x(), c.frame.y()), Rgb(Shade(2))) << int(c.shape);
    }
    // The border's top rows end up on the side of the tabs; the middle is the face.
    const struct {
        QTabBar::Shape shape;
        QPoint tabSide, farSide;
    } paneCases[] = {
        {QTabBar::RoundedNorth, {50, 1}, {50, 78}},
        {QTabBar::RoundedSouth, {50, 78}, {50, 1}},
        {QTabBar::RoundedWest, {1, 40}, {98, 40}},
        {QTabBar::RoundedEast, {98, 40}, {1, 40}},
    };
    for (const auto &c : paneCases) {
        // As in PaintTab, initFrom sets the rectangle from the widget, so the test's own rectangle
        // has to follow it.
        QStyleOptionTabWidgetFrame o;
        o.initFrom(tabs);
        o.rect = QRect(0, 0, 100, 80);
        o.shape = c.shape;
        const QImage img = Paint<QStyleOptionTabWidgetFrame>(tabs, o, [&](QPainter &p, const QStyleOptionTabWidgetFrame &opt) {
            style->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, tabs);
        });
        // The probes lie one pixel in from the edge, well inside the border. For top tabs row 1 is
        // in the 5-row top margin, and row 78 of 80 is in the 4-row bottom margin.
        EXPECT_EQ(Pixel(img, c.tabSide.x(), c.tabSide.y()), Rgb(PaneTop)) << int(c.shape);
        EXPECT_EQ(Pixel(img, c.farSide.x(), c.farSide.y()), Rgb(PaneRest)) << int(c.shape);
        EXPECT_EQ(Pixel(img, 50, 40), Rgb(Face)) << int(c.shape);
    }
}

TEST_F(SkinTabPaintersTest, RightTabsOfARealPageControlAreDrawnStandingUp)
{
    QWidget host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 300, 200}, QTabWidget::East, 0);
    ShowSkinned(host);
    QTabBar *bar = tabs->tabBar();
    const QImage img = Grab(bar);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        // Standing tabs must be taller than wide. Otherwise the corners checked below would not
        // prove a quarter turn.
        ASSERT_GT(tab.height(), tab.width());
        EXPECT_EQ(Pixel(img, tab.right() - 1, tab.top() + 1), Rgb(TabMarker)) << "tab " << i;
        EXPECT_EQ(Pixel(img, tab.left() + 1, tab.bottom() - 1), Rgb(Shade(i == bar->currentIndex() ? 2 : 1))) << "tab " << i;
    }
    // The page border's top rows run down the right side of the pane, next to the tabs.
    const QImage whole = Grab(tabs);
    EXPECT_TRUE(HasColour(whole, PaneTop));
}

// A bare QTabBar, outside any QTabWidget, is what the painters treat as a tab set.
TEST_F(SkinTabPaintersTest, TabSetDrawsOnlyTheTabsThatFit)
{
    QWidget host;
    auto *bar = Add<QTabBar>(host, {10, 10, 150, 28});
    // With no scroll buttons and no shortened text, the long third tab keeps its full width and
    // runs past the 150-pixel bar. It also means the fit rule is asked without room for a
    // scroller.
    bar->setUsesScrollButtons(false);
    bar->setElideMode(Qt::ElideNone);
    for (const char *name : {"One", "Two", "A rather long third tab"}) bar->addTab(QString::fromLatin1(name));
    ShowSkinned(host);
    ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
    const QImage img = Grab(bar);
    int drawn = 0, skipped = 0;
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        const int y = tab.center().y();
        // The same rule the table test checks sorts the tabs here. The two counts at the end make
        // sure that both branches were really taken.
        if (TabSetTabFits(tab.left(), tab.width(), bar->width(), false)) {
            ++drawn;
            // Tabs of a tab set hang below their line: the marker is at the bottom left.
            EXPECT_EQ(Pixel(img, tab.left() + 1, tab.bottom() - 1), Rgb(TabMarker)) << "tab " << i;
            EXPECT_EQ(Pixel(img, tab.right() - 1, y), Rgb(Shade(i == bar->currentIndex() ? 2 : 1))) << "tab " << i;
        } else {
            ++skipped;
            // The third tab has to begin inside the picture, or there would be no pixel to show
            // that it was left out.
            ASSERT_LT(tab.left() + 2, img.width());
            EXPECT_EQ(Pixel(img, tab.left() + 2, y), Rgb(Face)) << "tab " << i;
        }
    }
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(skipped, 1);
}

TEST_F(SkinTabPaintersTest, HeaderSectionUnderTheMouseIsHotUntilTheMouseLeaves)
{
    QWidget host;
    auto *view = Add<QTableView>(host, {10, 10, 300, 120});
    // The model is declared after host and so is destroyed before the view. Qt's item views let go
    // of a model that is destroyed.
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    view->setModel(&model);
    QHeaderView *header = view->horizontalHeader();
    header->setStyle(style.get());
    // Three sections of 60 pixels take 180 of the width. Without stretching, an empty area remains
    // to their right, which is the fourth value that frames() reports.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    for (int i = 0; i < 3; ++i) header->resizeSection(i, 60);
    ShowSkinned(host);
    ASSERT_NE(SkinStyle::PaintingSkin(header), nullptr);
    Grab(header);
    // A QHeaderView gets its mouse events through its viewport, so the move and leave events are
    // sent there and not to the header.
    QWidget *viewport = header->viewport();
    const int mid = viewport->height() / 2;
    // Repaints the header and reads one pixel near the top left of each section, away from the
    // label. It gives 2 for the hot frame, 1 for the normal one and 0 for any other colour. The
    // last entry is the area past the sections.
    const auto frames = [&] {
        const QImage img = Grab(header);
        QList<int> shown;
        for (int i = 0; i < 3; ++i) {
            const QRgb c = Pixel(img, header->sectionViewportPosition(i) + 2, 2);
            shown.append(c == Rgb(Shade(12)) ? 2 : c == Rgb(Shade(11)) ? 1 : 0);
        }
        // The area right of the last section.
        const QRgb beyond = Pixel(img, img.width() - 3, 2);
        shown.append(beyond == Rgb(Shade(12)) ? 2 : beyond == Rgb(Shade(11)) ? 1 : 0);
        return shown;
    };
    // A plain move with no button held, at half the height so that the top and bottom edges play
    // no part.
    const auto move = [&](int x) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, mid), QPointF(viewport->mapToGlobal(QPoint(x, mid))), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    };
    ASSERT_EQ(frames(), (QList<int>{1, 1, 1, 1}));
    // Section 1 starts at second, so second + 30 is its middle. second + 61 is only one pixel into
    // section 2, within the 3-pixel edge, and second + 90 is the middle of section 2.
    const int second = header->sectionViewportPosition(1);
    move(second + 30);
    EXPECT_EQ(frames(), (QList<int>{1, 2, 1, 1}));
    // Onto the edge of the next section: the hot one stays.
    move(second + 61);
    EXPECT_EQ(frames(), (QList<int>{1, 2, 1, 1}));
    move(second + 90);
    EXPECT_EQ(frames(), (QList<int>{1, 1, 2, 1}));
    // Leaving must clear the hot section outright. A move outside the sections would keep it, as
    // the table test shows.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(frames(), (QList<int>{1, 1, 1, 1}));
}

TEST_F(SkinTabPaintersTest, SkinsWithoutTabOrHeaderPicturesKeepThePlainLook)
{
    // Tabs, page border and header fall back on their own: a skin that lacks the picture for one
    // of them must still draw the others.
    const struct {
        const char *name;
        std::function<void(TSkinData &)> change;
        bool tabsSkinned, paneDrawn, headerSkinned;
    } cases[] = {
        {"no Tabs, no Headerbar",
         [](TSkinData &s) {
             s.Tabs.reset();
             s.Headerbar.reset();
         },
         false, false, false},
        {"Tabs without a strip", [](TSkinData &s) { s.Tabs->Image = QImage(); }, false, true, true},
        {"short strips",
         [](TSkinData &s) {
             // Only the pictures change, and Frames stays 5 and 3. Four pixels for five frames and
             // two for three leave less than a pixel each, so both strips are refused while the
             // page border is still drawn.
             s.Tabs->Image = Strip(1, 12, 4);
             s.Headerbar->Image = Strip(1, 10, 2, 11);
         },
         false, true, false},
        {"no pane picture",
         [](TSkinData &s) {
             s.Tabs->Image2 = QImage();
             s.Headerbar.reset();
         },
         true, false, false},
        {"pane from TabPane (missing)", [](TSkinData &s) { s.Tabs->Style = 1; }, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one skin, so the pictures are filled in again to take back what the case
        // before did.
        FillTabPictures(*skin);
        c.change(*skin);
        QWidget host;
        QTabWidget *tabs = AddTabs(host, {10, 10, 200, 100}, QTabWidget::North, CloseBoxTag);
        auto *view = Add<QTableView>(host, {10, 120, 200, 100});
        QStandardItemModel model(2, 2);
        view->setModel(&model);
        view->horizontalHeader()->setStyle(style.get());
        ShowSkinned(host);
        // Checks the decision and then the pixels: PaintingSkin says whether the skin paints the
        // control, and the colours show whether it did.
        EXPECT_EQ(SkinStyle::PaintingSkin(tabs->tabBar()) != nullptr, c.tabsSkinned);
        EXPECT_EQ(SkinStyle::PaintingSkin(view->horizontalHeader()) != nullptr, c.headerSkinned);
        const QImage bar = Grab(tabs->tabBar());
        EXPECT_EQ(HasColour(bar, Shade(1)) || HasColour(bar, Shade(2)), c.tabsSkinned);
        EXPECT_EQ(HasColour(Grab(tabs), PaneTop), c.paneDrawn);
        const QImage header = Grab(view->horizontalHeader());
        EXPECT_EQ(HasColour(header, Shade(11)), c.headerSkinned);
    }
}

TEST_F(SkinTabPaintersTest, PaneFromTheTabPaneElementUsesItsMargins)
{
    skin->Tabs->Style = 1;
    // With the Tabs border picture gone, the border colours can only have come from TabPane.
    skin->Tabs->Image2 = QImage();
    skin->TabPane = std::make_unique<TDataSkinObject>(QStringLiteral("TabPane"));
    skin->TabPane->Image = PanePictureForTest();
    // A top margin of 2 takes only top-coloured rows: the top edge is PaneTop right down to
    // row 1 and the left edge below it shows the rest of the picture.
    skin->TabPane->SetMargins({3, 2, 3, 3});
    QWidget host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 100, 80}, QTabWidget::North, 0);
    ShowSkinned(host);
    QStyleOptionTabWidgetFrame o;
    o.initFrom(tabs);
    o.rect = QRect(0, 0, 100, 80);
    o.shape = QTabBar::RoundedNorth;
    const QImage img = Paint<QStyleOptionTabWidgetFrame>(tabs, o, [&](QPainter &p, const QStyleOptionTabWidgetFrame &opt) {
        style->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, tabs);
    });
    EXPECT_EQ(Pixel(img, 50, 1), Rgb(PaneTop));
    // Row 2 is the first row below the top margin of 2, and column 3 the first past the left
    // margin of 3. The fixed margins 4, 5, 4, 4 would still show border at both points.
    EXPECT_EQ(Pixel(img, 50, 2), Rgb(Face));
    EXPECT_EQ(Pixel(img, 1, 40), Rgb(PaneRest));
    EXPECT_EQ(Pixel(img, 3, 40), Rgb(Face));
}

TEST_F(SkinTabPaintersTest, TabsWiderThanTheWidgetDrawWithoutHarm)
{
    // The side margins add up to 60, more than the 10-pixel and 1-pixel tabs below, so the
    // stretched middle of such a tab has no width left.
    skin->Tabs->SetMargins({30, 8, 30, 8});
    QWidget host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 50, 40}, QTabWidget::North, CloseBoxTag);
    // The long text makes the first tab far wider than the 50-pixel page control.
    tabs->setTabText(0, QString(200, QLatin1Char('W')));
    ShowSkinned(host);
    EXPECT_FALSE(Grab(tabs).isNull());
    QTabBar *bar = tabs->tabBar();
    // Tabs far wider than the bar, narrower than their margins, and empty.
    for (const QRect &r : {QRect(0, 0, 900, 24), QRect(0, 0, 10, 6), QRect(0, 0, 1, 1), QRect(5, 5, 0, 0)})
        for (QTabBar::Shape shape : {QTabBar::RoundedNorth, QTabBar::RoundedEast, QTabBar::RoundedSouth, QTabBar::RoundedWest})
            EXPECT_FALSE(PaintTab(bar, shape, r, QStyle::State_Enabled, QString(300, QLatin1Char('x'))).isNull());
    // A press far outside every tab closes nothing.
    Press(bar, QPoint(2000, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->count(), 3);
}

namespace {

// Hands a page's events to the tab painters as a page of a page control.
class TSheetEventsForTest : public QObject {
public:
    TSheetEventsForTest(QWidget *page, const TSkinData &skin) : call_{page->style(), page, skin, TSkinPainterKind::TabSheet}
    {
        // As an event filter on the page, this object sees each event before the page does.
        page->installEventFilter(this);
    }
    // True stops the event here, so the page does not get what the painters have dealt with.
    // Everything else goes on to the base class. The cast holds because the filter is installed on
    // a QWidget only.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return SkinTabPainters::Event(call_, static_cast<QWidget *>(watched), event) || QObject::eventFilter(watched, event);
    }

private:
    TSkinPaintCall call_;
};

} // namespace

TEST_F(SkinTabPaintersTest, PageShowsTheSkinFaceUnderItsOwnPainting)
{
    QWidget host;
    QTabWidget *tabs = AddTabs(host, {10, 10, 200, 120}, QTabWidget::North, 0);
    QWidget *page = tabs->widget(0);
    QPalette pal = page->palette();
    // Red stands for the page's own background. With autoFillBackground on, Qt fills the page with
    // the Window colour before its paint event, so a red pixel at the end would mean the skin's
    // face was covered.
    pal.setColor(QPalette::Window, Qt::red);
    page->setPalette(pal);
    page->setAutoFillBackground(true);
    ShowSkinned(host);
    // Declared after host and so destroyed first. Qt removes an event filter when the filter
    // object is destroyed, so the page is not left with a dangling one.
    TSheetEventsForTest sheet(page, *skin);
    EXPECT_EQ(Pixel(Grab(page), 5, 5), Rgb(Face));
}
