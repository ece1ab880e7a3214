/*
 * Decides which caption buttons a skinned window shows, where they go and which picture frame they
 * wear, and follows the mouse over them. The functions in the namespace are worked out from the
 * button element and a snapshot of the window's state. TCaptionButtonTracker holds what lasts
 * between mouse events: a state and a visible flag per button, plus the hovered and pressed
 * indexes. Reset comes first and hides every button, so SetVisible must follow before the mouse
 * has an effect. The tracker's state then feeds FeedbackFrame.
 */
#include "skin/window/SkinCaptionButtons.h"

#include "skin/window/SkinFrameGeometry.h"

#include <algorithm>

namespace SkinCaptionButtons {

// Tests one of an element's two visibility codes. The secondary test is looser: codes 6 and 8 do
// not need the system menu, and 1000 to 2000 pass without asking the window.
bool VisibilityCondition(int code, bool secondary, int action, const TSysButtonWindowState &w)
{
    switch (code) {
    case -1: return false;
    case 0: return true;
    case 1: return w.Maximized;
    case 2: return !w.Maximized;
    case 3: return w.Active;
    case 4: return !w.Active;
    case 5: return false;
    case 6: return secondary ? w.MaximizeBox : w.MaximizeBox && w.SystemMenu;
    case 7: return !w.MaximizeBox;
    case 8: return secondary ? w.MinimizeBox : w.MinimizeBox && w.SystemMenu;
    case 9: return !w.MinimizeBox;
    case MenuBarCode: return w.MdiChildMaximized;
    case 200: return w.BorderKind == bkDialog && !w.IsDialogBox;
    default: break;
    }
    if (code >= 201 && code <= 999) return true;
    if (code >= 1000 && code <= 2000) {
        if (secondary) return true;
        // Without a callback the button stays hidden; with one, only an answer above 0 shows it.
        return w.AskWindow && w.AskWindow(code, action) > 0;
    }
    return false;
}

bool IsVisible(const TDataSkinSysButton &e, const TSysButtonWindowState &w)
{
    // Both codes must pass, and the action can still veto: with both codes 0, a button of action 1
    // is hidden on a window without a maximize box.
    if (!VisibilityCondition(e.Visibility, false, e.Action, w) || !VisibilityCondition(e.Visibility1, true, e.Action, w))
        return false;
    switch (e.Action) {
    case 0: return w.SystemMenu;
    case 1: return w.MaximizeBox;
    case 2: return w.MinimizeBox;
    case 3:
    case 11:
    case 12: return w.BorderKind != bkDialog;
    default: return true;
    }
}

TSysButtonCommand CommandOf(int action)
{
    switch (action) {
    case 0: return sbcClose;
    case 1:
    case 22: return sbcMaximize;
    case 2:
    case 23: return sbcMinimize;
    case 3:
    case 11:
    case 12: return sbcSystemMenu;
    case 7:
    case 60: return sbcMdiMinimize;
    case 8:
    case 61: return sbcMdiRestore;
    case 9:
    case 62: return sbcMdiClose;
    default: return sbcCustom;
    }
}

int FrameWidth(const TDataSkinSysButton &e)
{
    // Guards the division by the frame count. The division rounds down, so a 100 pixel strip of 3
    // frames gives 33 and its last column belongs to no frame.
    if (e.Image.isNull() || e.Frames <= 0) return 0;
    return e.Image.width() / e.Frames;
}

// Gives the button's rectangle in the frame's coordinates, null when there is no picture to size
// it by. An unlisted Align puts it at the top left corner.
QRect Place(const TDataSkinSysButton &e, const TSysButtonPlaceInput &in)
{
    const int w = FrameWidth(e), h = e.Image.height();
    if (w <= 0 || h <= 0) return QRect();
    QPoint at(0, 0);
    switch (e.Align) {
    case 0: at = QPoint(e.Xcoord, e.Ycoord); break;
    // Xcoord counts from the right edge to the button's left side, so its width is not taken off:
    // 300 wide with Xcoord 40 starts at 260.
    case 1: at = QPoint(in.FrameWidth - e.Xcoord, e.Ycoord); break;
    case 2:
    // Here the width is taken off, so Xcoord is the gap before the text: text at 100, width 20 and
    // Xcoord 5 start the button at 75.
    case 8: at = QPoint(in.CaptionTextRect.left() - w - e.Xcoord, e.Ycoord); break;
    case 3:
    case 9: at = QPoint(e.Xcoord + SkinFrameGeometry::RightEdge(in.CaptionTextRect), e.Ycoord); break;
    case MenuBarCode: {
        // Centred in the menu bar, ignoring Ycoord: top border 30, bar height 20 and button height
        // 16 give 32.
        const int y = in.TopBorder + (in.MenuBarHeight - h) / 2;
        const int x = in.RightToLeft ? e.Xcoord + in.LeftBorder + in.MenuBarLeftWidth
                                     : in.FrameWidth - e.Xcoord - in.RightBorder - in.MenuBarLeftWidth;
        at = QPoint(x, y);
        break;
    }
    default: break;
    }
    return QRect(at, QSize(w, h));
}

// Frames count from 1. A strip narrower in pixels than its frame count has none, as its frame
// width rounds down to 0.
bool HasFrame(const TDataSkinSysButton &e, int frame) { return frame >= 1 && frame <= e.Frames && FrameWidth(e) > 0; }

int CaptionBandFrame(const TDataSkinSysButton &e, bool active) { return !active && e.Frames >= 4 ? 4 : 1; }

int FeedbackFrame(const TDataSkinSysButton &e, int buttonState)
{
    // Must come before the range test, which would otherwise return the plain hot state for a menu
    // bar button. The result is not held to e.Frames; HasFrame tells whether the strip has it.
    if (buttonState == TCaptionButtonTracker::Hot && e.Visibility == MenuBarCode) return 4;
    if (buttonState < TCaptionButtonTracker::Normal || buttonState > TCaptionButtonTracker::Hot) return 1;
    return buttonState;
}

std::vector<TSystemMenuEntry> SystemMenuEntries(const TSysButtonWindowState &w)
{
    // Restore is offered when the window is either maximized or minimized.
    const bool normal = !w.Maximized && !w.Minimized;
    std::vector<TSystemMenuEntry> entries;
    entries.push_back({smRestore, QStringLiteral("Restore"), 0, !normal, {}});
    entries.push_back({smMinimize, QStringLiteral("Minimize"), 2, !w.Minimized && w.MinimizeBox, {}});
    entries.push_back({smMaximize, QStringLiteral("Maximize"), 1, !w.Maximized && w.MaximizeBox, {}});
    entries.push_back({smSeparator, QStringLiteral("-"), -1, true, {}});
    entries.push_back({smClose, QStringLiteral("Close"), 3, w.SystemMenu, QStringLiteral("Alt+F4")});
    return entries;
}

} // namespace SkinCaptionButtons

// Sizes both lists alike, a negative count as 0, and forgets any hover or press, whose indexes
// belonged to the old buttons.
void TCaptionButtonTracker::Reset(int count)
{
    states_.assign(size_t(std::max(count, 0)), 0);
    visible_.assign(size_t(std::max(count, 0)), false);
    hovered_ = pressed_ = -1;
}

void TCaptionButtonTracker::SetVisible(int index, bool visible)
{
    if (index < 0 || index >= Count()) return;
    visible_[size_t(index)] = visible;
    // A hidden button must not stay hovered or pressed, or a later release could still refer to
    // it.
    if (!visible) {
        if (hovered_ == index) hovered_ = -1;
        if (pressed_ == index) pressed_ = -1;
    }
}

int TCaptionButtonTracker::State(int index) const
{
    return index >= 0 && index < Count() ? states_[size_t(index)] : 0;
}

// Leaves pressed_ alone on purpose of MouseMove, which needs it to show the button pressed again
// when the mouse returns.
bool TCaptionButtonTracker::Leave(int index)
{
    if (index < 0 || index >= Count() || !visible_[size_t(index)]) return false;
    if (hovered_ == index) hovered_ = -1;
    states_[size_t(index)] = Normal;
    return true;
}

bool TCaptionButtonTracker::MouseMove(int index)
{
    if (index >= 0 && index == hovered_) return false;
    bool changed = false;
    if (hovered_ >= 0) changed = Leave(hovered_);
    // Off the pressed button, the press is given up: a release elsewhere clicks nothing.
    if (index < 0 || index >= Count()) {
        pressed_ = -1;
        return changed;
    }
    if (!visible_[size_t(index)]) return changed;
    hovered_ = index;
    // Press button 0, slide to 1 and back: 0 shows Pressed again and its release clicks. Had the
    // mouse gone off all buttons between, 0 would only turn Hot.
    states_[size_t(index)] = index == pressed_ ? Pressed : Hot;
    return true;
}

bool TCaptionButtonTracker::MouseDown(int index)
{
    bool changed = false;
    // The old button goes back to Normal first, as only one is hovered at a time.
    if (hovered_ >= 0 && hovered_ != index) changed = Leave(hovered_);
    if (index < 0 || index >= Count() || !visible_[size_t(index)]) {
        pressed_ = -1;
        return changed;
    }
    hovered_ = pressed_ = index;
    states_[size_t(index)] = Pressed;
    return true;
}

int TCaptionButtonTracker::MouseUp(int index)
{
    // The press is taken and cleared before the checks, so a release ends it wherever it lands.
    const int pressed = pressed_;
    pressed_ = -1;
    if (index < 0 || index >= Count() || !visible_[size_t(index)]) return -1;
    if (index != hovered_) return -1;
    states_[size_t(index)] = Hot;
    // The button under the mouse turns Hot either way, but counts as clicked only if the press
    // began on it.
    return index == pressed ? index : -1;
}

bool TCaptionButtonTracker::MouseLeave()
{
    // Cleared here because Leave does not do it; otherwise a press would survive the mouse leaving
    // and coming back.
    pressed_ = -1;
    return hovered_ >= 0 && Leave(hovered_);
}
