// The bar and box painters on real widgets of a skinned window, offscreen: status bars with
// their panels, message and grip, progress bars lying and standing, track bars, group boxes,
// size boxes and nested dialogs; and skins that lack the pictures or carry short ones.
#include "SkinPaintFixture.h"
#include "skin/painters/SkinPainterFamily.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSizeGrip>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOption>
#include <gtest/gtest.h>

using namespace SkinPaintTest;

namespace {

// The status bar's text colour, unlike the colours of the pictures, so finding it in a grabbed
// image means the painter drew text.
constexpr QRgb BarTextRed = qRgb(210, 0, 0);
// Set as the button shadow colour; the tests find it again in the group box ring and in the
// outline of a thumb without a picture.
constexpr QRgb BarRing = qRgb(10, 120, 200);

// Frames is set apart from the image and not worked out from it, so a test can claim more frames
// than the picture has room for.
template <class E>
std::unique_ptr<E> BarElement(const char *name, const QImage &image, int frames)
{
    auto e = std::make_unique<E>(QString::fromLatin1(name));
    e->Image = image;
    e->Frames = frames;
    return e;
}

// Every picture is a strip whose frames differ in shade, so one pixel tells which picture and
// frame was drawn. A fourth argument to Strip moves the first shade: the standing thumb starts at
// 11, so its second frame is Shade(12), while the lying thumb's second frame is Shade(2).
void FillBarPictures(TSkinData &s)
{
    s.ColourButtonShadow = SkinColourFromRgb(BarRing);
    s.StatusBarEdges = BarElement<TDataSkinObject>("StatusBarEdges", Strip(6, 6, 3), 3);
    s.StatusBarEdges->NormalColour2 = SkinColourFromRgb(BarTextRed);
    s.ExtraImages = BarElement<TDataSkinObject>("ExtraImages", Strip(12, 12, 5), 5);
    s.Progress = BarElement<TDataSkinBorder>("Progress", Strip(10, 10, 2), 2);
    s.Track = BarElement<TDataSkinObject>("Track", Strip(30, 4, 1, 4), 1);
    s.TrackVert = BarElement<TDataSkinObject>("TrackVert", Strip(4, 30, 1, 6), 1);
    s.TrackbarThumbHorz = BarElement<TDataSkinObject>("TrackbarThumbHorz", Strip(10, 10, 5), 5);
    s.TrackbarThumbVert = BarElement<TDataSkinObject>("TrackbarThumbVert", Strip(10, 10, 5, 11), 5);
}

// A slider whose style option the test can read, to find its groove and thumb.
class BarProbeSlider : public QSlider {
public:
    using QSlider::QSlider;
    // initStyleOption is protected in QSlider, so reading the option takes a subclass.
    QStyleOptionSlider Option() const
    {
        QStyleOptionSlider o;
        initStyleOption(&o);
        return o;
    }
};

// Samples the bar one pixel left of the label at half its height, where the panel shows and the
// label does not cover it. The label must be a direct child of the bar, as its position is used as
// a position in the bar's image.
QRgb PanelColourLeftOf(const QImage &img, const QWidget *panel) { return Pixel(img, panel->x() - 1, panel->y() + panel->height() / 2); }

// The columns holding a pixel of the colour: first and last, or -1 when none does.
std::pair<int, int> BarTextColumns(const QImage &img, QRgb c)
{
    // Columns are scanned from left to right and a column is left at its first hit, so first is
    // set once and last keeps moving. Hits in columns 4, 5 and 9 give {4, 9}.
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (Pixel(img, x, y) == Rgb(c)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// Builds the bars the tests share and supplies their pictures through FillPictures, which the
// fallback fixture below overrides again to give poorer ones.
class SkinBarPaintersTest : public SkinPaintFixture {
protected:
    void FillPictures(TSkinData &s) override { FillBarPictures(s); }

    QStatusBar *AddStatusBar(QWidget &host)
    {
        auto *bar = Add<QStatusBar>(host, QRect(0, 200, 320, 24));
        // With the grip on, the right end of the bar would not belong to the last panel; the grip
        // test turns it back on.
        bar->setSizeGripEnabled(false);
        // Shown even on a host that is already up: the bar hides its panels behind a
        // message only while it is visible.
        bar->show();
        return bar;
    }
    QProgressBar *AddProgress(QWidget &host, const QRect &r, Qt::Orientation o, int min, int max, int value)
    {
        auto *bar = Add<QProgressBar>(host, r);
        bar->setOrientation(o);
        // The percentage text would cover pixels the tests sample.
        bar->setTextVisible(false);
        // The range comes before the value because setValue ignores a value outside the current
        // range.
        bar->setRange(min, max);
        bar->setValue(value);
        return bar;
    }
};

} // namespace

// The bevel of a panel comes from its label: an untouched label gives frame 1, the Bevel property
// pbRaised gives frame 2, and a plain panel frame style gives frame 3.
TEST_F(SkinBarPaintersTest, ThreePanelsTakeTheirBevelFramesAndTheLastReachesTheRightEdge)
{
    QWidget host;
    QStatusBar *bar = AddStatusBar(host);
    auto *lowered = new QLabel(QStringLiteral("One"));
    auto *raised = new QLabel(QStringLiteral("Two"));
    raised->setProperty("Bevel", QStringLiteral("pbRaised"));
    auto *flat = new QLabel(QStringLiteral("3"));
    flat->setFrameStyle(QFrame::Panel | QFrame::Plain);
    bar->addWidget(lowered);
    bar->addWidget(raised);
    bar->addWidget(flat);
    ShowSkinned(host);
    // If the skin did not paint this bar, the colours below would be those of the plain look, so
    // the test stops here.
    ASSERT_EQ(SkinStyle::PaintingSkin(bar), skin.get());
    const QImage img = Grab(bar);
    EXPECT_EQ(PanelColourLeftOf(img, lowered), Rgb(Shade(1)));
    EXPECT_EQ(PanelColourLeftOf(img, raised), Rgb(Shade(2)));
    EXPECT_EQ(PanelColourLeftOf(img, flat), Rgb(Shade(3)));
    // The last widget is narrow, yet its panel runs to the bar's last column.
    ASSERT_LT(flat->geometry().right(), bar->width() - 3);
    EXPECT_EQ(Pixel(img, bar->width() - 1, flat->y() + flat->height() / 2), Rgb(Shade(3)));
    // The labels paint their own text over the panels; the bar adds none.
    EXPECT_FALSE(HasColour(img, BarTextRed));
}

// The three cases are a message alone, a message over a panel, and neither. Each must give a
// single frame 1 panel across the whole bar, with text just where there is a message.
TEST_F(SkinBarPaintersTest, MessageOrNoPanelsShowsOneLoweredPanelWithTheText)
{
    QWidget host;
    struct Case {
        const char *message;
        bool withPanel;
        bool text;
    } cases[] = {{"Ready", false, true}, {"Ready", true, true}, {"", false, false}};
    for (const Case &c : cases) {
        QStatusBar *bar = AddStatusBar(host);
        QLabel *panel = nullptr;
        if (c.withPanel) {
            panel = new QLabel(QStringLiteral("Hidden while a message shows"));
            bar->addWidget(panel);
        }
        ShowSkinned(host);
        // The message is set after showing, because the bar hides its panels behind a message only
        // while it is visible.
        bar->showMessage(QString::fromLatin1(c.message));
        const QImage img = Grab(bar);
        // Equal shades in opposite corners show that one panel spans the bar.
        EXPECT_EQ(Pixel(img, 0, 0), Rgb(Shade(1))) << c.message << c.withPanel;
        EXPECT_EQ(Pixel(img, img.width() - 1, img.height() - 1), Rgb(Shade(1))) << c.message << c.withPanel;
        if (panel) {
            // The hidden label keeps its geometry, so the place where its own panel would begin
            // can still be sampled.
            EXPECT_EQ(PanelColourLeftOf(img, panel), Rgb(Shade(1)));
        }
        EXPECT_EQ(HasColour(img, BarTextRed), c.text) << c.message << c.withPanel;
        // Removes the bar with its label, so the next case starts on an empty host.
        delete bar;
    }
}

// The same text is drawn in both directions and must change halves. The two-pixel margin is
// mirrored too: on a 320 wide bar the text starts at column 2 or later, or ends at column 317 or
// earlier.
TEST_F(SkinBarPaintersTest, RightToLeftBarDrawsItsLeftAlignedTextOnTheRight)
{
    QWidget host;
    for (const bool rtl : {false, true}) {
        QStatusBar *bar = AddStatusBar(host);
        bar->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        ShowSkinned(host);
        bar->showMessage(QStringLiteral("WWW"));
        const QImage img = Grab(bar);
        const auto [first, last] = BarTextColumns(img, BarTextRed);
        // first is -1 when no text was found; without this check the left-to-right bounds on last
        // would pass on an empty bar.
        ASSERT_GE(first, 0) << rtl;
        if (rtl) {
            EXPECT_GT(first, img.width() / 2);
            EXPECT_LE(last, img.width() - 3);
        } else {
            EXPECT_LT(last, img.width() / 2);
            EXPECT_GE(first, 2);
        }
        delete bar;
    }
}

// The picture is 12 x 12 and ends one pixel before the corner, so it covers columns w - 13 to w -
// 2 and the matching rows. On a 320 wide bar these are columns 307 to 318. The two corner pixels
// inside must match, and the pixels just outside must not.
TEST_F(SkinBarPaintersTest, SizeGripIsFrameFiveOnePixelInsideTheCorner)
{
    QWidget host;
    QStatusBar *bar = AddStatusBar(host);
    bar->setSizeGripEnabled(true);
    auto *grip = bar->findChild<QSizeGrip *>();
    ASSERT_NE(grip, nullptr);
    // The status bar makes this grip itself, it does not come through Add, so it is given the
    // style here.
    grip->setStyle(style.get());
    ShowSkinned(host);
    ASSERT_FALSE(grip->isHidden());
    const QImage img = Grab(bar);
    const int w = img.width(), h = img.height();
    EXPECT_EQ(Pixel(img, w - 2, h - 2), Rgb(Shade(5)));
    EXPECT_EQ(Pixel(img, w - 13, h - 13), Rgb(Shade(5)));
    EXPECT_NE(Pixel(img, w - 1, h - 1), Rgb(Shade(5)));
    EXPECT_NE(Pixel(img, w - 14, h - 2), Rgb(Shade(5)));
}

// The filled width is (value - min) / (max - min) of the 200 columns: 75 in 50 to 100 gives 25 /
// 50, so 100 columns. The last filled column must show frame 2 and the next one frame 1, which
// pins the border to the pixel.
TEST_F(SkinBarPaintersTest, ProgressFillsTheRangeAboveItsMinimum)
{
    QWidget host;
    struct Case {
        int min, max, value, filled;
    } cases[] = {{50, 100, 75, 100}, {0, 100, 25, 50}, {0, 100, 100, 200}, {50, 100, 50, 0}};
    for (const Case &c : cases) {
        QProgressBar *bar = AddProgress(host, QRect(10, 10, 200, 20), Qt::Horizontal, c.min, c.max, c.value);
        ShowSkinned(host);
        ASSERT_EQ(SkinStyle::PaintingSkin(bar), skin.get());
        const QImage img = Grab(bar);
        // An empty bar has no last filled column, and a full one has no column after it; sampling
        // there would leave the image.
        if (c.filled > 0) {
            EXPECT_EQ(Pixel(img, c.filled - 1, 10), Rgb(Shade(2))) << c.min << ' ' << c.value;
        }
        if (c.filled < 200) {
            EXPECT_EQ(Pixel(img, c.filled, 10), Rgb(Shade(1))) << c.min << ' ' << c.value;
        }
        EXPECT_EQ(Pixel(img, 0, 10), Rgb(c.filled > 0 ? Shade(2) : Shade(1))) << c.min << ' ' << c.value;
        delete bar;
    }
}

// A quarter of 100 rows is 25, counted from the bottom: rows 75 to 99 are filled and row 74 is the
// first empty one.
TEST_F(SkinBarPaintersTest, StandingProgressFillsFromTheBottom)
{
    QWidget host;
    QProgressBar *bar = AddProgress(host, QRect(10, 10, 20, 100), Qt::Vertical, 0, 100, 25);
    ShowSkinned(host);
    const QImage img = Grab(bar);
    EXPECT_EQ(Pixel(img, 10, 99), Rgb(Shade(2)));
    EXPECT_EQ(Pixel(img, 10, 75), Rgb(Shade(2)));
    EXPECT_EQ(Pixel(img, 10, 74), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(img, 10, 0), Rgb(Shade(1)));
}

// The chunk is 4 x 6 in a bar 20 high and is not stretched to that height: row 10 shows it, while
// row 3 still shows the ground. At half the range column 100 is inside the filled part and column
// 150 is outside.
TEST_F(SkinBarPaintersTest, ChunkedProgressRepeatsItsChunkOverTheFilledPart)
{
    QWidget host;
    skin->Progress->Style = 1;
    skin->Progress->Image = Strip(10, 10, 1);
    skin->Progress->Frames = 1;
    skin->Progress->Tile = 1;
    skin->Progress->LeftWidth = 2;
    skin->Progress->Image2 = Strip(4, 6, 1, 7);
    QProgressBar *bar = AddProgress(host, QRect(10, 10, 200, 20), Qt::Horizontal, 0, 100, 50);
    ShowSkinned(host);
    const QImage img = Grab(bar);
    EXPECT_EQ(Pixel(img, 3, 10), Rgb(Shade(7)));
    EXPECT_EQ(Pixel(img, 100, 10), Rgb(Shade(7)));
    EXPECT_EQ(Pixel(img, 3, 3), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(img, 150, 10), Rgb(Shade(1)));
    // Without the chunk picture the bar keeps its plain look.
    skin->Progress->Image2 = QImage();
    // The same bar is asked again without being skinned anew, so the choice depends on the skin's
    // pictures at the time of asking.
    EXPECT_EQ(SkinStyle::PaintingSkin(bar), nullptr);
    EXPECT_FALSE(HasColour(Grab(bar), Shade(7)));
}

// The groove and thumb rectangles are asked from the style for the slider's own option, so the
// test samples where the style places them and needs no fixed positions.
TEST_F(SkinBarPaintersTest, TrackBarDrawsChannelAndThumbPicturesByOrientation)
{
    QWidget host;
    struct Case {
        Qt::Orientation orientation;
        QRect geometry;
        QRgb channel, thumb;
        bool standingPictures;
    } cases[] = {
        {Qt::Horizontal, QRect(10, 10, 200, 30), Shade(4), Shade(2), true},
        {Qt::Vertical, QRect(10, 10, 30, 200), Shade(6), Shade(12), true},
        // Without standing pictures a standing bar shows the lying channel turned and the
        // lying thumb (last: the pictures are taken out of the skin).
        {Qt::Vertical, QRect(10, 10, 30, 200), Shade(4), Shade(2), false},
    };
    for (const Case &c : cases) {
        if (!c.standingPictures) {
            // Nothing puts these pictures back, so a case that needs them cannot follow this one.
            skin->TrackVert.reset();
            skin->TrackbarThumbVert.reset();
        }
        auto *slider = Add<BarProbeSlider>(host, c.geometry);
        slider->setOrientation(c.orientation);
        slider->setRange(0, 100);
        // Half of the range keeps the thumb in the middle, clear of the groove end that is sampled
        // below.
        slider->setValue(50);
        ShowSkinned(host);
        const QStyleOptionSlider o = slider->Option();
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, slider);
        const QRect groove = style->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderGroove, slider);
        const QImage img = Grab(slider);
        EXPECT_EQ(Pixel(img, handle.center().x(), handle.center().y()), Rgb(c.thumb)) << c.orientation << c.standingPictures;
        // Two pixels inside the groove's end, on its centre line: the left end for a lying bar,
        // the bottom end for a standing one.
        const QPoint inChannel = c.orientation == Qt::Horizontal ? QPoint(groove.left() + 2, groove.center().y())
                                                                  : QPoint(groove.center().x(), groove.bottom() - 2);
        EXPECT_EQ(Pixel(img, inChannel.x(), inChannel.y()), Rgb(c.channel)) << c.orientation << c.standingPictures;
        delete slider;
    }
}

// The ring lies one pixel inside the 150 x 100 box: columns 1 and 148 and row 98 carry it, while
// columns 0 and 149 do not. The top line runs through the middle of the caption's height and must
// be missing below the caption.
TEST_F(SkinBarPaintersTest, GroupBoxRingIsBrokenByItsCaption)
{
    QWidget host;
    auto *box = Add<QGroupBox>(host, QRect(10, 10, 150, 100));
    box->setTitle(QStringLiteral("Doors"));
    ShowSkinned(host);
    const QImage img = Grab(box);
    // The row of the ring's top line: a font height of 16 would give row 7.
    const int top = box->fontMetrics().height() / 2 - 1;
    EXPECT_EQ(Pixel(img, 1, 50), Rgb(BarRing));
    EXPECT_EQ(Pixel(img, 148, 50), Rgb(BarRing));
    EXPECT_EQ(Pixel(img, 75, 98), Rgb(BarRing));
    EXPECT_NE(Pixel(img, 0, 50), Rgb(BarRing));
    EXPECT_NE(Pixel(img, 149, 50), Rgb(BarRing));
    // Right of the short caption the top line is there again.
    EXPECT_EQ(Pixel(img, 140, top), Rgb(BarRing));
    // Under the caption the line gives way to the face colour and the text.
    const int captionEnd = 8 + box->fontMetrics().horizontalAdvance(box->title());
    bool ringUnderCaption = false, text = false;
    for (int x = 8; x < captionEnd; ++x) {
        // The text check accepts any colour other than the face, so an unbroken ring would satisfy
        // it too; this check on the line's row rules that out.
        ringUnderCaption |= Pixel(img, x, top) == Rgb(BarRing);
        for (int y = 0; y < box->fontMetrics().height(); ++y) text |= Pixel(img, x, y) != Rgb(Face);
    }
    EXPECT_FALSE(ringUnderCaption);
    EXPECT_TRUE(text);
}

// The click goes to the centre of the rectangle the style reports for the check box, so drawing
// and hit testing have to agree on where it is.
TEST_F(SkinBarPaintersTest, CheckableGroupBoxIsClickedWhereItsBoxIsDrawn)
{
    QWidget host;
    auto *box = Add<QGroupBox>(host, QRect(10, 10, 150, 100));
    box->setTitle(QStringLiteral("Doors"));
    box->setCheckable(true);
    // Making a group box checkable also checks it, so it is cleared first and the click has
    // something to change.
    box->setChecked(false);
    ShowSkinned(host);
    QStyleOptionGroupBox o;
    // QGroupBox keeps its initStyleOption protected, so the option is filled by hand; the text and
    // the listed parts are what the rectangles are worked out for.
    o.initFrom(box);
    o.text = box->title();
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxCheckBox;
    const QRect check = style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxCheckBox, box);
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, box);
    EXPECT_EQ(check.left(), 8);
    EXPECT_GT(label.left(), check.right());
    const QPointF at = check.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, box->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, box->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
    EXPECT_TRUE(box->isChecked());
}

TEST_F(SkinBarPaintersTest, SizeBoxAndNestedDialogTakeTheFaceColour)
{
    QWidget host;
    auto *sizer = Add<QSizeGrip>(host, QRect(10, 10, 16, 16));
    auto *dialog = Add<QWidget>(host, QRect(40, 10, 60, 40));
    dialog->setAutoFillBackground(true);
    QPalette pal = dialog->palette();
    // Blue is what the dialog would paint by itself, so the face colour at its centre can come
    // from the painter alone.
    pal.setColor(QPalette::Window, Qt::blue);
    dialog->setPalette(pal);
    // A nested dialog is handed to the painters as one; here the call is made by hand.
    struct DialogFilter : QObject {
        const TSkinData *data = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            // The cast holds because the filter is installed on a widget and on nothing else.
            auto *w = static_cast<QWidget *>(o);
            // The painter's answer is returned as the filter's: true ends the event here, so the
            // dialog does not paint its blue over the result.
            return SkinBarPainters::Event(TSkinPaintCall{w->style(), w, *data, TSkinPainterKind::Dialog}, w, e);
        }
    } filter;
    // Must be set before the filter is installed, since the filter dereferences it at every event.
    filter.data = skin.get();
    ShowSkinned(host);
    const QImage grip = Grab(sizer);
    for (int y = 0; y < grip.height(); ++y)
        for (int x = 0; x < grip.width(); ++x) ASSERT_EQ(Pixel(grip, x, y), Rgb(Face)) << x << ',' << y;
    dialog->installEventFilter(&filter);
    const QImage inner = Grab(dialog);
    dialog->removeEventFilter(&filter);
    EXPECT_EQ(Pixel(inner, 30, 20), Rgb(Face));
}

// Most bar kinds are usable even with a bare skin, because they can be drawn without pictures. The
// progress bar is not, and tab bars and push buttons are refused with either skin as they are not
// among these painters' kinds.
TEST_F(SkinBarPaintersTest, KindsTheBarsTakeWithWhatTheSkinHas)
{
    TSkinData bare;
    using K = TSkinPainterKind;
    struct Case {
        K kind;
        bool withPictures, bareSkin;
    } cases[] = {
        {K::StatusBar, true, true}, {K::TrackBar, true, true}, {K::GroupBox, true, true}, {K::Panel, true, true},
        {K::Dialog, true, true},    {K::Sizer, true, true},    {K::ProgressBar, true, false}, {K::TabBar, false, false},
        {K::PushButton, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SkinBarPainters::Usable(c.kind, *skin), c.withPictures) << int(c.kind);
        EXPECT_EQ(SkinBarPainters::Usable(c.kind, bare), c.bareSkin) << int(c.kind);
    }
}

namespace {

// Pictures missing or too short for what is cut out of them.
class SkinBarFallbackTest : public SkinBarPaintersTest {
protected:
    // Replaces the full set of pictures. By default just the shadow colour is set; with
    // shortStrips the elements exist but cannot supply their frames.
    void FillPictures(TSkinData &s) override
    {
        s.ColourButtonShadow = SkinColourFromRgb(BarRing);
        if (!shortStrips) return;
        // Two columns for three frames leave less than one column each; the progress strip (1 for
        // 2) and the thumb strip (4 for 5) fall short in the same way.
        s.StatusBarEdges = BarElement<TDataSkinObject>("StatusBarEdges", Strip(2, 6, 1), 3);
        s.StatusBarEdges->NormalColour2 = SkinColourFromRgb(BarTextRed);
        // These three frames are whole, but the grip needs the fifth.
        s.ExtraImages = BarElement<TDataSkinObject>("ExtraImages", Strip(12, 12, 3), 3);
        s.Progress = BarElement<TDataSkinBorder>("Progress", Strip(1, 10, 1), 2);
        s.Track = BarElement<TDataSkinObject>("Track", QImage(), 1);
        s.TrackbarThumbHorz = BarElement<TDataSkinObject>("TrackbarThumbHorz", Strip(4, 10, 1), 5);
    }
    // Read by FillPictures, so it has to be set before the base SetUp runs.
    bool shortStrips = false;

    // Shared by both fallback tests, so that missing pictures and short ones are held to the same
    // result.
    void ExpectFallbacks()
    {
        QWidget host;
        QStatusBar *bar = AddStatusBar(host);
        QProgressBar *progress = AddProgress(host, QRect(10, 10, 200, 20), Qt::Horizontal, 0, 100, 50);
        auto *slider = Add<BarProbeSlider>(host, QRect(10, 40, 200, 30));
        // Degenerate sizes draw little and break nothing.
        QProgressBar *flat = AddProgress(host, QRect(10, 80, 0, 0), Qt::Vertical, 0, 100, 50);
        auto *tiny = Add<BarProbeSlider>(host, QRect(10, 90, 3, 2));
        QStatusBar *sliver = AddStatusBar(host);
        sliver->setGeometry(0, 150, 1, 1);
        ShowSkinned(host);
        // The status bar and the slider stay with the skin and draw substitutes, while the
        // progress bar is handed back to its plain look.
        ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
        const QImage b = Grab(bar);
        // A three-dimensional frame: shadow on top and left, highlight on bottom and right.
        EXPECT_EQ(Pixel(b, 0, 0), Rgb(SkinColourToRgb(SkinSystemColourFlag | 16)));
        EXPECT_EQ(Pixel(b, b.width() - 1, b.height() - 1), Rgb(SkinColourToRgb(SkinSystemColourFlag | 20)));
        // The progress bar paints itself.
        EXPECT_EQ(SkinStyle::PaintingSkin(progress), nullptr);
        EXPECT_FALSE(HasColour(Grab(progress), Shade(1)));
        // No channel picture, and the thumb is a rectangle outlined in the shadow colour.
        ASSERT_NE(SkinStyle::PaintingSkin(slider), nullptr);
        const QStyleOptionSlider o = slider->Option();
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, slider);
        const QImage s = Grab(slider);
        // Left and right edge carry the outline and the centre shows the face, so the thumb is an
        // outlined rectangle and not a filled one.
        EXPECT_EQ(Pixel(s, handle.left(), handle.center().y()), Rgb(BarRing));
        EXPECT_EQ(Pixel(s, handle.right(), handle.center().y()), Rgb(BarRing));
        EXPECT_EQ(Pixel(s, handle.center().x(), handle.center().y()), Rgb(Face));
        EXPECT_FALSE(HasColour(s, Shade(1)));
        // Nothing is compared for these three; getting through the painting is the whole check.
        Grab(flat);
        Grab(tiny);
        Grab(sliver);
    }
};

class SkinBarShortStripTest : public SkinBarFallbackTest {
protected:
    void SetUp() override
    {
        // The flag goes first because the pictures are chosen during the base SetUp.
        shortStrips = true;
        SkinBarFallbackTest::SetUp();
    }
};

} // namespace

TEST_F(SkinBarFallbackTest, SkinWithoutThePicturesGivesFramesPlainProgressAndAnOutlinedThumb)
{
    ExpectFallbacks();
}

TEST_F(SkinBarShortStripTest, ShortStripsFallBackAsIfMissing)
{
    QWidget host;
    // Works on a host of its own; the one above serves the grip check below.
    ExpectFallbacks();
    // A grip strip of fewer than five frames leaves the plain grip.
    QStatusBar *bar = AddStatusBar(host);
    bar->setSizeGripEnabled(true);
    ShowSkinned(host);
    ASSERT_NE(SkinStyle::PaintingSkin(bar), nullptr);
    // Shade 3 is the last frame the strip really has, and the short edge strip does not contain
    // it. Finding it would mean that frame was drawn in place of the fifth.
    EXPECT_FALSE(HasColour(Grab(bar), Shade(3)));
}
