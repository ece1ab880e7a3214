// The painters' choices as tables: frames by state, glyph and caption layout, check-box
// geometry and spin-box halves.
#include "skin/painters/SkinPaintRules.h"

#include <gtest/gtest.h>

using namespace SkinPaintRules;

// Disabled (3) wins over pressed (2), which wins over hover (4). Focus alone lights a plain button
// like hover, but a tool button ignores it and stays at frame 1. The second argument of
// ToolButtonFrame, held down, overrides even the disabled frame.
TEST(SkinPaintRules, ButtonFramesFollowPressHoverFocusAndEnable)
{
    struct Case {
        bool pressed, hover, focused, enabled;
        int frame, toolFrame;
    } cases[] = {
        {false, false, false, true, 1, 1}, {true, false, false, true, 2, 2},  {false, true, false, true, 4, 4},
        {false, false, true, true, 4, 1},  {true, true, true, true, 2, 2},    {false, false, false, false, 3, 3},
        {true, true, true, false, 3, 3},   {false, true, false, false, 3, 3},
    };
    for (const Case &c : cases) {
        const TButtonState s{c.pressed, c.hover, c.focused, c.enabled};
        EXPECT_EQ(ButtonFrame(s), c.frame) << c.pressed << c.hover << c.focused << c.enabled;
        EXPECT_EQ(ToolButtonFrame(s, false), c.toolFrame) << c.pressed << c.hover << c.focused << c.enabled;
        // A tool button held down shows the pressed face, enabled or not.
        EXPECT_EQ(ToolButtonFrame(s, true), 2);
    }
}

// A flat button draws a face for pressed (2) and hot (4), and none for normal (1) or disabled (3).
// As a held-down tool button gets frame 2 even when disabled, it keeps its face when flat.
TEST(SkinPaintRules, FlatToolButtonShowsItsFaceOnlyWhenHotOrDown)
{
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_TRUE(ToolButtonShowsFace(frame, false)) << frame;
        EXPECT_EQ(ToolButtonShowsFace(frame, true), frame == 2 || frame == 4) << frame;
    }
}

// Glyph strips are ordered differently from button frames: the second glyph is the disabled one
// and the third the pressed one, so frames 2 and 3 swap. StripGlyph then replaces an index beyond
// the strip's length with 1, so a short strip still shows something.
TEST(SkinPaintRules, GlyphChoiceByFrameAndStripLength)
{
    struct Case {
        int frame, numGlyphs, glyph;
    } cases[] = {
        {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1},
        // Two glyphs: the pressed glyph (3) is missing, so the first one shows; disabled the second.
        {1, 2, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 1},
        {2, 3, 3}, {3, 3, 2}, {2, 4, 3},
        // A strip length below 1 counts as one glyph.
        {3, 0, 1}, {3, -1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StripGlyph(c.numGlyphs, GlyphIndexForFrame(c.frame)), c.glyph) << c.frame << " of " << c.numGlyphs;
}

// The search runs from the left and both bars become a single line feed. In "|||" the first two
// are taken and the third stays as text; a single bar is not a break.
TEST(SkinPaintRules, OnlyTheFirstDoubleBarBreaksTheCaption)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"A||B||C", "A\nB||C"}, {"A||B", "A\nB"}, {"||", "\n"}, {"A|B", "A|B"}, {"", ""}, {"|||", "\n|"}};
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceFirstBreak(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Names match in any case. Empty or unknown text gives Left, so a skin without a layout entry puts
// the glyph before the caption.
TEST(SkinPaintRules, LayoutTextChoosesTheGlyphSide)
{
    EXPECT_EQ(GlyphLayoutFromText(QStringLiteral("blGlyphRight")), TGlyphLayout::Right);
    EXPECT_EQ(GlyphLayoutFromText(QStringLiteral("BLGLYPHTOP")), TGlyphLayout::Top);
    EXPECT_EQ(GlyphLayoutFromText(QStringLiteral("blglyphbottom")), TGlyphLayout::Bottom);
    EXPECT_EQ(GlyphLayoutFromText(QStringLiteral("blGlyphLeft")), TGlyphLayout::Left);
    EXPECT_EQ(GlyphLayoutFromText(QString()), TGlyphLayout::Left);
    EXPECT_EQ(GlyphLayoutFromText(QStringLiteral("sideways")), TGlyphLayout::Left);
}

TEST(SkinPaintRules, GlyphAndCaptionPlacement)
{
    // Each input lists the control, glyph and caption sizes, then margin and spacing, where -1
    // means "work it out", then the side. The two optional flags are centred and tool button. The
    // margin and spacing at the end of a row are the values after that working out.
    struct Case {
        const char *name;
        TGlyphLayoutInput in;
        QPoint glyph, caption;
        int margin, spacing;
    } cases[] = {
        // Margin and spacing -1: the free width (100 - 16 - 20 = 64) in three parts of 21.
        {"thirds", {{100, 30}, {16, 16}, {20, 10}, -1, -1, TGlyphLayout::Left}, {21, 7}, {58, 10}, 21, 21},
        // A centred button works its margin out even when one is given.
        {"centred", {{100, 30}, {16, 16}, {20, 10}, 5, -1, TGlyphLayout::Left, true}, {21, 7}, {58, 10}, 21, 21},
        {"given spacing", {{100, 30}, {16, 16}, {20, 10}, -1, 4, TGlyphLayout::Left}, {30, 7}, {50, 10}, 30, 4},
        // A tool button: one pixel more margin for a given spacing, no centring test.
        {"tool spacing", {{100, 30}, {16, 16}, {20, 10}, -1, 4, TGlyphLayout::Left, false, true}, {31, 7}, {51, 10}, 31, 4},
        {"tool centred", {{100, 30}, {16, 16}, {20, 10}, 5, 4, TGlyphLayout::Left, true, true}, {5, 7}, {25, 10}, 5, 4},
        {"given margin", {{100, 30}, {16, 16}, {20, 10}, 4, -1, TGlyphLayout::Left}, {4, 7}, {50, 10}, 4, 30},
        {"right", {{100, 30}, {16, 16}, {20, 10}, 4, 2, TGlyphLayout::Right}, {80, 7}, {58, 10}, 4, 2},
        {"top", {{60, 50}, {16, 16}, {20, 10}, -1, -1, TGlyphLayout::Top}, {22, 8}, {20, 32}, 8, 8},
        {"bottom", {{60, 50}, {16, 16}, {20, 10}, 3, 2, TGlyphLayout::Bottom}, {22, 31}, {20, 19}, 3, 2},
        // No caption: spacing 0, the glyph centred.
        {"glyph only", {{40, 20}, {16, 16}, {0, 0}, -1, -1, TGlyphLayout::Left}, {12, 2}, {28, 10}, 12, 0},
    };
    // With spacing 4 given, the margin is half of what is left: (100 - 16 - 4 - 20) / 2 = 30, and
    // the caption starts at 30 + 16 + 4 = 50. With margin 4 given, the caption is centred in the
    // room beyond the glyph: (100 - 4 - 16 - 20) / 2 = 30. Right and Bottom count from the far
    // edge: 100 - 4 - 16 = 80 for the glyph, then 80 - 2 - 20 = 58 for the caption.
    for (const Case &c : cases) {
        const TGlyphPlacement p = PlaceGlyphAndCaption(c.in);
        EXPECT_EQ(p.glyph, c.glyph) << c.name;
        EXPECT_EQ(p.caption, c.caption) << c.name;
        EXPECT_EQ(p.margin, c.margin) << c.name;
        EXPECT_EQ(p.spacing, c.spacing) << c.name;
    }
    // The indexes 6 and 7 are the "right" and "top" rows, so a row added or moved above them must
    // change these numbers too.
    EXPECT_EQ(PlaceGlyphAndCaption(cases[6].in).captionAlign, Qt::AlignRight);
    EXPECT_EQ(PlaceGlyphAndCaption(cases[7].in).captionAlign, Qt::AlignHCenter);
}

// A twelve-frame strip has a group of four for each value, starting at 1, 5 and 9, with the
// disabled frame last in the group: checked gives 5 or 8. A four-frame strip has no picture for
// Partial, which borrows the disabled checked frame 4 even when enabled.
TEST(SkinPaintRules, CheckAndRadioFramesForEachLayout)
{
    using V = TCheckValue;
    struct Case {
        V value;
        bool enabled;
        int four, twelve;
    } checks[] = {
        {V::Unchecked, true, 1, 1}, {V::Checked, true, 2, 5},  {V::Unchecked, false, 3, 4},
        {V::Checked, false, 4, 8},  {V::Partial, true, 4, 9}, {V::Partial, false, 4, 12},
    };
    for (const Case &c : checks) {
        EXPECT_EQ(CheckBoxFrame(c.value, c.enabled, 4), c.four) << int(c.value) << c.enabled;
        // A count that fits no full layout, here 5, is read as a four-frame strip. Radio strips do
        // the same with 6, and need 8 for their two groups of four.
        EXPECT_EQ(CheckBoxFrame(c.value, c.enabled, 5), c.four) << int(c.value) << c.enabled;
        EXPECT_EQ(CheckBoxFrame(c.value, c.enabled, 12), c.twelve) << int(c.value) << c.enabled;
    }
    struct Radio {
        bool checked, enabled;
        int four, eight;
    } radios[] = {{false, true, 1, 1}, {true, true, 2, 5}, {false, false, 3, 4}, {true, false, 4, 8}};
    for (const Radio &r : radios) {
        EXPECT_EQ(RadioFrame(r.checked, r.enabled, 4), r.four) << r.checked << r.enabled;
        EXPECT_EQ(RadioFrame(r.checked, r.enabled, 6), r.four) << r.checked << r.enabled;
        EXPECT_EQ(RadioFrame(r.checked, r.enabled, 8), r.eight) << r.checked << r.enabled;
    }
}

// The arguments are width, height and frame count. Two frames of 13 pixels are refused although
// each is wide enough, because the smallest layout picks frames up to 4. A width of 3 over 4
// frames leaves none a whole pixel, and a count of 0 must be caught before the division.
TEST(SkinPaintRules, StripNeedsFourFramesOfAtLeastOnePixel)
{
    EXPECT_TRUE(StripUsable(52, 13, 4));
    EXPECT_TRUE(StripUsable(12, 13, 12));
    EXPECT_FALSE(StripUsable(26, 13, 2));
    EXPECT_FALSE(StripUsable(3, 13, 4));
    EXPECT_FALSE(StripUsable(52, 0, 4));
    EXPECT_FALSE(StripUsable(52, 13, 0));
}

// The two flags are right to left and radio. The box is centred vertically, (21 - 13) / 2 = 4, and
// the caption keeps 2 pixels from it, starting at 15. Mirrored, the box starts at 100 - 13 = 87
// and the caption is 85 wide; the radio's extra pixel moves the circle to 86 and costs the caption
// one.
TEST(SkinPaintRules, CheckBoxGeometryBothWays)
{
    const QRect r(0, 0, 100, 21);
    const TCheckGeometry ltr = PlaceCheckBox(r, {13, 13}, false, false);
    EXPECT_EQ(ltr.box, QRect(0, 4, 13, 13));
    EXPECT_EQ(ltr.caption, QRect(15, 0, 85, 21));
    EXPECT_EQ(ltr.captionAlign, Qt::AlignLeft);
    const TCheckGeometry rtl = PlaceCheckBox(r, {13, 13}, true, false);
    EXPECT_EQ(rtl.box, QRect(87, 4, 13, 13));
    EXPECT_EQ(rtl.caption, QRect(0, 0, 85, 21));
    EXPECT_EQ(rtl.captionAlign, Qt::AlignRight);
    // A radio circle ends one pixel inside the right edge.
    const TCheckGeometry radio = PlaceCheckBox(r, {13, 13}, true, true);
    EXPECT_EQ(radio.box, QRect(86, 4, 13, 13));
    EXPECT_EQ(radio.caption, QRect(0, 0, 84, 21));
    // A box higher than the control is centred on it all the same.
    EXPECT_EQ(PlaceCheckBox(QRect(5, 10, 50, 9), {13, 13}, false, false).box, QRect(5, 8, 13, 13));
}

// Disabled gives 3 for both halves. Otherwise only the half under the mouse changes, to 2 when
// pressed or 4 when hot, and the other stays at 1.
TEST(SkinPaintRules, SpinHalvesAndTheirFrames)
{
    using H = TSpinHalf;
    struct Case {
        H mouse;
        bool pressed, enabled;
        int up, down;
    } cases[] = {
        {H::Up, true, true, 2, 1},    {H::Down, true, true, 1, 2},   {H::Up, false, true, 4, 1},
        {H::Down, false, true, 1, 4}, {H::None, false, true, 1, 1},  {H::Up, true, false, 3, 3},
        {H::None, false, false, 3, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SpinHalfFrame(H::Up, c.mouse, c.pressed, c.enabled), c.up) << int(c.mouse) << c.pressed << c.enabled;
        EXPECT_EQ(SpinHalfFrame(H::Down, c.mouse, c.pressed, c.enabled), c.down) << int(c.mouse) << c.pressed << c.enabled;
    }
    // An odd size gives its extra pixel to the Down half: 21 splits into 10 and 11, so the halves
    // meet without a gap. The last argument sets them side by side, with Down on the right.
    EXPECT_EQ(SpinHalfRect(QRect(10, 0, 16, 21), H::Up, false), QRect(10, 0, 16, 10));
    EXPECT_EQ(SpinHalfRect(QRect(10, 0, 16, 21), H::Down, false), QRect(10, 10, 16, 11));
    EXPECT_EQ(SpinHalfRect(QRect(0, 0, 31, 10), H::Up, true), QRect(0, 0, 15, 10));
    EXPECT_EQ(SpinHalfRect(QRect(0, 0, 31, 10), H::Down, true), QRect(15, 0, 16, 10));
    EXPECT_EQ(UpDownElementFrame(2, H::Up), 2);
    // The Down half's frames follow the four of the Up half in the same strip, so its frame is
    // moved on by 4: pressed is 2 + 4 = 6.
    EXPECT_EQ(UpDownElementFrame(2, H::Down), 6);
    EXPECT_EQ(UpDownElementFrame(3, H::Down), 7);
}

// The edges are limited, not shifted by a fixed amount. In an 80 by 24 edit the last usable column
// is 76 and the rows are 3..20, so arrows starting at x 64 end up 13 wide and 18 high.
TEST(SkinPaintRules, ArrowsInsideAnEditKeepThreePixels)
{
    const QSize edit(80, 24);
    // Flush with the edit's top, bottom and right: moved 3 pixels in; the left edge stays.
    EXPECT_EQ(EmbeddedSpinRect(QRect(64, 0, 16, 24), edit), QRect(64, 3, 13, 18));
    // Already far enough inside: unchanged.
    EXPECT_EQ(EmbeddedSpinRect(QRect(60, 4, 12, 16), edit), QRect(60, 4, 12, 16));
    // Arrows partly inside the margin move only as far as needed: the right edge goes from 78 to
    // 76, the top from 1 to 3 and the bottom from 22 to 20, the same result as for the flush ones.
    EXPECT_EQ(EmbeddedSpinRect(QRect(64, 1, 15, 22), edit), QRect(64, 3, 13, 18));
    // An edit too small for the margin leaves nothing to draw, never a negative size.
    EXPECT_EQ(EmbeddedSpinRect(QRect(0, 0, 4, 4), QSize(4, 4)).size(), QSize(1, 0));
}
