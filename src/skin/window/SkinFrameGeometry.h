#pragma once
// The geometry of a skinned window frame, free of any window: the border widths a skin
// gives, which state frame a border shows, where the caption text goes, what a mouse point
// on the frame means, the outer size that keeps the client area, and the window's shape
// cut from the border pictures. Rectangles are right- and bottom-exclusive where noted by
// the helper Edges.

#include "skin/data/SkinRecords.h"

#include <QMargins>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

// The kinds of frame a window has.
enum TSkinBorderKind : int { bkSizeable = 0, bkFixed = 1, bkNoCaption = 2, bkDialog = 3 };

struct TSkinFrameMetrics {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int MenuBar = 0; // the skinned menu-bar band under the top border, 0 without one
    // The frame around the client area, the menu-bar band counted with the top.
    QMargins Margins() const { return QMargins(Left, Top + MenuBar, Right, Bottom); }
    bool operator==(const TSkinFrameMetrics &) const = default;
};

namespace SkinFrameGeometry {

// A border wider (or a caption higher) than this is taken for a broken skin: the window
// keeps its system frame.
constexpr int MaxBorderMetric = 256;

inline QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
inline int RightEdge(const QRect &r) { return r.x() + r.width(); }
inline int BottomEdge(const QRect &r) { return r.y() + r.height(); }

// The width of a side border's state frame (frames side by side) or the height of a top or
// bottom border's (frames stacked); 0 without a picture.
int BorderMetric(const TDataSkinObject &border, bool stacked);
// The four border metrics; all 0 for a window without a caption.
TSkinFrameMetrics FrameMetrics(const TSkinDescription &skin, int borderKind);
// Empty when the metrics can be used, else why not (for the log).
QString UnusableMetricsReason(const TSkinFrameMetrics &m);

// Frame 1 while the window is active or the picture has a single frame, else frame 2.
int BorderFrameIndex(bool active, int frames);

// The caption text of a frame band.
struct TCaptionTextInput {
    QRect Band;             // the top border's band between the side borders
    QSize TextSize;         // the measured caption text (prefix, text and suffix)
    const TDataSkinTitle *Title = nullptr;
    bool RightToLeft = false;
    bool Popup = false;     // a window without a parent frame of its own (a popup)
    int RightButtonsLeft = 0; // left edge of the right-aligned caption buttons, 0 without
    int BorderKind = bkSizeable;
};
struct TCaptionTextPlace {
    QRect TextRect; // where the caption text lies, its background ends included
    QRect DrawRect; // where the text itself is drawn (elided to fit)
    bool AlignRight = false;
};
TCaptionTextPlace PlaceCaptionText(const TCaptionTextInput &in);

// What a point of the window (window coordinates) means: the client area, the caption (a
// move), the menu band, a resize edge or corner (sizeable frames only), or a border that
// does nothing.
enum TSkinHit : int { shNowhere, shClient, shCaption, shMenu, shLeft, shRight, shTop, shBottom, shTopLeft, shTopRight, shBottomLeft, shBottomRight };
TSkinHit HitTest(const QPoint &pos, const QSize &outer, const TSkinFrameMetrics &m, int borderKind);

// The outer size a skinned window takes so that its client area keeps its size.
struct TFitInput {
    QSize Client;             // the client area (with the window's own menu bar)
    TSkinFrameMetrics Metrics;
    bool Maximized = false;
    bool DialogBox = false;
    bool Reskin = false;
    int CaptionWidth = 0;     // the width of the caption text in the caption font
    const TDataSkinTitle *Title = nullptr;
};
struct TFitResult {
    bool Resize = false;  // false: a maximized window keeps its size, only its frame changes
    QSize Outer;
    int ChildShift = 0;   // a dialog grown for its caption moves its controls right by this
};
TFitResult FitFrameToClient(const TFitInput &in);

// The window's shape: the whole rectangle when no border is transparent, else the client
// rectangle and each border's part, cut by the key colour where the border is transparent.
// Empty for a window without area.
QRegion FrameRegion(const TSkinDescription &skin, const QSize &outer, const TSkinFrameMetrics &m, int borderKind, bool active);
// True when some border has its transparent flag set (a shaped window).
bool HasTransparentBorder(const TSkinDescription &skin);

} // namespace SkinFrameGeometry
