// The frame's geometry without a window: border widths, state frames, caption placement,
// hit testing, the size that keeps the client area, and the window shape; then a frame
// painted onto an image.
#include "SkinFrameTestSkins.h"
#include "skin/window/SkinFrameGeometry.h"
#include "skin/window/SkinFramePaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace SkinFrameGeometry;

namespace {

// MakeFrameSkin fills the description through a reference, and it is returned by value, so a test
// can change its own borders or title without affecting another test.
TSkinDescription FrameSkin(bool trans = false)
{
    TSkinDescription d;
    SkinFrameTestSkins::MakeFrameSkin(d, trans);
    return d;
}

} // namespace

TEST(SkinFrameGeometry, MetricsAreOneStateFrameOfEachBorder)
{
    const TSkinDescription d = FrameSkin();
    // Side borders are divided by their frame count across the width, the top border down its
    // height. The next test shows the top picture is 40 high, so two stacked frames give the 20
    // expected here.
    const TSkinFrameMetrics m = FrameMetrics(d, bkSizeable);
    EXPECT_EQ(m.Left, 4);
    EXPECT_EQ(m.Right, 4);
    EXPECT_EQ(m.Top, 20);
    EXPECT_EQ(m.Bottom, 4);
    // Without a caption the whole frame disappears: every metric equals its default, whatever
    // pictures the skin holds.
    EXPECT_EQ(FrameMetrics(d, bkNoCaption), TSkinFrameMetrics{});
    EXPECT_TRUE(UnusableMetricsReason(m).isEmpty());
}

TEST(SkinFrameGeometry, MissingOrHugeBordersAreReported)
{
    TSkinDescription d = FrameSkin();
    // A null picture measures 0, so this side simply has no border.
    d.BorderLeft.Image = QImage();
    d.BorderTop.Frames = 0; // a bad frame count counts as one frame
    const TSkinFrameMetrics m = FrameMetrics(d, bkSizeable);
    EXPECT_EQ(m.Left, 0);
    EXPECT_EQ(m.Top, 40);
    // Two frames side by side, each one pixel wider than MaxBorderMetric, so the limit must be
    // applied to the width of one frame and not of the whole picture.
    d.BorderRight.Image = QImage(2 * (MaxBorderMetric + 1), 10, QImage::Format_RGB32);
    d.BorderRight.Frames = 2;
    EXPECT_FALSE(UnusableMetricsReason(FrameMetrics(d, bkSizeable)).isEmpty());
}

// Frame numbers start at 1. The inactive frame 2 is chosen only when the picture has it; with a
// count of 1 or 0 an inactive window falls back to frame 1.
TEST(SkinFrameGeometry, InactiveWindowUsesFrameTwoOfMultiFramePictures)
{
    EXPECT_EQ(BorderFrameIndex(true, 2), 1);
    EXPECT_EQ(BorderFrameIndex(false, 2), 2);
    EXPECT_EQ(BorderFrameIndex(false, 1), 1);
    EXPECT_EQ(BorderFrameIndex(false, 0), 1);
}

TEST(SkinFrameGeometry, CaptionTextPlacement)
{
    TDataSkinTitle title;
    title.LeftWidth = 10;   // TextShift
    title.TopHeight = 4;    // TextShiftVert
    title.RightWidth = 30;  // TextRightClip
    // Edges takes left, top, right and bottom with the right edge exclusive, so 404 - 4 gives the
    // 400 used in the cases below.
    const QRect band = Edges(4, 0, 404, 20); // 400 wide between the borders
    struct Case {
        int alignment;
        bool rtl;
        int borderKind;
        int left;
    } cases[] = {
        {0, false, bkSizeable, 4 + 10},           // TextShift
        {1, false, bkSizeable, 4 + (400 - 100) / 2}, // centred between the borders
        {2, false, bkSizeable, 4 + 400 - 30 - 100}, // right, before the clip
        {7, false, bkSizeable, 4},                  // unknown: no shift
        {1, true, bkSizeable, 4 + 400 - 30 - 100},  // right to left: always right-aligned
        {0, false, bkDialog, 4 + 10 - 16},          // a dialog has no icon
    };
    for (const Case &c : cases) {
        // The input holds a pointer to title, so the alignment set here is what PlaceCaptionText
        // reads, and title must outlive the call.
        title.TextAlignment = c.alignment;
        TCaptionTextInput in;
        in.Band = band;
        in.TextSize = QSize(100, 12);
        in.Title = &title;
        in.RightToLeft = c.rtl;
        in.BorderKind = c.borderKind;
        const TCaptionTextPlace at = PlaceCaptionText(in);
        EXPECT_EQ(at.TextRect.x(), c.left) << "alignment " << c.alignment << " rtl " << c.rtl;
        // The text is centred in the band and then moved down by half of TopHeight: (20 - 12) / 2
        // + 4 / 2 = 6.
        EXPECT_EQ(at.TextRect.y(), (20 - 12) / 2 + 4 / 2);
        // AlignRight follows the reading direction alone. Alignment 2 also puts the text at the
        // right, yet reports false.
        EXPECT_EQ(at.AlignRight, c.rtl);
    }
}

TEST(SkinFrameGeometry, LongCaptionIsClippedBeforeTheRightClipOrTheButtons)
{
    TDataSkinTitle title;
    title.LeftWidth = 10;
    title.RightWidth = 30;
    title.TXTBackleft = 3;
    title.TXTBackRight = 5;
    TCaptionTextInput in;
    in.Band = Edges(4, 0, 204, 20);
    in.TextSize = QSize(1000, 12);
    in.Title = &title;
    TCaptionTextPlace at = PlaceCaptionText(in);
    // The text would start at 14 and run far past the band, so it is cut at 204 - 30 = 174.
    EXPECT_EQ(RightEdge(at.TextRect), 204 - 30);
    // TextRect includes the margins around the text and DrawRect is what is left inside them: 3
    // pixels in from the left, and 5 from the right, ending at 169.
    EXPECT_EQ(at.DrawRect.x(), at.TextRect.x() + 3);
    EXPECT_EQ(RightEdge(at.DrawRect), 204 - 30 - 5);
    // A popup window stops 5 pixels before its right-aligned buttons.
    in.Popup = true;
    // For a popup the buttons set the limit in place of RightWidth: 150 - 5 = 145, not 174.
    in.RightButtonsLeft = 150;
    at = PlaceCaptionText(in);
    EXPECT_EQ(RightEdge(at.TextRect), 145);
    // A text that fits is not clipped.
    in.TextSize = QSize(50, 12);
    at = PlaceCaptionText(in);
    // Text that fits gets its own width plus both margins, 58, rather than the room available.
    EXPECT_EQ(at.TextRect.width(), 50 + 3 + 5);
}

TEST(SkinFrameGeometry, HitTestingOfASizeableFrame)
{
    // The order is left, top, right, bottom, then the height of the menu band, which is 0 here.
    const TSkinFrameMetrics m{4, 20, 4, 4, 0};
    const QSize outer(200, 100);
    struct Case {
        QPoint at;
        TSkinHit hit;
    } cases[] = {
        {{1, 1}, shTopLeft},      {{198, 2}, shTopRight},   {{100, 2}, shTop},        {{100, 3}, shTop},
        {{100, 4}, shCaption},    {{100, 19}, shCaption},   {{1, 50}, shLeft},        {{198, 50}, shRight},
        {{100, 98}, shBottom},    {{1, 98}, shBottomLeft},  {{198, 98}, shBottomRight}, {{100, 50}, shClient},
        {{-1, 50}, shNowhere},
    };
    // The top resize strip is cut out of the caption: rows 0 to 3 resize and rows 4 to 19 are
    // caption. A point outside the window gives shNowhere.
    for (const Case &c : cases) EXPECT_EQ(HitTest(c.at, outer, m, bkSizeable), c.hit) << c.at.x() << "," << c.at.y();
    // A fixed frame only moves.
    EXPECT_EQ(HitTest({100, 2}, outer, m, bkFixed), shCaption);
    // With no resizing the top strip becomes caption, while the side borders answer to nothing.
    EXPECT_EQ(HitTest({1, 50}, outer, m, bkFixed), shNowhere);
    // The menu band under the caption.
    const TSkinFrameMetrics withMenu{4, 20, 4, 4, 18};
    // The menu band takes rows 20 to 37, directly below the caption, so row 25 is no longer
    // client.
    EXPECT_EQ(HitTest({100, 25}, outer, withMenu, bkFixed), shMenu);
}

TEST(SkinFrameGeometry, FitKeepsTheClientAndAMaximizedWindowsSize)
{
    TDataSkinTitle title;
    title.LeftWidth = 20;
    title.RightWidth = 40;
    TFitInput in;
    in.Client = QSize(300, 200);
    in.Metrics = {4, 20, 5, 6, 0};
    in.Title = &title;
    TFitResult r = FitFrameToClient(in);
    EXPECT_TRUE(r.Resize);
    // The borders are added around the client: 300 + 4 + 5 = 309 and 200 + 20 + 6 = 226.
    EXPECT_EQ(r.Outer, QSize(309, 226));
    EXPECT_EQ(r.ChildShift, 0);
    in.Maximized = true;
    EXPECT_FALSE(FitFrameToClient(in).Resize);
    // A dialog whose caption is wider grows by the missing width, its controls moving by half.
    in.Maximized = false;
    in.DialogBox = true;
    in.CaptionWidth = 400;
    r = FitFrameToClient(in);
    // The caption needs its text plus LeftWidth and RightWidth, 460 in all, which exceeds the 309
    // the client needs, so the wider value wins.
    EXPECT_EQ(r.Outer.width(), 20 + 400 + 40);
    // Integer division rounds the shift down: 151 / 2 = 75.
    EXPECT_EQ(r.ChildShift, (460 - 309) / 2);
    // Not when the skin changes.
    in.Reskin = true;
    // DialogBox and CaptionWidth are still set, so Reskin alone holds back the widening. Otherwise
    // a dialog already widened could grow again with each change of skin.
    EXPECT_EQ(FitFrameToClient(in).Outer.width(), 309);
}

TEST(SkinFrameGeometry, RegionIsTheWholeRectangleUnlessABorderIsTransparent)
{
    const QSize outer(120, 80);
    TSkinDescription plain = FrameSkin(false);
    const TSkinFrameMetrics m = FrameMetrics(plain, bkSizeable);
    EXPECT_EQ(FrameRegion(plain, outer, m, bkSizeable, true), QRegion(0, 0, 120, 80));
    EXPECT_TRUE(FrameRegion(plain, QSize(0, 80), m, bkSizeable, true).isEmpty());
    // One transparent border (its keyed top-left pixel) is enough for a shaped window.
    TSkinDescription shaped = FrameSkin(true);
    // The metrics measured on the plain skin are reused, so both variants of the test skin must
    // keep the same border sizes.
    const QRegion r = FrameRegion(shaped, outer, m, bkSizeable, true);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(1, 0)));
    // The last pixel of a 120 by 80 window, which shows that the shape reaches the far corner.
    EXPECT_TRUE(r.contains(QPoint(119, 79)));
    EXPECT_TRUE(r.contains(QPoint(60, 40)));
}

TEST(SkinFrameGeometry, PaintedFrameShowsTheBordersAndTheirStateFrames)
{
    const TSkinDescription d = FrameSkin();
    TSkinFramePaintInput in;
    in.Skin = &d;
    in.Outer = QSize(200, 120);
    in.Metrics = FrameMetrics(d, bkSizeable);
    in.Caption = QStringLiteral("Doors");
    const auto paint = [&](bool active) {
        QImage img(in.Outer, QImage::Format_RGB32);
        // A new QImage has undefined pixels. Black is not a colour expected of any border here, so
        // the client check below can tell that nothing was painted there.
        img.fill(Qt::black);
        in.Active = active;
        QPainter p(&img);
        SkinFramePaint::PaintFrame(p, in);
        return img;
    };
    const QImage active = paint(true);
    EXPECT_EQ(active.pixel(1, 60), qRgb(200, 0, 0));    // left border, frame 1
    EXPECT_EQ(active.pixel(198, 60), qRgb(0, 0, 200));  // right border
    EXPECT_EQ(active.pixel(100, 118), qRgb(0, 200, 200)); // bottom border
    EXPECT_EQ(active.pixel(190, 1), qRgb(200, 200, 0)); // caption band, past the text
    EXPECT_EQ(active.pixel(100, 60), qRgb(0, 0, 0));    // the client area is left alone
    const QImage inactive = paint(false);
    EXPECT_EQ(inactive.pixel(1, 60), qRgb(0, 200, 0));  // frame 2
    EXPECT_EQ(inactive.pixel(190, 1), qRgb(0, 200, 0));
}

TEST(SkinFrameGeometry, LongCaptionIsDrawnWithAnEllipsisBeforeTheClip)
{
    TSkinDescription d = FrameSkin();
    d.Title.RightWidth = 60;
    TSkinFramePaintInput in;
    in.Skin = &d;
    in.Outer = QSize(200, 60);
    in.Metrics = FrameMetrics(d, bkSizeable);
    in.Caption = QString(80, QLatin1Char('W'));
    QImage img(in.Outer, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    const QRect text = SkinFramePaint::PaintFrame(p, in);
    p.end();
    // PaintFrame returns the rectangle of the text, which must end by 200 - 4 - 60 = 136: the
    // window less the right border and RightWidth.
    EXPECT_LE(RightEdge(text), 200 - 4 - 60);
    // Nothing of the text reaches into the clipped part of the band.
    for (int x = 200 - 4 - 60; x < 196; ++x)
        for (int y = 0; y < 20; ++y) ASSERT_EQ(img.pixel(x, y), qRgb(200, 200, 0)) << x << "," << y;
    // The characters cannot be read back from the picture, so the elided string is rebuilt from
    // the same font and the returned width.
    const QFontMetrics fm(in.CaptionFont);
    const QString shown = fm.elidedText(SkinFramePaint::CaptionText(in.Caption), Qt::ElideRight, text.width());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

// A caption given exactly the room it measures is drawn whole, exactly as in a band with
// room to spare; one pixel less and it is cut with an ellipsis.
TEST(SkinFrameGeometry, CaptionIsElidedOnlyWhenItDoesNotFit)
{
    TSkinDescription d = FrameSkin();
    d.Title.LeftWidth = 10;
    d.Title.RightWidth = 20;
    QFont font;
    // A size in pixels does not depend on the resolution of the screen or image.
    font.setPixelSize(13);
    const QStringList captions = {QStringLiteral("Preferences"), QStringLiteral("Access Reports"), QStringLiteral("Card Holders"),
                                  QStringLiteral("Send Reader Control Signal"), QStringLiteral("Select Readers"),
                                  QStringLiteral("Time Zones"), QStringLiteral("Operator Rights"), QStringLiteral("Transactions Online"),
                                  QStringLiteral("Floor Plan"), QStringLiteral("Reader Settings"), QStringLiteral("Doors"),
                                  QStringLiteral("Attendance"), QStringLiteral("Message"), QStringLiteral("Holidays"),
                                  QStringLiteral("Departments"), QStringLiteral("Access Levels"), QStringLiteral("About"),
                                  QStringLiteral("Fill Lift Controllers")};
    const auto paint = [&](const QString &caption, int bandWidth) {
        // The extra 200 columns keep even the tight image wider than fits, so the copies compared
        // below stay inside each image.
        QImage img(bandWidth + 200, 24, QImage::Format_RGB32);
        img.fill(Qt::black);
        TSkinFramePaintInput in;
        in.Skin = &d;
        in.Caption = caption;
        in.CaptionFont = font;
        QPainter p(&img);
        SkinFramePaint::PaintCaptionText(p, in, QRect(0, 0, bandWidth, 24));
        p.end();
        return img;
    };
    for (const QString &caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        QImage probe(1, 1, QImage::Format_RGB32);
        // Measured against an image, as the painting is, and rounded up so that a fraction of a
        // pixel cannot make the exact band too narrow.
        const int text = int(std::ceil(QFontMetricsF(font, &probe).horizontalAdvance(SkinFramePaint::CaptionText(caption))));
        const int fits = d.Title.LeftWidth + text + d.Title.RightWidth;
        const QImage roomy = paint(caption, fits + 150), exact = paint(caption, fits), tight = paint(caption, fits - 6);
        // This holds only while the caption starts at the same x in both bands, so the skin must
        // keep it left-aligned; centred text would move with the band width.
        EXPECT_EQ(exact.copy(0, 0, fits, 24), roomy.copy(0, 0, fits, 24));
        EXPECT_NE(tight.copy(0, 0, fits, 24), roomy.copy(0, 0, fits, 24));
    }
}

// Skins with zero-size or missing borders, margins far beyond their pictures, odd frame
// counts and tiny or empty windows: painting and shaping never fail.
TEST(SkinFrameGeometry, BadBordersNeverBreakPaintingOrShaping)
{
    // The fixed seed makes a failing round repeatable with the same build. Adding or moving a pick
    // changes all the values after it.
    std::mt19937 random(7031);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Nothing is compared in these rounds: the test passes when every call returns without a crash
    // or a hang.
    for (int round = 0; round < 200; ++round) {
        TSkinDescription d;
        for (TDataSkinBorder *b : {&d.BorderLeft, &d.BorderRight, &d.BorderTop, &d.BorderBottom}) {
            // Each side is 0 in one case out of four, so 7 of 16 borders on average keep a null
            // picture.
            const int w = pick(0, 3) == 0 ? 0 : pick(1, 40), h = pick(0, 3) == 0 ? 0 : pick(1, 40);
            if (w > 0 && h > 0) {
                b->Image = QImage(w, h, QImage::Format_RGB32);
                b->Image.fill(pick(0, 1) ? qRgb(255, 0, 255) : qRgb(10, 20, 30));
            }
            // Counts include zero and negative values, and can exceed the picture's size, as with
            // 5 frames in a picture 1 pixel wide.
            b->Frames = pick(-2, 5);
            b->SetMargins(QMargins(pick(-5, 10000), pick(-5, 10000), pick(-5, 10000), pick(-5, 10000)));
            b->Trans = pick(0, 2);
            b->Tile = pick(0, 1);
        }
        d.Title.LeftWidth = pick(-100, 1000);
        d.Title.RightWidth = pick(-100, 1000);
        d.Title.TXTBackleft = pick(-10, 500);
        d.Title.TXTBackRight = pick(-10, 500);
        d.Title.TextAlignment = pick(-1, 3);
        const int kind = pick(0, 3);
        const TSkinFrameMetrics m = FrameMetrics(d, kind);
        // Chosen without regard to the metrics, so the borders together can be larger than the
        // window.
        const QSize outer(pick(0, 300), pick(0, 200));
        (void)FrameRegion(d, outer, m, kind, pick(0, 1));
        // FrameRegion must cope with an empty size, but a QImage without area is null and QPainter
        // cannot paint on it.
        if (outer.isEmpty()) continue;
        QImage img(outer, QImage::Format_RGB32);
        TSkinFramePaintInput in;
        in.Skin = &d;
        in.Outer = outer;
        in.Metrics = m;
        in.Active = pick(0, 1);
        in.BorderKind = kind;
        in.RightToLeft = pick(0, 1);
        in.Popup = pick(0, 1);
        in.RightButtonsLeft = pick(-10, 300);
        in.Caption = QString(pick(0, 200), QLatin1Char('x'));
        QPainter p(&img);
        (void)SkinFramePaint::PaintFrame(p, in);
    }
}
