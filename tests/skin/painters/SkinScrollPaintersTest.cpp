// Skinned scroll bars: the geometry and frame choice as tables, then real scroll bars,
// memos and lists on a skinned window, offscreen, read back by the colour of each frame.
#include "SkinPaintFixture.h"
#include "skin/painters/SkinScrollRules.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOption>
#include <gtest/gtest.h>
#include <climits>
#include <random>

using namespace SkinPaintTest;
namespace ScrollPaintTest {

// Named one by one, so rule names of the other painter groups compiled beside this unit
// never meet these.
using SkinScrollRules::ArrowFrame;
using SkinScrollRules::GripFrame;
using SkinScrollRules::LayOutScrollBar;
using SkinScrollRules::PartFirstArrow;
using SkinScrollRules::PartLastArrow;
using SkinScrollRules::PartNone;
using SkinScrollRules::PartPageAfter;
using SkinScrollRules::PartPageBefore;
using SkinScrollRules::PartThumb;
using SkinScrollRules::ScrollStripFrames;
using SkinScrollRules::ScrollThickness;
using SkinScrollRules::ScrollTrackFrames;
using SkinScrollRules::HasTrack;
using SkinScrollRules::ScrollPartAt;
using SkinScrollRules::TScrollBarInput;
using SkinScrollRules::TScrollBarLayout;
using SkinScrollRules::TScrollPart;
using SkinScrollRules::TThumbSpan;
using SkinScrollRules::ThumbFrame;
using SkinScrollRules::ThumbSpan;
using SkinScrollRules::TrackFrame;


TEST(SkinScrollRulesTest, ThumbFollowsValuePageAndRange)
{
    const struct {
        int length, button, minimum, maximum, page, value, start, end;
    } cases[] = {
        // No page: one button long, over the track less one button.
        {100, 16, 0, 100, 0, 50, 42, 58},
        {100, 16, 0, 100, 0, 0, 16, 32},
        {100, 16, 0, 100, 0, 100, 68, 84},
        {100, 16, 0, 100, 0, 250, 68, 84},
        {100, 16, 0, 100, 0, -5, 16, 32},
        {100, 16, 20, 120, 0, 70, 42, 58},
        // With a page: the track shared by page and range; the last value reaches the arrow.
        {100, 16, 0, 50, 51, 0, 16, 50},
        {100, 16, 0, 50, 51, 25, 33, 67},
        {100, 16, 0, 50, 51, 50, 50, 84},
        // Nothing to scroll: the thumb fills the track.
        {100, 16, 0, 0, 10, 0, 16, 84},
        // A page too small to see: the thumb keeps a length the mouse can catch.
        {100, 16, 0, 10000, 1, 0, 16, 24},
        {100, 16, 0, 10000, 1, 10000, 76, 84},
        {100, 16, 0, 10000, 1, 5000, 46, 54},
        // The widest ranges an int allows.
        {100, 16, INT_MIN, INT_MAX, 0, 0, 42, 58},
        {100, 16, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 61, 84},
        {100, 16, INT_MIN, INT_MAX, 1, INT_MIN, 16, 24},
        // Shorter than three buttons: the thumb shrinks to the track.
        {40, 16, 0, 10, 0, 10, 16, 24},
        // Shorter than two buttons: no track, no thumb.
        {20, 16, 0, 100, 0, 50, 10, 10},
        {0, 16, 0, 100, 10, 50, 0, 0},
    };
    for (const auto &c : cases) {
        const TThumbSpan t = ThumbSpan(c.length, c.button, c.minimum, c.maximum, c.page, c.value);
        EXPECT_EQ(t.start, c.start) << c.length << " " << c.maximum << " " << c.page << " " << c.value;
        EXPECT_EQ(t.end, c.end) << c.length << " " << c.maximum << " " << c.page << " " << c.value;
    }
}

TEST(SkinScrollRulesTest, ThumbStaysBetweenTheArrowsAndMovesWithTheValue)
{
    // Seeded: the same bars every run.
    std::mt19937 random(73);
    for (int round = 0; round < 2000; ++round) {
        const int length = int(random() % 400);
        const int button = 1 + int(random() % 30);
        const int minimum = int(random() % 200) - 100;
        const int maximum = minimum + int(random() % 1000);
        const int page = int(random() % 3) == 0 ? 0 : int(random() % 500);
        TThumbSpan last{-1, -1};
        for (int value = minimum; value <= maximum; value += 1 + (maximum - minimum) / 17) {
            const TThumbSpan t = ThumbSpan(length, button, minimum, maximum, page, value);
            ASSERT_LE(t.start, t.end);
            if (HasTrack(length, button)) {
                ASSERT_GE(t.start, button) << length << " " << button << " " << page << " " << value;
                ASSERT_LE(t.end, length - button) << length << " " << button << " " << page << " " << value;
                ASSERT_GT(t.Length(), 0);
                ASSERT_GE(t.start, last.start);
                if (last.start >= 0) {
                    ASSERT_EQ(t.Length(), last.Length());
                }
            } else {
                ASSERT_EQ(t.Length(), 0);
            }
            last = t;
        }
    }
}

TEST(SkinScrollRulesTest, PartAtFollowsArrowsPagesAndThumb)
{
    const TThumbSpan thumb{42, 58};
    const struct {
        int pos;
        TScrollPart part;
    } cases[] = {
        {0, PartFirstArrow},  {15, PartFirstArrow}, {16, PartPageBefore}, {41, PartPageBefore}, {42, PartThumb},
        {57, PartThumb},      {58, PartPageAfter},  {83, PartPageAfter},  {84, PartLastArrow},  {99, PartLastArrow},
    };
    for (const auto &c : cases) EXPECT_EQ(ScrollPartAt(c.pos, 100, 16, thumb), c.part) << c.pos;
    // A bar shorter than two buttons is all arrows, split in the middle.
    EXPECT_EQ(ScrollPartAt(9, 20, 16, ThumbSpan(20, 16, 0, 10, 0, 0)), PartFirstArrow);
    EXPECT_EQ(ScrollPartAt(10, 20, 16, ThumbSpan(20, 16, 0, 10, 0, 0)), PartLastArrow);
}

TEST(SkinScrollRulesTest, FramesFollowPartAndMouse)
{
    const struct {
        bool vertical, last;
        TScrollPart hot;
        bool pressed;
        int frame;
    } arrows[] = {
        {true, true, PartLastArrow, true, 14},    {true, true, PartLastArrow, false, 16},
        {true, true, PartFirstArrow, true, 13},   {true, true, PartNone, false, 13},
        {true, false, PartFirstArrow, true, 10},  {true, false, PartFirstArrow, false, 12},
        {true, false, PartThumb, true, 9},        {false, false, PartNone, false, 1},
        {false, false, PartFirstArrow, true, 2},  {false, false, PartFirstArrow, false, 4},
        {false, true, PartLastArrow, true, 6},    {false, true, PartLastArrow, false, 8},
        {false, true, PartPageAfter, false, 5},
    };
    for (const auto &c : arrows)
        EXPECT_EQ(ArrowFrame(c.vertical, c.last, c.hot, c.pressed), c.frame) << c.vertical << c.last << c.hot << c.pressed;
    EXPECT_EQ(TrackFrame(true), 1);
    EXPECT_EQ(TrackFrame(false), 3);
    const struct {
        TScrollPart hot;
        bool pressed;
        int thumb, vertGrip, horzGrip;
    } thumbs[] = {
        {PartNone, false, 1, 20, 17},
        {PartPageBefore, true, 1, 20, 17},
        {PartThumb, true, 2, 21, 18},
        {PartThumb, false, 3, 22, 19},
    };
    for (const auto &c : thumbs) {
        EXPECT_EQ(ThumbFrame(c.hot, c.pressed), c.thumb) << c.hot << c.pressed;
        EXPECT_EQ(GripFrame(true, c.hot, c.pressed), c.vertGrip) << c.hot << c.pressed;
        EXPECT_EQ(GripFrame(false, c.hot, c.pressed), c.horzGrip) << c.hot << c.pressed;
    }
}

TEST(SkinScrollRulesTest, ThicknessIsTheStripsUnlessFarFromTheButton)
{
    const struct {
        int strip, button, thickness;
    } cases[] = {{16, 16, 16}, {18, 16, 18}, {14, 16, 14}, {19, 16, 16}, {13, 16, 16}, {0, 16, 16}};
    for (const auto &c : cases) EXPECT_EQ(ScrollThickness(c.strip, c.button), c.thickness) << c.strip;
}

TEST(SkinScrollRulesTest, LayoutPlacesArrowsTrackThumbAndGrip)
{
    TScrollBarInput in;
    in.size = QSize(16, 100);
    in.button = 16;
    in.thickness = 14;
    in.gripLength = 16;
    in.thumb = {42, 58};
    TScrollBarLayout lay = LayOutScrollBar(in);
    EXPECT_EQ(lay.firstArrow, QRect(0, 0, 14, 16));
    EXPECT_EQ(lay.lastArrow, QRect(0, 84, 14, 16));
    EXPECT_EQ(lay.track, QRect(0, 16, 16, 68));
    EXPECT_EQ(lay.pageBefore, QRect(0, 16, 16, 26));
    EXPECT_EQ(lay.pageAfter, QRect(0, 58, 16, 26));
    EXPECT_EQ(lay.thumb, QRect(0, 42, 14, 16));
    EXPECT_EQ(lay.grip, QRect(0, 42, 14, 16));

    // A horizontal bar: the same along x; a long thumb gets its grip in the middle.
    in.size = QSize(100, 16);
    in.vertical = false;
    in.thumb = {20, 54};
    lay = LayOutScrollBar(in);
    EXPECT_EQ(lay.lastArrow, QRect(84, 0, 16, 14));
    EXPECT_EQ(lay.thumb, QRect(20, 0, 34, 14));
    EXPECT_EQ(lay.grip, QRect(29, 0, 16, 14));

    // A grip two pixels longer than the thumb is left out.
    in.thumb = {42, 56};
    EXPECT_TRUE(LayOutScrollBar(in).grip.isEmpty());
    in.thumb = {42, 57};
    EXPECT_FALSE(LayOutScrollBar(in).grip.isEmpty());

    // Disabled: the track, no thumb.
    in.enabled = false;
    lay = LayOutScrollBar(in);
    EXPECT_FALSE(lay.track.isEmpty());
    EXPECT_TRUE(lay.thumb.isEmpty());
    EXPECT_TRUE(lay.grip.isEmpty());

    // Shorter than two arrows: two half-length arrows and nothing between them.
    in.enabled = true;
    in.vertical = true;
    in.size = QSize(16, 21);
    in.thumb = ThumbSpan(21, 16, 0, 100, 0, 50);
    lay = LayOutScrollBar(in);
    EXPECT_EQ(lay.firstArrow, QRect(0, 0, 14, 10));
    EXPECT_EQ(lay.lastArrow, QRect(0, 11, 14, 10));
    EXPECT_TRUE(lay.track.isEmpty());
    EXPECT_TRUE(lay.thumb.isEmpty());

    // Nothing at all for an empty bar.
    in.size = QSize(16, 0);
    lay = LayOutScrollBar(in);
    EXPECT_TRUE(lay.firstArrow.isEmpty() && lay.lastArrow.isEmpty() && lay.track.isEmpty());
}

// Strip frame k is Shade(k); track frame k is Shade(30 + k), thumb frame k Shade(40 + k)
// (vertical) and Shade(45 + k) (horizontal track Shade(50 + k), thumb Shade(55 + k)).
constexpr int VTrack = 30, VThumb = 40, HTrack = 50, HThumb = 55;

std::unique_ptr<TDataSkinObject> ScrollElement(const char *name, QImage image, int frames)
{
    auto e = std::make_unique<TDataSkinObject>(QString::fromLatin1(name));
    e->Image = std::move(image);
    e->Frames = frames;
    return e;
}

int PlatformExtent()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void FillScrollPictures(TSkinData &skin)
{
    const int t = PlatformExtent();
    skin.ColourButtonShadow = SkinColourFromRgb(BtnShadow);
    skin.Scrollbar = ScrollElement("Scrollbar", Strip(t, t, ScrollStripFrames), ScrollStripFrames);
    skin.VertScroll = ScrollElement("VertScroll", Strip(t, t, 4, VTrack + 1), 4);
    skin.VertScrollThumb = ScrollElement("VertScrollThumb", Strip(t, t, 3, VThumb + 1), 3);
    skin.HorzScroll = ScrollElement("HorzScroll", Strip(t, t, 4, HTrack + 1), 4);
    skin.HorzScrollThumb = ScrollElement("HorzScrollThumb", Strip(t, t, 3, HThumb + 1), 3);
}

// Whether any pixel shows one of the frames from..to.
bool HasAnyShade(const QImage &img, int from, int to)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int k = from; k <= to; ++k)
                if (Pixel(img, x, y) == Rgb(Shade(k))) return true;
    return false;
}

class SkinScrollPaintersTest : public SkinPaintFixture {
protected:
    void FillPictures(TSkinData &s) override { FillScrollPictures(s); }

    // A scrolled control's bars take the control's style, as they do under the
    // application's style.
    template <class T>
    T *AddScrolled(QWidget &host, const QRect &geometry)
    {
        auto *area = Add<T>(host, geometry);
        for (QScrollBar *bar : area->template findChildren<QScrollBar *>()) bar->setStyle(style.get());
        return area;
    }
    static QStyleOptionSlider BarOption(QScrollBar *bar)
    {
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.orientation = bar->orientation();
        if (o.orientation == Qt::Horizontal) o.state |= QStyle::State_Horizontal;
        o.minimum = bar->minimum();
        o.maximum = bar->maximum();
        o.pageStep = bar->pageStep();
        o.singleStep = bar->singleStep();
        o.sliderPosition = bar->sliderPosition();
        o.sliderValue = bar->value();
        o.upsideDown = bar->invertedAppearance();
        o.subControls = QStyle::SC_All;
        return o;
    }
    QImage PaintBar(QScrollBar *bar, const QStyleOptionSlider &o)
    {
        return Paint<QStyleOptionSlider>(bar, o, [&](QPainter &p, const QStyleOptionSlider &opt) {
            style->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, bar);
        });
    }
    QRect PartRect(QScrollBar *bar, QStyle::SubControl sc)
    {
        const QStyleOptionSlider o = BarOption(bar);
        return style->subControlRect(QStyle::CC_ScrollBar, &o, sc, bar);
    }
    static void SendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

TEST_F(SkinScrollPaintersTest, ArrowsShowPressedAndHotFrames)
{
    QWidget host;
    auto *bar = Add<QScrollBar>(host, {10, 10, PlatformExtent(), 120});
    bar->setRange(0, 100);
    ShowSkinned(host);
    ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
    const int e = PlatformExtent();
    using S = QStyle;
    const struct {
        QStyle::SubControl active;
        QStyle::State extra;
        int top, bottom;
    } cases[] = {
        {S::SC_None, S::State_None, 9, 13},
        {S::SC_ScrollBarAddLine, S::State_Sunken, 9, 14},
        {S::SC_ScrollBarAddLine, S::State_MouseOver, 9, 16},
        {S::SC_ScrollBarSubLine, S::State_Sunken, 10, 13},
        {S::SC_ScrollBarSubLine, S::State_MouseOver, 12, 13},
        {S::SC_ScrollBarSlider, S::State_Sunken, 9, 13},
    };
    for (const auto &c : cases) {
        QStyleOptionSlider o = BarOption(bar);
        o.activeSubControls = c.active;
        o.state |= c.extra;
        const QImage img = PaintBar(bar, o);
        EXPECT_EQ(Pixel(img, e / 2, e / 2), Rgb(Shade(c.top))) << c.active;
        EXPECT_EQ(Pixel(img, e / 2, 120 - e / 2), Rgb(Shade(c.bottom))) << c.active;
    }
    // Pressing the real bar's down arrow shows frame 14 while the button is held.
    SendMouse(bar, QEvent::MouseButtonPress, {e / 2, 120 - e / 2}, Qt::LeftButton);
    EXPECT_EQ(Pixel(Grab(bar), e / 2, 120 - e / 2), Rgb(Shade(14)));
    SendMouse(bar, QEvent::MouseButtonRelease, {e / 2, 120 - e / 2}, Qt::NoButton);
    EXPECT_GT(bar->value(), 0);
    // The mouse resting over it without a button shows frame 16, and 13 again once it left.
    EXPECT_TRUE(bar->testAttribute(Qt::WA_Hover));
    const auto hover = [&](QEvent::Type type, QPoint at) {
        QHoverEvent h(type, QPointF(at), QPointF(bar->mapToGlobal(at)), QPointF(-1, -1));
        QCoreApplication::sendEvent(bar, &h);
    };
    hover(QEvent::HoverMove, {e / 2, 120 - e / 2});
    EXPECT_EQ(Pixel(Grab(bar), e / 2, 120 - e / 2), Rgb(Shade(16)));
    hover(QEvent::HoverLeave, {-5, -5});
    EXPECT_EQ(Pixel(Grab(bar), e / 2, 120 - e / 2), Rgb(Shade(13)));
}

TEST_F(SkinScrollPaintersTest, TrackAndThumbFollowEnableAndMouse)
{
    QWidget host;
    auto *bar = Add<QScrollBar>(host, {10, 10, PlatformExtent(), 120});
    bar->setRange(0, 100);
    bar->setPageStep(50);
    ShowSkinned(host);
    const int e = PlatformExtent();
    QStyleOptionSlider o = BarOption(bar);
    const QRect thumb = PartRect(bar, QStyle::SC_ScrollBarSlider);
    ASSERT_GT(thumb.height(), e + 4);
    QImage img = PaintBar(bar, o);
    EXPECT_EQ(Pixel(img, 1, thumb.top() + 1), Rgb(Shade(VThumb + 1)));
    EXPECT_EQ(Pixel(img, 1, thumb.bottom() + 2), Rgb(Shade(VTrack + 1)));
    // The grip is as long as the strip is high and covers the thumb's middle.
    EXPECT_EQ(Pixel(img, e / 2, thumb.center().y()), Rgb(Shade(20)));
    o.activeSubControls = QStyle::SC_ScrollBarSlider;
    o.state |= QStyle::State_Sunken;
    img = PaintBar(bar, o);
    EXPECT_EQ(Pixel(img, e / 2, thumb.center().y()), Rgb(Shade(21)));

    // Disabled: the track in frame 3 and no thumb at all.
    o = BarOption(bar);
    o.state &= ~QStyle::State_Enabled;
    img = PaintBar(bar, o);
    EXPECT_EQ(Pixel(img, 1, thumb.top() + 1), Rgb(Shade(VTrack + 3)));
    EXPECT_FALSE(HasAnyShade(img, VThumb + 1, VThumb + 3));
    EXPECT_FALSE(HasAnyShade(img, 20, 22));

    // The widest range, shown reversed at its ends: the thumb at the far arrow, then the near.
    bar->setRange(INT_MIN, INT_MAX);
    bar->setInvertedAppearance(true);
    bar->setValue(INT_MIN);
    EXPECT_EQ(PartRect(bar, QStyle::SC_ScrollBarSlider).bottom() + 1, 120 - e);
    bar->setValue(INT_MAX);
    EXPECT_EQ(PartRect(bar, QStyle::SC_ScrollBarSlider).top(), e);
    EXPECT_TRUE(HasColour(Grab(bar), Shade(VThumb + 1)));
}

TEST_F(SkinScrollPaintersTest, ShortBarDrawsTwoHalfArrowsAndNoTrack)
{
    const int e = PlatformExtent();
    const int length = 2 * e - 4;
    QWidget host;
    auto *vertical = Add<QScrollBar>(host, {10, 10, e, length});
    auto *horizontal = Add<QScrollBar>(host, {40, 10, length, e});
    horizontal->setOrientation(Qt::Horizontal);
    horizontal->setGeometry(40, 10, length, e);
    ShowSkinned(host);
    const QImage v = Grab(vertical);
    EXPECT_EQ(Pixel(v, e / 2, length / 2 - 1), Rgb(Shade(9)));
    EXPECT_EQ(Pixel(v, e / 2, length / 2), Rgb(Shade(13)));
    EXPECT_FALSE(HasAnyShade(v, VTrack + 1, VThumb + 3));
    const QImage h = Grab(horizontal);
    EXPECT_EQ(Pixel(h, length / 2 - 1, e / 2), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(h, length / 2, e / 2), Rgb(Shade(5)));
    EXPECT_FALSE(HasAnyShade(h, HTrack + 1, HThumb + 3));
    // Qt's hit test agrees: the lower half scrolls down.
    SendMouse(vertical, QEvent::MouseButtonPress, {e / 2, length - 2}, Qt::LeftButton);
    SendMouse(vertical, QEvent::MouseButtonRelease, {e / 2, length - 2}, Qt::NoButton);
    EXPECT_EQ(vertical->value(), vertical->singleStep());
}

TEST_F(SkinScrollPaintersTest, RightToLeftHorizontalBarRunsFromTheRight)
{
    const int e = PlatformExtent();
    QWidget host;
    auto *bar = Add<QScrollBar>(host, {10, 10, 150, e});
    bar->setOrientation(Qt::Horizontal);
    bar->setGeometry(10, 10, 150, e);
    bar->setLayoutDirection(Qt::RightToLeft);
    bar->setRange(0, 100);
    bar->setPageStep(20);
    ShowSkinned(host);
    // The line-back arrow, the thumb at the minimum and the line-on arrow, right to left.
    const QRect back = PartRect(bar, QStyle::SC_ScrollBarSubLine);
    const QRect on = PartRect(bar, QStyle::SC_ScrollBarAddLine);
    const QRect thumb = PartRect(bar, QStyle::SC_ScrollBarSlider);
    EXPECT_EQ(back.right(), 149);
    EXPECT_EQ(on.left(), 0);
    EXPECT_EQ(thumb.right() + 1, back.left());
    const QImage img = Grab(bar);
    EXPECT_EQ(Pixel(img, thumb.center().x() - thumb.width() / 2 + 1, 1), Rgb(Shade(HThumb + 1)));
    EXPECT_EQ(Pixel(img, thumb.left() - 2, 1), Rgb(Shade(HTrack + 1)));
    // Pressing the left arrow moves on; the thumb follows it leftwards.
    SendMouse(bar, QEvent::MouseButtonPress, on.center(), Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, on.center(), Qt::NoButton);
    EXPECT_EQ(bar->value(), bar->singleStep());
    EXPECT_LT(PartRect(bar, QStyle::SC_ScrollBarSlider).left(), thumb.left());
}

TEST_F(SkinScrollPaintersTest, ScrolledControlHasFaceCornerAndTwoRingFrame)
{
    QWidget host;
    auto *memo = AddScrolled<QPlainTextEdit>(host, {10, 10, 200, 150});
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text;
    for (int i = 0; i < 60; ++i) text += QString(80, QLatin1Char('x')) + QLatin1Char('\n');
    memo->setPlainText(text);
    ShowSkinned(host);
    ASSERT_TRUE(memo->verticalScrollBar()->isVisible());
    ASSERT_TRUE(memo->horizontalScrollBar()->isVisible());
    const QImage img = Grab(memo);
    const QRect v = memo->verticalScrollBar()->geometry().translated(memo->verticalScrollBar()->parentWidget()->pos());
    const QRect h = memo->horizontalScrollBar()->geometry().translated(memo->horizontalScrollBar()->parentWidget()->pos());
    const QPoint corner(v.center().x(), h.center().y());
    EXPECT_EQ(Pixel(img, corner.x(), corner.y()), Rgb(Face));
    // Drawn by the style even where the window colour says otherwise.
    QStyleOption o;
    o.initFrom(memo);
    o.rect = QRect(0, 0, 16, 16);
    o.palette.setColor(QPalette::Window, Qt::black);
    const QImage square = Paint<QStyleOption>(memo, o, [&](QPainter &p, const QStyleOption &opt) {
        style->drawPrimitive(QStyle::PE_PanelScrollAreaCorner, &opt, &p, memo);
    });
    EXPECT_EQ(Pixel(square, 8, 8), Rgb(Face));
    // The frame: the shadow ring outside, the face ring inside it.
    EXPECT_EQ(Pixel(img, 0, 40), Rgb(BtnShadow));
    EXPECT_EQ(Pixel(img, 40, 0), Rgb(BtnShadow));
    if (memo->frameWidth() >= 2) {
        EXPECT_EQ(Pixel(img, 1, 40), Rgb(Face));
    }
    // Both bars are painted from the skin.
    EXPECT_TRUE(HasColour(img, Shade(9)));
    EXPECT_TRUE(HasColour(img, Shade(5)));
    // Without a frame there are no rings.
    memo->setFrameShape(QFrame::NoFrame);
    EXPECT_NE(Pixel(Grab(memo), 0, 40), Rgb(BtnShadow));
}

TEST_F(SkinScrollPaintersTest, MemoBarAppearingAfterTextIsPaintedWithoutResize)
{
    QWidget host;
    auto *memo = AddScrolled<QPlainTextEdit>(host, {10, 10, 200, 120});
    ShowSkinned(host);
    QScrollBar *bar = memo->verticalScrollBar();
    ASSERT_FALSE(bar->isVisible());
    for (int i = 0; i < 50; ++i) memo->appendPlainText(QStringLiteral("line %1").arg(i));
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(memo->size(), QSize(200, 120));
    const QImage img = Grab(bar);
    EXPECT_TRUE(HasColour(img, Shade(9)));
    EXPECT_TRUE(HasColour(img, Shade(13)));
    EXPECT_TRUE(HasColour(img, Shade(VThumb + 1)));
}

TEST_F(SkinScrollPaintersTest, DraggingTheThumbOfAListScrollsItBetweenTheArrows)
{
    QWidget host;
    auto *list = AddScrolled<QListWidget>(host, {10, 10, 150, 160});
    for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("item %1").arg(i));
    ShowSkinned(host);
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
    const int e = PlatformExtent();
    const int length = bar->height();
    const QRect start = PartRect(bar, QStyle::SC_ScrollBarSlider);
    ASSERT_EQ(start.top(), e);
    const QPoint grab(bar->width() / 2, start.center().y());

    SendMouse(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseMove, grab + QPoint(0, 30), Qt::LeftButton);
    const QRect moved = PartRect(bar, QStyle::SC_ScrollBarSlider);
    EXPECT_NEAR(moved.top(), start.top() + 30, 1);
    EXPECT_GT(bar->value(), 0);
    // The list scrolled with its bar: the first item is out of sight.
    EXPECT_LT(list->visualItemRect(list->item(0)).bottom(), 0);
    // The picture shows the pressed thumb where Qt has it.
    EXPECT_EQ(Pixel(Grab(bar), 1, moved.top() + 1), Rgb(Shade(VThumb + 2)));

    // Past the end (the mouse on the last arrow): the thumb stops at that arrow, the list at
    // its end.
    SendMouse(bar, QEvent::MouseMove, QPoint(grab.x(), length - 1), Qt::LeftButton);
    const QRect end = PartRect(bar, QStyle::SC_ScrollBarSlider);
    EXPECT_EQ(end.bottom() + 1, length - e);
    EXPECT_EQ(bar->value(), bar->maximum());
    // And back past the start: it stops at the first arrow.
    SendMouse(bar, QEvent::MouseMove, QPoint(grab.x(), 0), Qt::LeftButton);
    EXPECT_EQ(PartRect(bar, QStyle::SC_ScrollBarSlider).top(), e);
    EXPECT_EQ(bar->value(), bar->minimum());
    SendMouse(bar, QEvent::MouseButtonRelease, QPoint(grab.x(), 0), Qt::NoButton);
    EXPECT_EQ(Pixel(Grab(bar), 1, e + 1), Rgb(Shade(VThumb + 1)));
}

TEST_F(SkinScrollPaintersTest, BarsOfAnUnskinnedControlStayPlain)
{
    QWidget host;
    auto *memo = AddScrolled<QPlainTextEdit>(host, {10, 10, 200, 120});
    for (int i = 0; i < 50; ++i) memo->appendPlainText(QStringLiteral("line %1").arg(i));
    memo->setProperty("Tag", skin->DisableTag);
    ShowSkinned(host);
    ASSERT_TRUE(memo->verticalScrollBar()->isVisible());
    EXPECT_FALSE(HasAnyShade(Grab(memo->verticalScrollBar()), 1, 23));
}

// Skins that lack the strip or carry one too short for 23 frames keep the plain look.
class SkinScrollWithoutStripTest : public SkinPaintFixture, public ::testing::WithParamInterface<int> {
protected:
    void FillPictures(TSkinData &s) override
    {
        FillScrollPictures(s);
        if (GetParam() == 0) s.Scrollbar.reset();
        if (GetParam() == 1) s.Scrollbar->Image = QImage();
        if (GetParam() == 2) s.Scrollbar->Image = Strip(1, 16, 10);
        if (GetParam() == 3) {
            // Only the strip: arrows and grips drawn, track and thumb left in the face.
            s.VertScroll.reset();
            s.VertScrollThumb.reset();
        }
    }
};

TEST_P(SkinScrollWithoutStripTest, PlainLookAndNoCrash)
{
    QWidget host;
    auto *bar = Add<QScrollBar>(host, {10, 10, PlatformExtent(), 100});
    auto *tiny = Add<QScrollBar>(host, {40, 10, PlatformExtent(), 3});
    auto *list = Add<QListWidget>(host, {60, 10, 120, 80});
    for (int i = 0; i < 40; ++i) list->addItem(QStringLiteral("row %1").arg(i));
    bar->setRange(0, 100);
    ShowSkinned(host);
    const QImage img = Grab(bar);
    (void)Grab(tiny);
    (void)Grab(list);
    if (GetParam() == 3) {
        EXPECT_TRUE(HasColour(img, Shade(9)));
        EXPECT_FALSE(HasAnyShade(img, VTrack + 1, VThumb + 3));
    } else {
        EXPECT_EQ(SkinStyle::PaintingSkin(bar), nullptr);
        EXPECT_FALSE(HasAnyShade(img, 1, 23));
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, SkinScrollWithoutStripTest, ::testing::Values(0, 1, 2, 3));

} // namespace ScrollPaintTest
