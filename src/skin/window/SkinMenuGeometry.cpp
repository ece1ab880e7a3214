/*
 * Computes where the parts of skinned menu bars and popup menus go, and which text colour an item
 * takes, from sizes and skin records alone. For an item, ImageBox comes first and its result is
 * handed to TextRect, with the same rightToLeft value for both.
 */
#include "skin/window/SkinMenuGeometry.h"

#include <algorithm>

namespace SkinMenuGeometry {

namespace {
constexpr int ImageSide = 16;
constexpr int TextGap = 3;
} // namespace

int MenuBarStart(const TDataSkinObject *bar, int barWidth, bool rightToLeft)
{
    if (!bar || bar->Image.isNull()) return PlainBarStart;
    const int x = rightToLeft ? bar->RightWidth + 8 : bar->LeftWidth + 4;
    // A LeftWidth of 12 starts the buttons at 16; a start beyond the bar's width falls back to
    // NarrowBarStart.
    return x > barWidth ? NarrowBarStart : x;
}

int MenuBarButtonWidth(int captionWidth) { return captionWidth > 0 ? captionWidth + BarButtonPadding : std::max(captionWidth, 0); }

QSize MenuItemSize(TSkinMenuItemKind kind, const QSize &base, int textWidth, bool hasText, bool hasImages,
                   const TDataSkinObject *menuItem)
{
    const int leftWidth = menuItem && !menuItem->Image.isNull() ? std::max(menuItem->LeftWidth, 0) : 0;
    switch (kind) {
    case mkMainMenu: return QSize(base.width() + leftWidth + (hasImages ? 10 : 35), base.height());
    case mkPopupMenu: return QSize(base.width() + leftWidth + (hasImages ? 12 : 35), base.height());
    case mkTextOnly: break;
    }
    // The base width is ignored here. Text 80 wide with a left part of 4 and a base height of 18
    // gives 110 by 22; an item without text is 8 high.
    return QSize(std::max(textWidth, 0) + 26 + leftWidth, hasText ? base.height() + 4 : 8);
}

QRect ImageBox(const QRect &item, int leftWidth, int imageWidth, bool checked, bool rightToLeft)
{
    int side = imageWidth > 0 ? imageWidth : ImageSide;
    // A checked item's box is at least ImageSide wide, even when its images are smaller.
    if (checked) side = std::max(side, ImageSide);
    leftWidth = std::max(leftWidth, 0);
    const int x = rightToLeft ? item.x() + item.width() - 1 - leftWidth - side : item.x() + 1 + leftWidth;
    return QRect(x, item.y() + 1, side, side);
}

QRect TextRect(const QRect &item, const QRect &box, bool rightToLeft)
{
    if (rightToLeft) {
        const int left = item.x() + 1, right = box.x() - TextGap;
        return QRect(left, item.y(), std::max(right - left, 0), item.height());
    }
    // For an item at 0, 200 wide, with a box at 5 of side 16, the text runs from 24 to 199.
    // Mirrored, it runs from 1 to 176, the same width.
    const int left = box.x() + box.width() + TextGap, right = item.x() + item.width() - 1;
    return QRect(left, item.y(), std::max(right - left, 0), item.height());
}

QRect SeparatorSource(const QSize &frameSize, int itemHeight)
{
    const int h = std::min(std::max(itemHeight, 0), frameSize.height());
    // Takes the bottom rows of the frame: height 30 and an item of 8 start at row 22. A frame no
    // taller than the item is used whole.
    const int y = frameSize.height() > itemHeight ? frameSize.height() - itemHeight : 0;
    return QRect(0, y, frameSize.width(), h);
}

bool HasPopupFrame(const TSkinDescription &skin) { return skin.MenuBackground && !skin.MenuBackground->Image.isNull(); }

QRegion FrameRing(const QRect &rect, int width)
{
    const QRect inner = rect.adjusted(width, width, -width, -width);
    // When the ring's width uses up the rectangle, no inner part is left and the whole rectangle
    // is the ring.
    return inner.isValid() ? QRegion(rect) - QRegion(inner) : QRegion(rect);
}

TSkinColour ItemTextColour(const TSkinDescription &skin, bool selected, bool enabled)
{
    // Disabled wins over selected. If the skin's shadow colour equals its menu text, the system's
    // shadow colour is used, since disabled items would otherwise look like enabled ones.
    if (!enabled) return skin.ColourButtonShadow == skin.ColourMenuText ? SkinSysButtonShadow : skin.ColourButtonShadow;
    return selected ? skin.ColourHilightText : skin.ColourMenuText;
}

} // namespace SkinMenuGeometry
