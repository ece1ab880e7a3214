// Cutting and drawing skin element pictures: frames, nine and three parts, the colour key
// and regions made from it.
#include "skin/draw/SkinElements.h"

#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace {

constexpr QRgb Magenta = 0xFF00FF;

QRgb ElementAt(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// A strip of frames whose every column has its own colour: x gives red, the frame green.
QImage ColumnStrip(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x, y, 7));
    return img;
}

QImage Canvas(int w, int h, QRgb fill = 0x123456)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

} // namespace

TEST(SkinElements, FramesAreCutSideBySideOrStacked)
{
    EXPECT_EQ(SkinFrameRect(QSize(30, 8), 2, 3, false), QRect(10, 0, 10, 8)); // columns 10 to 19
    EXPECT_EQ(SkinFrameRect(QSize(8, 30), 3, 3, true), QRect(0, 20, 8, 10));
    EXPECT_EQ(SkinFrameRect(QSize(31, 8), 1, 3, false).width(), 10);
    // A frame count of 0 would divide by zero: it counts as one frame.
    EXPECT_EQ(SkinFrameRect(QSize(30, 8), 1, 0, false), QRect(0, 0, 30, 8));
}

TEST(SkinElements, NinePartKeepsCornersAndDropsMarginsThatDoNotFit)
{
    const QImage strip = ColumnStrip(60, 20); // three frames of 20 x 20
    // Margins 4 all round into 40 x 30: corners copied 1:1 from frame 2 (columns 20 to 39).
    const QImage nine = MakeNinePartBitmap(QRect(5, 5, 40, 30), strip, QMargins(4, 4, 4, 4), 2, 3, false, false);
    ASSERT_EQ(nine.size(), QSize(40, 30));
    EXPECT_EQ(ElementAt(nine, 0, 0), qRgb(20, 0, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(nine, 39, 29), qRgb(39, 19, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(nine, 36, 0), qRgb(36, 0, 7) & 0xFFFFFF);
    // The middle takes only the frame's middle columns.
    for (int x = 4; x < 36; ++x) {
        const int red = qRed(nine.pixel(x, 15));
        EXPECT_GE(red, 24);
        EXPECT_LE(red, 35);
    }

    // 10 wide with left and right margins of 8: no fixed ends, the whole frame width is
    // stretched to 10 pixels.
    const QImage narrow = MakeNinePartBitmap(QRect(0, 0, 10, 20), strip, QMargins(8, 0, 8, 0), 1, 3, false, false);
    ASSERT_EQ(narrow.size(), QSize(10, 20));
    EXPECT_LE(qRed(narrow.pixel(0, 10)), 1);
    EXPECT_GE(qRed(narrow.pixel(9, 10)), 18);
    for (int x = 1; x < 10; ++x) EXPECT_GT(qRed(narrow.pixel(x, 10)), qRed(narrow.pixel(x - 1, 10)));

    // An inverted rectangle draws nothing.
    EXPECT_TRUE(MakeNinePartBitmap(QRect(QPoint(10, 10), QPoint(5, 5)), strip, {}, 1, 3, false, false).isNull());
    QImage canvas = Canvas(20, 20);
    const QImage before = canvas;
    QPainter p(&canvas);
    DrawSkinImage(p, QRect(10, 10, -4, 5), strip, {}, 1, 3, false, false, false);
    DrawThreePartStrip(p, QRect(10, 10, 5, -1), strip, {}, 1, 3, false, false);
    DrawFrame(p, QRect(10, 10, -1, -1), strip, 1, 3, false);
    p.end();
    EXPECT_EQ(canvas, before);
}

TEST(SkinElements, TiledMiddleRepeatsTheFrameMiddle)
{
    const QImage strip = ColumnStrip(10, 10);
    const QImage tiled = MakeNinePartBitmap(QRect(0, 0, 30, 10), strip, QMargins(2, 0, 2, 0), 1, 1, true, false);
    // Middle columns 2..7 repeat every six pixels; the right end is the frame's own.
    EXPECT_EQ(qRed(tiled.pixel(2, 5)), 2);
    EXPECT_EQ(qRed(tiled.pixel(8, 5)), 2);
    EXPECT_EQ(qRed(tiled.pixel(14, 5)), 2);
    EXPECT_EQ(qRed(tiled.pixel(28, 5)), 8);
    EXPECT_EQ(qRed(tiled.pixel(29, 5)), 9);
    // A middle of no width tiles nothing and does not loop.
    const QImage empty = MakeNinePartBitmap(QRect(0, 0, 30, 10), strip, QMargins(5, 0, 5, 0), 1, 1, true, false);
    EXPECT_EQ(qRed(empty.pixel(29, 5)), 9);
}

TEST(SkinElements, StretchingNeverMixesTheKeyColour)
{
    QImage pic(6, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pic.setPixel(x, y, (x + y) % 2 ? Magenta : 0x00FF00);
    QImage canvas = Canvas(37, 23);
    QPainter p(&canvas);
    DrawSkinImage(p, QRect(0, 0, 37, 23), pic, QMargins(1, 1, 1, 1), 1, 1, false, false, false);
    p.end();
    QSet<QRgb> colours;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) colours.insert(ElementAt(canvas, x, y));
    EXPECT_EQ(colours, (QSet<QRgb>{Magenta, 0x00FF00}));

    // Drawn transparent, the key colour leaves the target as it was.
    QImage target = Canvas(37, 23);
    QPainter q(&target);
    DrawSkinImage(q, QRect(0, 0, 37, 23), pic, QMargins(1, 1, 1, 1), 1, 1, true, false, false);
    q.end();
    colours.clear();
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) colours.insert(ElementAt(target, x, y));
    EXPECT_EQ(colours, (QSet<QRgb>{0x123456, 0x00FF00}));
}

TEST(SkinElements, OuterPartsOnlyLeaveTheMiddle)
{
    const QImage strip = ColumnStrip(10, 10);
    QImage canvas = Canvas(30, 30);
    QPainter p(&canvas);
    StretchNinePart(p, QRect(5, 5, 20, 20), strip, QMargins(3, 3, 3, 3), 1, 1, false);
    p.end();
    EXPECT_EQ(ElementAt(canvas, 5, 5), qRgb(0, 0, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(canvas, 15, 15), 0x123456u);
    EXPECT_EQ(ElementAt(canvas, 24, 24), qRgb(9, 9, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(canvas, 4, 4), 0x123456u);
}

TEST(SkinElements, ThreePartStripAndCentredThreeParts)
{
    const QImage strip = ColumnStrip(10, 4);
    QImage canvas = Canvas(40, 12);
    QPainter p(&canvas);
    DrawThreePartStrip(p, QRect(0, 0, 23, 8), strip, QMargins(2, 0, 2, 0), 1, 1, false, false);
    p.end();
    // Left end, then the six middle columns again and again, then the right end.
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 2, 8, 9};
    for (int x = 0; x < 23; ++x) EXPECT_EQ(qRed(canvas.pixel(x, 7)), expected[x]) << x;

    QImage horz = Canvas(30, 11);
    QPainter h(&horz);
    DrawThreePartHorz(h, QRect(0, 0, 30, 11), strip, QMargins(2, 0, 2, 0), 1, 1, false);
    h.end();
    // The frame's own 4 rows, moved down by (11 - 4) / 2 = 3.
    EXPECT_EQ(ElementAt(horz, 0, 2), 0x123456u);
    EXPECT_EQ(ElementAt(horz, 0, 3), qRgb(0, 0, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(horz, 29, 6), qRgb(9, 3, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(horz, 0, 7), 0x123456u);

    QImage vert = Canvas(11, 30);
    QPainter v(&vert);
    DrawThreePartVert(v, QRect(0, 0, 11, 30), ColumnStrip(4, 10), QMargins(0, 2, 0, 2), 1, 1, false);
    v.end();
    EXPECT_EQ(ElementAt(vert, 3, 0), qRgb(0, 0, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(vert, 6, 29), qRgb(3, 9, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(vert, 2, 15), 0x123456u);
    // A target narrower than the ends draws the ends and no middle of negative size.
    QImage small = Canvas(3, 4);
    QPainter s(&small);
    DrawThreePartHorz(s, QRect(0, 0, 3, 4), strip, QMargins(2, 0, 2, 0), 1, 1, false);
}

TEST(SkinElements, FramesStretchedOrCentred)
{
    const QImage strip = ColumnStrip(48, 16); // three frames of 16 x 16
    QImage canvas = Canvas(21, 21);
    QPainter p(&canvas);
    DrawFrameCentred(p, QRect(0, 0, 21, 21), strip, 2, 3, false);
    p.end();
    EXPECT_EQ(ElementAt(canvas, 1, 2), 0x123456u);
    EXPECT_EQ(ElementAt(canvas, 2, 2), qRgb(16, 0, 7) & 0xFFFFFF); // starts 2 pixels in
    EXPECT_EQ(ElementAt(canvas, 17, 17), qRgb(31, 15, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(canvas, 18, 18), 0x123456u);

    QImage big = Canvas(32, 32);
    QPainter q(&big);
    DrawFrame(q, QRect(0, 0, 32, 32), strip, 3, 3, false);
    q.end();
    EXPECT_EQ(ElementAt(big, 0, 0), qRgb(32, 0, 7) & 0xFFFFFF);
    EXPECT_EQ(ElementAt(big, 31, 31), qRgb(47, 15, 7) & 0xFFFFFF);
}

TEST(SkinElements, TransparentDrawingLeavesKeyPixels)
{
    QImage bmp(3, 1, QImage::Format_RGB32);
    bmp.setPixel(0, 0, 0x00FF00);
    bmp.setPixel(1, 0, Magenta);
    bmp.setPixel(2, 0, 0xFE00FF);
    QImage canvas = Canvas(4, 2);
    QPainter p(&canvas);
    DrawTransparent(p, QRect(1, 1, 3, 1), bmp, SkinKeyColour);
    p.end();
    EXPECT_EQ(ElementAt(canvas, 1, 1), 0x00FF00u);
    EXPECT_EQ(ElementAt(canvas, 2, 1), 0x123456u);
    EXPECT_EQ(ElementAt(canvas, 3, 1), 0xFE00FFu);
    EXPECT_EQ(ElementAt(canvas, 1, 0), 0x123456u);
}

TEST(SkinElements, TilesRunPastTheDestination)
{
    QImage canvas = Canvas(10, 10);
    QPainter p(&canvas);
    TileBitmap(p, QRect(0, 0, 5, 5), ColumnStrip(3, 3), QRect(0, 0, 3, 3));
    TileBitmap(p, QRect(0, 0, 10, 10), ColumnStrip(3, 3), QRect(0, 0, 0, 3)); // no width: nothing
    p.end();
    EXPECT_EQ(ElementAt(canvas, 5, 5), qRgb(2, 2, 7) & 0xFFFFFF); // the second tile is not cut at 5
    EXPECT_EQ(ElementAt(canvas, 6, 6), 0x123456u);
}

TEST(SkinElements, RegionFromTheColourKey)
{
    QImage bmp(4, 1, QImage::Format_RGB32);
    bmp.fill(0x000000);
    bmp.setPixel(1, 0, Magenta);
    bmp.setPixel(2, 0, Magenta);
    const QRegion region = RegionFromColorKey(bmp, 10, 20, SkinKeyColour, 0, 0, 0);
    ASSERT_EQ(region.rectCount(), 2);
    const QList<QRect> rects(region.begin(), region.end());
    EXPECT_EQ(rects[0], QRect(10, 20, 1, 1));
    EXPECT_EQ(rects[1], QRect(13, 20, 1, 1));

    // Tolerance counts upward from the key: green 1 is key with tolerance 1; red 254 never.
    const struct {
        QRgb pixel;
        int tolerance;
        bool key;
    } cases[] = {{0xFF01FF, 1, true}, {0xFF01FF, 0, false}, {0xFE00FF, 1, false}, {Magenta, 0, true}};
    for (const auto &c : cases) {
        QImage one(1, 1, QImage::Format_RGB32);
        one.setPixel(0, 0, c.pixel);
        EXPECT_EQ(RegionFromColorKey(one, 0, 0, SkinKeyColour, c.tolerance, c.tolerance, c.tolerance).isEmpty(), c.key)
            << std::hex << c.pixel;
    }
    // All key: an empty region.
    QImage all(5, 5, QImage::Format_RGB32);
    all.fill(Magenta);
    EXPECT_TRUE(RegionFromColorKey(all, 0, 0, SkinKeyColour, 0, 0, 0).isEmpty());
}
