// The bar and box painters' choices as tables: panel frames and places, text alignment,
// the grip's corner, progress fill and chunks, track-bar pictures and the group box ring.
#include "skin/painters/SkinBarRules.h"

#include <gtest/gtest.h>
#include <limits>

using namespace SkinBarRules;

// Matching ignores case, outer blanks and a missing "pb" prefix. Empty or unknown text falls back
// to Lowered, so a skin with a mistyped bevel still gets a usable frame.
TEST(SkinBarRules, PanelBevelComesFromItsNameAndDefaultsToLowered)
{
    struct Case {
        const char *text;
        TPanelBevel bevel;
    } cases[] = {
        {"pbRaised", TPanelBevel::Raised}, {"RAISED", TPanelBevel::Raised}, {"pbNone", TPanelBevel::None},
        {" none ", TPanelBevel::None},     {"pbLowered", TPanelBevel::Lowered}, {"", TPanelBevel::Lowered},
        {"sideways", TPanelBevel::Lowered},
    };
    for (const Case &c : cases) EXPECT_EQ(PanelBevelFromText(QString::fromLatin1(c.text)), c.bevel) << c.text;
    // The bevels are the frames of the three-panel picture.
    EXPECT_EQ(int(TPanelBevel::Lowered), 1);
    EXPECT_EQ(int(TPanelBevel::Raised), 2);
    EXPECT_EQ(int(TPanelBevel::None), 3);
}

TEST(SkinBarRules, ThreePanelsCloseTheirGapsAndTheLastReachesTheRightEdge)
{
    const QRect bar(0, 0, 400, 22);
    const QList<QRect> widgets = {QRect(4, 3, 50, 16), QRect(64, 3, 80, 16), QRect(154, 3, 30, 16)};
    // Each widget grows by 2 pixels on the left, 4 on the right and 1 above and below: x 4..53
    // becomes 2..57. The ten free pixels before the second widget shrink to four, 58..61.
    const QList<QRect> rects = StatusPanelRects(widgets, bar);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRect(QPoint(2, 2), QPoint(57, 19)));
    EXPECT_EQ(rects[1], QRect(QPoint(62, 2), QPoint(147, 19)));
    // Far narrower than the bar, the last panel still runs to its edge.
    EXPECT_EQ(rects[2], QRect(QPoint(152, 2), QPoint(399, 19)));
    // A widget overhanging the bar is kept inside it.
    const QList<QRect> over = StatusPanelRects({QRect(-5, -4, 20, 40)}, bar);
    // The grown rectangle would start at (-7, -5) and end at y 36, so it is cut to the bar. A lone
    // widget is also the last one, hence the right edge at 399.
    EXPECT_EQ(over[0], QRect(QPoint(0, 0), QPoint(399, 21)));
    EXPECT_TRUE(StatusPanelRects({}, bar).isEmpty());
    // Right to left the panels run from the right edge and the last one reaches the left.
    const QList<QRect> rtl = StatusPanelRects({QRect(346, 3, 50, 16), QRect(216, 3, 30, 16)}, bar, true);
    // The list runs in reading order, so the rightmost widget comes first. The margins swap sides
    // as well: x 346..395 grows 4 to the left and 2 to the right, giving 342..397.
    ASSERT_EQ(rtl.size(), 2);
    EXPECT_EQ(rtl[0], QRect(QPoint(342, 2), QPoint(397, 19)));
    EXPECT_EQ(rtl[1], QRect(QPoint(0, 2), QPoint(247, 19)));
}

// The result keeps only the horizontal part. A side is already swapped for right to left, so it
// carries AlignAbsolute; without that flag Qt would mirror it a second time when drawing. Centred
// text has no side and goes without.
TEST(SkinBarRules, TextAlignmentChangesSidesRightToLeft)
{
    struct Case {
        Qt::Alignment in;
        bool rtl;
        Qt::Alignment out;
    } cases[] = {
        {Qt::AlignLeft, false, Qt::AlignAbsolute | Qt::AlignLeft},
        {Qt::AlignLeft, true, Qt::AlignAbsolute | Qt::AlignRight},
        {Qt::AlignRight, false, Qt::AlignAbsolute | Qt::AlignRight},
        {Qt::AlignRight, true, Qt::AlignAbsolute | Qt::AlignLeft},
        {Qt::AlignHCenter, true, Qt::AlignHCenter},
        {Qt::AlignHCenter | Qt::AlignVCenter, false, Qt::AlignHCenter},
        {Qt::AlignLeft | Qt::AlignBottom, true, Qt::AlignAbsolute | Qt::AlignRight},
    };
    for (const Case &c : cases) EXPECT_EQ(StatusTextAlignment(c.in, c.rtl), c.out) << int(c.in) << c.rtl;
}

// The text keeps 2 pixels from each end of the bar and uses its full height. A widget in the way
// leaves four pixels free: one at x 250 ends the text at 245, and right to left one ending at 49
// starts it at 54.
TEST(SkinBarRules, SimpleTextStopsShortOfTheWidgetsBesideIt)
{
    const QRect bar(0, 0, 300, 20);
    EXPECT_EQ(SimpleTextRect(bar, {}, false), QRect(2, 0, 296, 20));
    EXPECT_EQ(SimpleTextRect(bar, {QRect(250, 2, 40, 16)}, false), QRect(QPoint(2, 0), QPoint(245, 19)));
    EXPECT_EQ(SimpleTextRect(bar, {QRect(10, 2, 40, 16)}, true), QRect(QPoint(54, 0), QPoint(297, 19)));
}

TEST(SkinBarRules, GripSitsOnePixelInsideTheBottomRightCorner)
{
    // QRect::right() is the last pixel inside, 199 for this bar, so a grip ending at 198 leaves
    // one column free. Its top left corner is then (187, 7).
    const QRect grip = SizeGripRect(QRect(0, 0, 200, 20), QSize(12, 12));
    EXPECT_EQ(grip.right(), 198);
    EXPECT_EQ(grip.bottom(), 18);
    EXPECT_EQ(grip.size(), QSize(12, 12));
}

// The fill is length * (pos - min) / (max - min), rounded down, with pos held inside the range. An
// empty or reversed range and a length of zero or less give 0. In the last row the range is
// 4294967294, too wide for an int, so the sum needs 64 bits; one step short of the maximum gives
// 999 of 1000.
TEST(SkinBarRules, ProgressFillsThePartOfTheRangeAboveItsLowLimit)
{
    constexpr qint64 big = std::numeric_limits<int>::max();
    struct Case {
        int length;
        qint64 min, max, pos;
        int filled;
    } cases[] = {
        {200, 50, 100, 75, 100}, // half of the range, not three quarters of the maximum
        {200, 0, 100, 75, 150},   {200, 0, 100, 100, 200}, {200, 0, 100, 150, 200}, {200, 0, 100, 0, 0},
        {200, 50, 100, 50, 0},    {200, 50, 100, 20, 0},   {200, 100, 100, 100, 0}, {200, 100, 50, 75, 0},
        {200, -100, 100, 0, 100}, {0, 0, 100, 50, 0},      {-5, 0, 100, 50, 0},     {1000, -big, big, big - 1, 999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgressFill(c.length, c.min, c.max, c.pos), c.filled) << c.length << ' ' << c.min << ' ' << c.max << ' ' << c.pos;
}

TEST(SkinBarRules, ChunksAreOneMoreThanFitAndCentredAcross)
{
    // Six chunks of 8 fit whole into 50, and one more covers the rest, reaching 56. The start 3
    // becomes the x of the strip and isn't taken off the length; y is (20 - 6) / 2 = 7.
    const TChunkStrip s = ChunkStrip(50, QSize(8, 6), 3, 20);
    EXPECT_EQ(s.copies, 7);
    EXPECT_EQ(s.at, QPoint(3, 7));
    // Even an exact fit, 48 / 8 = 6, gets the extra copy. A zero length or a chunk without width
    // gives no copies, which also keeps the division from failing.
    EXPECT_EQ(ChunkStrip(48, QSize(8, 6), 0, 20).copies, 7);
    EXPECT_EQ(ChunkStrip(0, QSize(8, 6), 0, 20).copies, 0);
    EXPECT_EQ(ChunkStrip(50, QSize(0, 6), 0, 20).copies, 0);
}

// A horizontal bar doesn't borrow the vertical picture, while a vertical one prefers its own and
// falls back to the horizontal. The channel's fallback is turned, the thumb's is used as it is.
// With nothing suitable the channel is left out, but the thumb still gets an outline.
TEST(SkinBarRules, TrackPicturesByOrientationAndWhatTheSkinHas)
{
    struct Case {
        bool vertical, track, trackVert;
        TChannelPicture channel;
    } channels[] = {
        {false, true, true, TChannelPicture::Horizontal}, {false, false, true, TChannelPicture::None},
        {true, true, true, TChannelPicture::Vertical},    {true, false, true, TChannelPicture::Vertical},
        {true, true, false, TChannelPicture::HorizontalTurned}, {true, false, false, TChannelPicture::None},
        {false, false, false, TChannelPicture::None},
    };
    for (const Case &c : channels)
        EXPECT_EQ(ChannelPicture(c.vertical, c.track, c.trackVert), c.channel) << c.vertical << c.track << c.trackVert;
    struct Thumb {
        bool vertical, horz, vert;
        TThumbPicture thumb;
    } thumbs[] = {
        {false, true, true, TThumbPicture::Horizontal}, {true, true, true, TThumbPicture::Vertical},
        {true, true, false, TThumbPicture::Horizontal}, {false, false, true, TThumbPicture::Outline},
        {true, false, false, TThumbPicture::Outline},
    };
    for (const Thumb &t : thumbs) EXPECT_EQ(ThumbPicture(t.vertical, t.horz, t.vert), t.thumb) << t.vertical << t.horz << t.vert;
}

TEST(SkinBarRules, ChannelLiesAlongTheGrooveCentredAcross)
{
    // The picture takes the groove's full length and its own thickness, centred across: y is 20 +
    // (10 - 4) / 2 = 23. The same sum goes negative for a thick picture, 10 + (4 - 8) / 2 = 8.
    EXPECT_EQ(ChannelRect(QRect(10, 20, 100, 10), 4, false), QRect(10, 23, 100, 4));
    EXPECT_EQ(ChannelRect(QRect(10, 20, 10, 100), 6, true), QRect(12, 20, 6, 100));
    // A picture thicker than the groove overhangs it evenly.
    EXPECT_EQ(ChannelRect(QRect(0, 10, 50, 4), 8, false), QRect(0, 8, 50, 8));
    EXPECT_TRUE(ChannelRect(QRect(0, 0, 50, 4), 0, false).isEmpty());
}

TEST(SkinBarRules, GroupBoxRingStartsHalfAZeroDownAndCaptionEightIn)
{
    const TGroupBoxGeometry g = GroupBoxLayout(QRect(0, 0, 120, 80), 14);
    EXPECT_EQ(g.top, 6);
    // The ring's outline covers x 1..118 and y 6..78: one pixel in left, two right and bottom.
    EXPECT_EQ(g.ring.left(), 1);
    // Left plus width is checked instead of right(), because QPainter::drawRect with a one-pixel
    // pen draws its far edge there, one pixel beyond right().
    EXPECT_EQ(g.ring.left() + g.ring.width(), 118);
    EXPECT_EQ(g.ring.top(), 6);
    EXPECT_EQ(g.ring.top() + g.ring.height(), 78);
    EXPECT_EQ(g.caption, QPoint(8, 0));
    // The top is half the height, rounded down, less one: 14 gives 6, and 1 gives -1. The result
    // isn't held at zero, so a tiny height puts the ring above the box.
    EXPECT_EQ(GroupBoxLayout(QRect(0, 0, 120, 80), 1).top, -1);
}
