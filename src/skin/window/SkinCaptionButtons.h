#pragma once
// The caption buttons of a skinned window, free of any window: which of the skin's
// caption-button elements show on a window in its present state, where each one goes,
// which frame of its strip it is drawn with, what a click on it does, and the hover,
// press and release tracking of the buttons under the mouse.

#include "skin/data/SkinRecords.h"

#include <QRect>
#include <QString>
#include <functional>
#include <vector>

// What the visibility codes ask of the window.
struct TSysButtonWindowState {
    bool Maximized = false;
    bool Minimized = false;
    bool Active = true;
    bool MaximizeBox = true;
    bool MinimizeBox = true;
    bool SystemMenu = true;
    // An MDI frame with a menu bar whose active child is maximized.
    bool MdiChildMaximized = false;
    int BorderKind = 0;       // TSkinBorderKind
    bool IsDialogBox = false; // a message box or file dialog
    // Codes 1000 to 2000 ask the window (code, action); above 0 shows the button. Unset:
    // nobody answers.
    std::function<int(int code, int action)> AskWindow;
};

// What a click on a caption button does.
enum TSysButtonCommand : int {
    sbcClose, sbcMaximize, sbcMinimize, sbcSystemMenu, sbcMdiMinimize, sbcMdiRestore, sbcMdiClose, sbcCustom
};

namespace SkinCaptionButtons {

// The MDI button band's visibility code and placement.
constexpr int MenuBarCode = 100;

// One visibility code; secondary picks the Visibility1 column.
bool VisibilityCondition(int code, bool secondary, int action, const TSysButtonWindowState &w);
// Both conditions and the action's own rule.
bool IsVisible(const TDataSkinSysButton &e, const TSysButtonWindowState &w);
// The action draws the window icon instead of a strip frame.
inline bool IsIconAction(int action) { return action == 3 || action == 11; }
TSysButtonCommand CommandOf(int action);

struct TSysButtonPlaceInput {
    int FrameWidth = 0;
    QRect CaptionTextRect;
    int TopBorder = 0, LeftBorder = 0, RightBorder = 0;
    int MenuBarHeight = 0;
    int MenuBarLeftWidth = 0; // the menu bar element's left end, 0 without the element
    bool RightToLeft = false;
};
// The button's rectangle in window coordinates; empty for an element without picture.
QRect Place(const TDataSkinSysButton &e, const TSysButtonPlaceInput &in);
// The width of one frame of the strip (0 without picture or frames).
int FrameWidth(const TDataSkinSysButton &e);

// The frame the caption band paints: 1, or 4 for an inactive window with at least 4.
int CaptionBandFrame(const TDataSkinSysButton &e, bool active);
// The frame of hover and press feedback by button state (1 normal, 2 pressed, 3 hot); a
// menu-bar button's hot state takes frame 4.
int FeedbackFrame(const TDataSkinSysButton &e, int buttonState);
// True when the strip holds the frame: a shorter strip shows the system look instead.
bool HasFrame(const TDataSkinSysButton &e, int frame);

// One entry of the skinned system menu.
enum TSystemMenuCommand : int { smRestore, smMinimize, smMaximize, smSeparator, smClose };
struct TSystemMenuEntry {
    TSystemMenuCommand Command = smSeparator;
    QString Caption;
    int ImageIndex = -1; // into the skin's menu images: 0 restore, 1 maximize, 2 minimize, 3 close
    bool Enabled = true;
    QString Shortcut;
};
// The system menu of a window in its present state: restore, minimize and maximize
// enabled by the window's state and boxes, then close.
std::vector<TSystemMenuEntry> SystemMenuEntries(const TSysButtonWindowState &w);

} // namespace SkinCaptionButtons

// The hover, press and release of the buttons (by index) under the mouse. A button that is
// not visible takes no part.
class TCaptionButtonTracker {
public:
    static constexpr int Normal = 1, Pressed = 2, Hot = 3;

    void Reset(int count);
    int Count() const { return int(states_.size()); }
    void SetVisible(int index, bool visible);
    int State(int index) const;
    int Hovered() const { return hovered_; }
    int PressedIndex() const { return pressed_; }

    // Each returns true when some button changed its state (a repaint is due).
    bool MouseMove(int index); // -1: over no button
    bool MouseDown(int index);
    // The index to click: the button released is the one pressed and still hovered; else -1.
    int MouseUp(int index);
    bool MouseLeave();

private:
    bool Leave(int index);
    std::vector<int> states_;
    std::vector<bool> visible_;
    int hovered_ = -1;
    int pressed_ = -1;
};
