// The measures of skinned menus: the menu bar's start and button widths, the sizes skinned
// items take, the image box, text and separator parts and the popup's ring.
#include "skin/window/SkinMenuGeometry.h"

#include <gtest/gtest.h>

using namespace SkinMenuGeometry;

namespace {

std::unique_ptr<TDataSkinObject> Element(int left, int right, QSize image = QSize(60, 40))
{
    auto e = std::make_unique<TDataSkinObject>();
    e->LeftWidth = left;
    e->RightWidth = right;
    e->Image = QImage(image, QImage::Format_RGB32);
    e->Frames = 2;
    return e;
}

} // namespace

TEST(SkinMenuGeometry, MenuBarStart)
{
    const auto bar = Element(7, 5);
    EXPECT_EQ(MenuBarStart(nullptr, 400, false), 6);
    EXPECT_EQ(MenuBarStart(bar.get(), 400, false), 11);
    EXPECT_EQ(MenuBarStart(bar.get(), 400, true), 13);
    // Ends wider than the bar leave it at 12.
    EXPECT_EQ(MenuBarStart(Element(500, 5).get(), 400, false), 12);
    auto pictureless = Element(7, 5);
    pictureless->Image = QImage();
    EXPECT_EQ(MenuBarStart(pictureless.get(), 400, false), 6);
}

TEST(SkinMenuGeometry, MenuBarButtonWidth)
{
    EXPECT_EQ(MenuBarButtonWidth(30), 40);
    EXPECT_EQ(MenuBarButtonWidth(0), 0);
    EXPECT_EQ(MenuBarButtonWidth(-4), 0);
    EXPECT_EQ(MenuBarFrame(true), 1);
    EXPECT_EQ(MenuBarFrame(false), 2);
}

TEST(SkinMenuGeometry, ItemSizes)
{
    const auto item = Element(3, 3, QSize(200, 18));
    const QSize base(100, 22);
    struct Row {
        TSkinMenuItemKind kind;
        bool withElement, images, hasText;
        QSize size;
    } rows[] = {
        {mkMainMenu, true, true, true, {113, 22}},  {mkMainMenu, true, false, true, {138, 22}},
        {mkMainMenu, false, true, true, {110, 22}}, {mkPopupMenu, true, true, true, {115, 22}},
        {mkPopupMenu, true, false, true, {138, 22}}, {mkPopupMenu, false, false, true, {135, 22}},
        // Measured by the text alone: text + 26 (+ the element's left end), 4 higher.
        {mkTextOnly, true, false, true, {40 + 26 + 3, 26}}, {mkTextOnly, false, true, true, {66, 26}},
        {mkTextOnly, false, false, false, {66, 8}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MenuItemSize(r.kind, base, 40, r.hasText, r.images, r.withElement ? item.get() : nullptr), r.size)
            << int(r.kind) << r.withElement << r.images << r.hasText;
}

TEST(SkinMenuGeometry, ImageBoxAndText)
{
    const QRect item(0, 10, 150, 22);
    EXPECT_EQ(ImageBox(item, 3, 0, false, false), QRect(4, 11, 16, 16));
    EXPECT_EQ(ImageBox(item, 0, 12, false, false), QRect(1, 11, 12, 12));
    EXPECT_EQ(ImageBox(item, 0, 12, true, false), QRect(1, 11, 16, 16)); // checked: at least 16
    EXPECT_EQ(ImageBox(item, 0, 20, true, false), QRect(1, 11, 20, 20));
    // Right to left the box ends one pixel (and the element's end) before the right edge.
    EXPECT_EQ(ImageBox(item, 3, 0, false, true), QRect(150 - 1 - 3 - 16, 11, 16, 16));
    const QRect box = ImageBox(item, 3, 0, false, false);
    EXPECT_EQ(TextRect(item, box, false), QRect(23, 10, 149 - 23, 22));
    const QRect rbox = ImageBox(item, 3, 0, false, true);
    EXPECT_EQ(TextRect(item, rbox, true), QRect(1, 10, rbox.x() - 3 - 1, 22));
}

TEST(SkinMenuGeometry, SeparatorTakesTheFramesBottom)
{
    EXPECT_EQ(SeparatorSource(QSize(40, 18), 9), QRect(0, 9, 40, 9));
    EXPECT_EQ(SeparatorSource(QSize(40, 18), 18), QRect(0, 0, 40, 18));
    EXPECT_EQ(SeparatorSource(QSize(40, 18), 30), QRect(0, 0, 40, 18));
}

TEST(SkinMenuGeometry, PopupRing)
{
    const QRegion ring = FrameRing(QRect(0, 0, 100, 60));
    EXPECT_TRUE(ring.contains(QPoint(0, 0)));
    EXPECT_TRUE(ring.contains(QPoint(2, 30)));
    EXPECT_TRUE(ring.contains(QPoint(97, 57)));
    EXPECT_FALSE(ring.contains(QPoint(3, 3)));
    EXPECT_FALSE(ring.contains(QPoint(96, 56)));
    EXPECT_EQ(FrameRing(QRect(0, 0, 5, 5)), QRegion(QRect(0, 0, 5, 5)));
    TSkinDescription d;
    EXPECT_FALSE(HasPopupFrame(d));
    d.MenuBackground = Element(2, 2);
    EXPECT_TRUE(HasPopupFrame(d));
}

TEST(SkinMenuGeometry, ItemTextColours)
{
    TSkinDescription d;
    d.ColourMenuText = 0x000000;
    d.ColourHilightText = 0xFFFFFF;
    d.ColourButtonShadow = 0x808080;
    EXPECT_EQ(ItemTextColour(d, false, true), 0x000000u);
    EXPECT_EQ(ItemTextColour(d, true, true), 0xFFFFFFu);
    EXPECT_EQ(ItemTextColour(d, true, false), 0x808080u);
    // A shadow colour equal to the text colour would hide the disabled look: the system's.
    d.ColourButtonShadow = 0x000000;
    EXPECT_EQ(ItemTextColour(d, false, false), 0x80000010u);
}
