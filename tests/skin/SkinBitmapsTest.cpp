// Colour mixing, gradients with their cache, the saturation test and the in-place bitmap
// turns.
#include "skin/draw/SkinBitmaps.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr TSkinColour Black = 0x000000, White = 0xFFFFFF, Red = 0x0000FF, Blue = 0xFF0000;

QImage Pixels(int w, int h, std::initializer_list<QRgb> rgb)
{
    QImage img(w, h, QImage::Format_RGB888);
    auto it = rgb.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, *it++);
    return img;
}

QRgb BitmapAt(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

} // namespace

TEST(SkinBitmaps, BlendWeighsPercentOrPerMille)
{
    const struct {
        TSkinColour c1, c2;
        int a;
        TSkinColour expected;
    } cases[] = {
        {Black, White, 50, 0x808080},             // half of 255 rounds up to 128
        {Red, Blue, 150, 0xD90026},               // 15 % red: 38, 85 % blue: 217
        {White, Black, 0, Black},                 // all of the second
        {White, Black, 1000, White},              // all of the first, per mille
        {0x80000005, Black, 50, 0x808080},        // a system colour: the window colour, white
    };
    for (const auto &c : cases) EXPECT_EQ(Blend(c.c1, c.c2, c.a), c.expected) << c.a;
}

TEST(SkinBitmaps, SaturationLevel)
{
    EXPECT_EQ(SaturationLevel(Red), 255);
    EXPECT_EQ(SaturationLevel(0x808080), 200);
    EXPECT_EQ(SaturationLevel(0xC8C8C8), 0);
    EXPECT_EQ(SaturationLevel(0x8080FF), 127); // (255 - 128) / 255
}

TEST(SkinBitmaps, GradientRunsEndOnTheirColours)
{
    const std::vector<TSkinColour> up = GradientRun(3, Black, White);
    EXPECT_EQ(up, (std::vector<TSkinColour>{0x000000, 0x808080, 0xFFFFFF}));
    EXPECT_EQ(GradientRun(1, Black, White), std::vector<TSkinColour>{0x7F7F7F});
    const std::vector<TSkinColour> down = GradientRun(256, White, Black);
    EXPECT_EQ(down.front(), White);
    // A falling channel is rounded toward zero and stops one short.
    EXPECT_EQ(down.back(), 0x010101u);
}

TEST(SkinBitmaps, OneLineGradientIsTheMidpoint)
{
    QImage img(4, 1, QImage::Format_RGB32);
    img.fill(Qt::red);
    QPainter p(&img);
    GradientFill(p, QRect(0, 0, 4, 1), Black, White, true);
    p.end();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(BitmapAt(img, x, 0), 0x7F7F7Fu);
}

TEST(SkinBitmaps, GradientCacheReusesAndRotatesItsSlots)
{
    TGradientCache cache;
    const std::vector<TSkinColour> *first = &cache.Get(10, Black, White);
    EXPECT_EQ(&cache.Get(10, Black, White), first);
    EXPECT_EQ(cache.Used(), 1);
    for (int i = 1; i < 16; ++i) cache.Get(10 + i, Black, White);
    EXPECT_EQ(cache.Used(), 16);
    EXPECT_EQ(cache.NextSlot(), 0);
    // The seventeenth distinct run takes the oldest slot.
    cache.Get(100, Red, Blue);
    EXPECT_EQ(cache.Slot(0).size(), 100u);
    EXPECT_EQ(cache.Slot(0).front(), Red);
    EXPECT_EQ(cache.NextSlot(), 1);
    // A run whose last colour is not exactly `to` is still found again.
    const std::vector<TSkinColour> *falling = &cache.Get(3, White, 0x000001);
    EXPECT_EQ(&cache.Get(3, White, 0x000001), falling);
}

TEST(SkinBitmaps, ClippedGradientKeepsItsColours)
{
    QImage full(2, 8, QImage::Format_RGB32), clipped(2, 8, QImage::Format_RGB32);
    full.fill(Qt::red);
    clipped.fill(Qt::red);
    {
        QPainter p(&full);
        GradientFill(p, QRect(0, 0, 2, 8), Blue, White, true);
    }
    {
        QPainter p(&clipped);
        p.setClipRect(QRect(0, 4, 2, 4));
        GradientFill(p, QRect(0, 0, 2, 8), Blue, White, true);
    }
    for (int y = 0; y < 8; ++y) {
        const QRgb expected = y < 4 ? 0xFF0000u : BitmapAt(full, 0, y); // above the clip: untouched red
        EXPECT_EQ(BitmapAt(clipped, 0, y), expected) << y;
    }
    // Horizontal, and a rectangle outside the image paints nothing.
    QImage row(5, 1, QImage::Format_RGB32);
    row.fill(Qt::red);
    QPainter p(&row);
    GradientFill(p, QRect(0, 0, 5, 1), Black, 0x000040, false);
    GradientFill(p, QRect(10, 10, 5, 5), Black, White, false);
    p.end();
    EXPECT_EQ(BitmapAt(row, 0, 0), 0u);
    EXPECT_EQ(BitmapAt(row, 4, 0), 0x400000u); // red 0x40: skin colours keep red in the low byte
}

TEST(SkinBitmaps, RotationsMirrorsAndFlips)
{
    const QImage redBlue = Pixels(2, 1, {0xFF0000, 0x0000FF});
    QImage left = redBlue;
    RotateLeft(left);
    ASSERT_EQ(left.size(), QSize(1, 2));
    EXPECT_EQ(BitmapAt(left, 0, 0), 0x0000FFu); // blue on top
    EXPECT_EQ(BitmapAt(left, 0, 1), 0xFF0000u);
    QImage right = redBlue;
    RotateRight(right);
    ASSERT_EQ(right.size(), QSize(1, 2));
    EXPECT_EQ(BitmapAt(right, 0, 0), 0xFF0000u); // red on top
    EXPECT_EQ(right.format(), QImage::Format_RGB888);

    const QImage square = Pixels(3, 2, {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606});
    QImage img = square;
    MirrorBitmap(img);
    EXPECT_EQ(BitmapAt(img, 0, 0), 0x030303u);
    MirrorBitmap(img);
    EXPECT_EQ(img, square);
    FlipBitmap(img);
    EXPECT_EQ(BitmapAt(img, 0, 0), 0x040404u);
    FlipBitmap(img);
    EXPECT_EQ(img, square);
    for (int i = 0; i < 4; ++i) RotateRight(img);
    EXPECT_EQ(img, square);
}

TEST(SkinBitmaps, GrayscaleAveragesTheChannels)
{
    QImage img(1, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(30, 60, 91));
    Grayscale(img);
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    EXPECT_EQ(BitmapAt(img, 0, 0), 0x3C3C3Cu); // (30 + 60 + 91) / 3 = 60
    QImage copy;
    CopyBitmap(img, copy);
    EXPECT_EQ(copy, img);
}
