#pragma once
// The choices of the tab and header painters, kept apart from any window so that they can
// be checked as tables: which frame of the Tabs and Headerbar strips a tab or a section
// shows, how the pictures are turned for the side the tabs sit on, where the close boxes
// of a closable page control go and which one a click hits, which tabs of a tab set fit,
// and which header section the mouse makes hot. Frames count from 1.

#include "skin/painters/SkinPaintRules.h"

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace SkinTabRules {

// The side of a page control or tab set its tabs sit on.
enum class TTabSide { Top, Bottom, Left, Right };

// Tabs strip: frame 1 a tab, frame 2 the current tab. Headerbar strip: frame 1 a section,
// frame 2 the section under the mouse.
constexpr int TabFrameNormal = 1, TabFrameCurrent = 2;
constexpr int HeaderFrameNormal = 1, HeaderFrameHot = 2;

// A page control with this Tag and its tabs on top shows a close box on every tab.
constexpr int CloseBoxTag = 7777;
// What a skinned window may answer a close box with: a method of this signature that
// returns true when the window dealt with the request itself. A window without it, or
// answering false, has the page closed.
constexpr const char *TabCloseAnswerSignature = "tabCloseRequested(QTabWidget*,int)";

using SkinPaintRules::StripFramesUsable;
// The frame drawn for a wanted one: a strip with fewer frames shows its last.
int ClampStripFrame(int wanted, int frames);
int TabFrame(bool current, int frames);
int HeaderFrame(bool hot, int frames);

bool ShowsCloseBoxes(int tag, TTabSide side);
// The 6 by 6 box in a tab's top right corner: 8 pixels in from the right edge, 2 down.
QRect CloseBoxRect(const QRect &tab);
// The tab whose close box holds the point, -1 for none.
int CloseBoxAt(const QList<QRect> &tabs, const QPoint &point);

// Where the page border comes from: Tabs.Style 0 the Tabs element's second picture, 1 the
// TabPane element; any other style draws none.
enum class TPaneSource { None, TabsBorder, TabPane };
TPaneSource PaneSource(int tabsStyle);
// The unstretched parts of the page border: the TabPane element's margins for style 1,
// else 4, 5, 4, 4.
QMargins PaneMargins(int tabsStyle, const QMargins &tabPane);

enum class TTabTurn { None, UpsideDown, Anticlockwise, Clockwise };
// The page border: upside down for bottom tabs, a quarter anticlockwise for left tabs,
// clockwise for right tabs.
TTabTurn PaneTurn(TTabSide side);
// The tab strip: upside down for bottom tabs and always for a tab set (its tabs hang below
// a line); left and right tabs are drawn lying down from the strip as it is.
TTabTurn StripTurn(TTabSide side, bool tabSet);
// A tab drawn lying down is stood up: left tabs a quarter anticlockwise, right clockwise.
TTabTurn RowTurn(TTabSide side);
// The size a tab is drawn at before it is stood up.
QSize LyingSize(const QSize &tab, TTabSide side);

// A tab set's tab along its row (start and length): drawn only when it lies whole within the
// row and leaves 12 pixels more at the end while the scroller shows (the room the scroller
// takes beyond the tab's own 9 pixels of padding).
bool TabSetTabFits(int start, int length, int rowLength, bool scrollerVisible);

// The part of a section whose pointing makes it hot: 3 pixels in from every side.
QRect SectionHotZone(const QRect &section);
// The hot section after the mouse moved to point: the first section (by index) whose hot
// zone holds the point and is not already hot; otherwise it stays what it was. Null
// rectangles stand for hidden sections.
int TrackHotSection(const QList<QRect> &sections, const QPoint &point, int hot);

} // namespace SkinTabRules
