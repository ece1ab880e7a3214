/*
 * Turns a skin's border pictures and title record into numbers and rectangles for the window
 * frame. FrameMetrics measures the pictures through BorderMetric and leaves the menu band at 0 for
 * the caller to fill in. The same metrics then feed HitTest, FitFrameToClient and FrameRegion, so
 * all three must be given equal values or the shape, the size and the mouse areas drift apart.
 * Nothing is remembered between calls.
 */
#include "skin/window/SkinFrameGeometry.h"

#include "skin/draw/SkinElements.h"

#include <algorithm>

namespace SkinFrameGeometry {

int BorderMetric(const TDataSkinObject &border, bool stacked)
{
    if (border.Image.isNull()) return 0;
    // A frame count of 0 or less counts as one frame. The division drops a remainder: a picture 61
    // high with 2 frames gives a border of 30.
    const int frames = std::max(1, int(border.Frames));
    return (stacked ? border.Image.height() : border.Image.width()) / frames;
}

TSkinFrameMetrics FrameMetrics(const TSkinDescription &skin, int borderKind)
{
    TSkinFrameMetrics m;
    if (borderKind == bkNoCaption) return m;
    m.Top = BorderMetric(skin.BorderTop, true);
    m.Bottom = BorderMetric(skin.BorderBottom, true);
    m.Left = BorderMetric(skin.BorderLeft, false);
    m.Right = BorderMetric(skin.BorderRight, false);
    return m;
}

QString UnusableMetricsReason(const TSkinFrameMetrics &m)
{
    const struct {
        int value;
        const char *name;
    } sides[] = {{m.Left, "left"}, {m.Top, "top"}, {m.Right, "right"}, {m.Bottom, "bottom"}};
    // The sides are tested in the order listed and only the first bad one is reported; a border of
    // exactly MaxBorderMetric still passes.
    for (const auto &s : sides)
        if (s.value < 0 || s.value > MaxBorderMetric)
            return QStringLiteral("the %1 border is %2 pixels (at most %3)").arg(QLatin1String(s.name)).arg(s.value).arg(MaxBorderMetric);
    return {};
}

int BorderFrameIndex(bool active, int frames) { return (active || frames <= 1) ? 1 : 2; }

TCaptionTextPlace PlaceCaptionText(const TCaptionTextInput &in)
{
    static const TDataSkinTitle noTitle;
    const TDataSkinTitle &title = in.Title ? *in.Title : noTitle;
    const QRect &R = in.Band;
    const int shift = title.LeftWidth, shiftVert = title.TopHeight, rightClip = title.RightWidth;
    // The measured text, widened by the ends of its background picture.
    int tw = in.TextSize.width() + title.TXTBackleft + title.TXTBackRight;
    const int th = in.TextSize.height();
    // With a band 300 wide, a RightWidth of 60 and text 100 wide this is 140, so the text ends
    // where the right part of the title begins. It turns negative when the text is wider than that
    // room.
    const int alignRightOffset = R.width() - rightClip - tw;
    int dx = 0;
    switch (title.TextAlignment) {
    case 0: dx = shift; break;
    case 1: dx = (R.width() - tw) / 2; break;
    case 2: dx = alignRightOffset; break;
    default: dx = 0; break;
    }
    // Right-to-left text overrides whatever alignment the skin chose.
    if (in.RightToLeft) dx = alignRightOffset;
    const int dy = (R.height() - th) / 2 + shiftVert / 2;
    int left = R.x() + dx, top = R.y() + dy;
    int right = left + tw;
    const int bottom = top + th;
    if (in.Popup) {
        // A popup's text stops 5 pixels short of its right-hand buttons, and without such buttons
        // it is not cut here. Other windows are cut at the title's right part instead.
        if (in.RightButtonsLeft > 5 && in.RightButtonsLeft - 5 < right) right = in.RightButtonsLeft - 5;
    } else {
        right = std::min(right, RightEdge(R) - rightClip);
    }
    // A dialog has no icon at the left: its text starts further left.
    if (in.BorderKind == bkDialog && title.TextAlignment == 0) left -= 16;
    TCaptionTextPlace place;
    place.TextRect = Edges(left, top, std::max(left, right), bottom);
    // The picture's ends are taken off again. The lower bound keeps the width from going negative,
    // and at width 0 PaintCaptionText draws no text.
    place.DrawRect = Edges(left + title.TXTBackleft, top, std::max(left + title.TXTBackleft, right - title.TXTBackRight), bottom);
    place.AlignRight = in.RightToLeft;
    return place;
}

TSkinHit HitTest(const QPoint &pos, const QSize &outer, const TSkinFrameMetrics &m, int borderKind)
{
    const int W = outer.width(), H = outer.height(), x = pos.x(), y = pos.y();
    if (x < 0 || y < 0 || x >= W || y >= H) return shNowhere;
    const bool inLeft = x < m.Left, inRight = x >= W - m.Right, inBottom = y >= H - m.Bottom;
    const bool inTop = y < m.Top, inMenu = !inTop && y < m.Top + m.MenuBar;
    // Corners are tested before edges because a corner point also lies on an edge. The bottom
    // corners reach past the side borders by the bottom border's height: with Left 4 and Bottom 6,
    // x up to 9 on the bottom border still gives shBottomLeft.
    if (borderKind == bkSizeable) {
        // The system's sizing edge along the top is the caption's first pixels.
        const bool topEdge = y <= 3;
        if (topEdge && inLeft) return shTopLeft;
        if (topEdge && inRight) return shTopRight;
        if (inBottom && (inLeft || x < m.Left + m.Bottom)) return shBottomLeft;
        if (inBottom && (inRight || x >= W - m.Right - m.Bottom)) return shBottomRight;
        if (topEdge) return shTop;
        if (inLeft && !inTop) return shLeft;
        if (inRight && !inTop) return shRight;
        if (inBottom) return shBottom;
    }
    // Below the sizing edge, the side borders' stretch beside the caption counts as caption too,
    // so it moves the window.
    if (inTop) return shCaption;
    if (inMenu && !inLeft && !inRight) return shMenu;
    if (inLeft || inRight || inBottom) return shNowhere;
    return shClient;
}

TFitResult FitFrameToClient(const TFitInput &in)
{
    TFitResult r;
    if (in.Maximized) return r;
    r.Resize = true;
    const TSkinFrameMetrics &m = in.Metrics;
    int width = in.Client.width() + m.Left + m.Right;
    const int height = in.Client.height() + m.Top + m.Bottom + m.MenuBar;
    // A dialog skinned for the first time is widened until its caption fits. With 208 pixels of
    // frame and client and 240 needed, the width becomes 240 and the controls shift by 16. A
    // reskin skips this, so they are not shifted again.
    if (in.DialogBox && !in.Reskin && in.Title) {
        const int needed = in.Title->LeftWidth + in.CaptionWidth + in.Title->RightWidth;
        if (width < needed) {
            r.ChildShift = (needed - width) / 2;
            width = needed;
        }
    }
    r.Outer = QSize(width, height);
    return r;
}

bool HasTransparentBorder(const TSkinDescription &skin)
{
    return skin.BorderLeft.Trans || skin.BorderRight.Trans || skin.BorderTop.Trans || skin.BorderBottom.Trans;
}

namespace {

// One border rendered at its place, cut by the key colour.
QRegion KeyedBorderPart(const TDataSkinObject &border, const QRect &at, bool stacked, bool active)
{
    // Rendered with the same frame and margins as SkinFramePaint::PaintBorder uses; if the two
    // differed, the window would be cut along other pixels than those painted. The active state
    // picks the frame, so the shape can change with activation.
    const QImage img = MakeNinePartBitmap(QRect(QPoint(0, 0), at.size()), border.Image, border.Margins(),
                                          BorderFrameIndex(active, border.Frames), std::max(1, int(border.Frames)),
                                          border.Tile != 1, stacked);
    // A border that could not be rendered keeps its full rectangle, so the window has no hole
    // there.
    if (img.isNull()) return QRegion(at);
    return RegionFromColorKey(img, at.x(), at.y(), SkinKeyColour, 1, 1, 1);
}

} // namespace

QRegion FrameRegion(const TSkinDescription &skin, const QSize &outer, const TSkinFrameMetrics &m, int borderKind, bool active)
{
    const int W = outer.width(), H = outer.height();
    if (W <= 0 || H <= 0) return {};
    if (!HasTransparentBorder(skin)) return QRegion(0, 0, W, H);
    QRegion region(Edges(m.Left, m.Top, W - m.Right, H - m.Bottom));
    if (borderKind == bkNoCaption) return region;
    // The side borders run the full height and the top and bottom ones fit between them, as
    // PaintFrame places them, so no two parts overlap.
    const QRect left = Edges(0, 0, m.Left, H), right = Edges(W - m.Right, 0, W, H);
    const QRect bottom = Edges(m.Left, H - m.Bottom, W - m.Right, H), top = Edges(m.Left, 0, W - m.Right, m.Top);
    // The order is left, right, bottom, top, which is not the numbering PaintBorder uses.
    const bool hasImage[] = {!skin.BorderLeft.Image.isNull(), !skin.BorderRight.Image.isNull(),
                             !skin.BorderBottom.Image.isNull(), !skin.BorderTop.Image.isNull()};
    // A border is cut only when its flag is 1 and it has a picture and room; otherwise its plain
    // rectangle is added.
    region += (skin.BorderLeft.Trans == 1 && H > 1 && hasImage[0] && m.Left > 0) ? KeyedBorderPart(skin.BorderLeft, left, false, active) : QRegion(left);
    region += (skin.BorderRight.Trans == 1 && H > 1 && hasImage[1] && m.Right > 0) ? KeyedBorderPart(skin.BorderRight, right, false, active) : QRegion(right);
    region += (skin.BorderBottom.Trans == 1 && m.Bottom >= 2 && hasImage[2] && bottom.width() > 0)
                  ? KeyedBorderPart(skin.BorderBottom, bottom, true, active)
                  : QRegion(bottom);
    region += (skin.BorderTop.Trans == 1 && m.Top > 1 && top.width() > 0 && hasImage[3]) ? KeyedBorderPart(skin.BorderTop, top, true, active)
                                                                                           : QRegion(top);
    return region;
}

} // namespace SkinFrameGeometry
