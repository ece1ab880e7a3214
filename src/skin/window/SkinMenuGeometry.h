#pragma once
// The measures of skinned menus, free of any widget: where the menu bar's first button
// starts and how wide each one is, how much a skinned menu item adds to its measured size,
// the image box, text and separator parts of an item, the popup's skinned outer ring, and
// the colours an item is written in.

#include "skin/data/SkinRecords.h"

#include <QRect>
#include <QRegion>
#include <QSize>

// Who measures a menu item: a popup of the menu bar, any other popup, or a menu the
// window system owns whose items are measured by their text alone.
enum TSkinMenuItemKind : int { mkMainMenu, mkPopupMenu, mkTextOnly };

namespace SkinMenuGeometry {

// The popup's border drawn from the skin.
constexpr int PopupBorder = 3;
// A menu-bar button is this much wider than its caption.
constexpr int BarButtonPadding = 10;
// The x of the first menu-bar button without a menu bar element.
constexpr int PlainBarStart = 6;
// The x taken when the element's end would leave no room on the bar.
constexpr int NarrowBarStart = 12;

// The distance from the bar's leading edge (the right edge for a right-to-left menu) to
// its first button.
int MenuBarStart(const TDataSkinObject *bar, int barWidth, bool rightToLeft);
int MenuBarButtonWidth(int captionWidth);
// Frame 1 of the bar element for an active window, 2 for an inactive one.
inline int MenuBarFrame(bool active) { return active ? 1 : 2; }

// A menu item's size from the size the plain measuring gave (base) and its text width.
// hasText: the item has a caption (text-only items without one are 8 high).
QSize MenuItemSize(TSkinMenuItemKind kind, const QSize &base, int textWidth, bool hasText, bool hasImages,
                   const TDataSkinObject *menuItem);

// The square image box of an item: side 16 or the image width, at least 16 when checked.
QRect ImageBox(const QRect &item, int leftWidth, int imageWidth, bool checked, bool rightToLeft);
// Where the caption goes beside the box.
QRect TextRect(const QRect &item, const QRect &box, bool rightToLeft);
// The part of a separator frame (frameSize) an item of itemHeight copies: its bottom.
QRect SeparatorSource(const QSize &frameSize, int itemHeight);

// True when the skin draws the popup's outer ring.
bool HasPopupFrame(const TSkinDescription &skin);
// The ring of the given width inside rect.
QRegion FrameRing(const QRect &rect, int width = PopupBorder);

// An item's text colour (skin colour values).
TSkinColour ItemTextColour(const TSkinDescription &skin, bool selected, bool enabled);

} // namespace SkinMenuGeometry
