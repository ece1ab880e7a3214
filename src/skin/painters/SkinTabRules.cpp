/*
 * Plain lookups and arithmetic for the tab and header painters; no state is kept, so the hot
 * section travels in and out as an argument. A tab's picture takes two turns: StripTurn on the
 * strip before it is drawn at LyingSize, then RowTurn on the finished tab. Changing one without
 * the other leaves side tabs facing wrongly.
 */
#include "skin/painters/SkinTabRules.h"

#include <algorithm>

namespace SkinTabRules {

// The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its bounds
// cross. Wanted 2 of 1 frame gives 1, and so does 0 frames.
int ClampStripFrame(int wanted, int frames) { return std::clamp(wanted, 1, std::max(frames, 1)); }

int TabFrame(bool current, int frames) { return ClampStripFrame(current ? TabFrameCurrent : TabFrameNormal, frames); }

int HeaderFrame(bool hot, int frames) { return ClampStripFrame(hot ? HeaderFrameHot : HeaderFrameNormal, frames); }

bool ShowsCloseBoxes(int tag, TTabSide side) { return tag == CloseBoxTag && side == TTabSide::Top; }

QRect CloseBoxRect(const QRect &tab)
{
    // The tab's right edge is the first column past it.
    const int right = tab.left() + tab.width();
    // A tab at left 0 and 60 wide gets columns 52 to 57, leaving two free at its edge.
    return QRect(right - 8, tab.top() + 2, 6, 6);
}

int CloseBoxAt(const QList<QRect> &tabs, const QPoint &point)
{
    for (int i = 0; i < tabs.size(); ++i)
        if (!tabs[i].isNull() && CloseBoxRect(tabs[i]).contains(point)) return i;
    return -1;
}

TPaneSource PaneSource(int tabsStyle)
{
    switch (tabsStyle) {
    case 0: return TPaneSource::TabsBorder;
    case 1: return TPaneSource::TabPane;
    default: return TPaneSource::None;
    }
}

QMargins PaneMargins(int tabsStyle, const QMargins &tabPane) { return tabsStyle == 1 ? tabPane : QMargins(4, 5, 4, 4); }

TTabTurn PaneTurn(TTabSide side)
{
    switch (side) {
    case TTabSide::Bottom: return TTabTurn::UpsideDown;
    case TTabSide::Left: return TTabTurn::Anticlockwise;
    case TTabSide::Right: return TTabTurn::Clockwise;
    case TTabSide::Top: break;
    }
    return TTabTurn::None;
}

TTabTurn StripTurn(TTabSide side, bool tabSet)
{
    return tabSet || side == TTabSide::Bottom ? TTabTurn::UpsideDown : TTabTurn::None;
}

TTabTurn RowTurn(TTabSide side)
{
    switch (side) {
    case TTabSide::Left: return TTabTurn::Anticlockwise;
    case TTabSide::Right: return TTabTurn::Clockwise;
    default: return TTabTurn::None;
    }
}

QSize LyingSize(const QSize &tab, TTabSide side)
{
    return side == TTabSide::Left || side == TTabSide::Right ? tab.transposed() : tab;
}

bool TabSetTabFits(int start, int length, int rowLength, bool scrollerVisible)
{
    constexpr int ScrollerRoom = 12;
    if (start < 0 || length <= 0) return false;
    // In a row of 200, a tab from 150 of length 40 ends at 190 and fits; with the scroller it
    // needs 202 and does not.
    return start + length + (scrollerVisible ? ScrollerRoom : 0) <= rowLength;
}

QRect SectionHotZone(const QRect &section) { return section.adjusted(3, 3, -3, -3); }

// Returning the old index keeps the highlight steady between sections. With sections at 0 to 49
// and 50 to 99 and the first hot, x 51 changes nothing and x 53 moves to the second.
int TrackHotSection(const QList<QRect> &sections, const QPoint &point, int hot)
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sections[i].isNull() || i == hot) continue;
        if (SectionHotZone(sections[i]).contains(point)) return i;
    }
    return hot;
}

} // namespace SkinTabRules
