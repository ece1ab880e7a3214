#pragma once
// The choices of the bar, panel and group box painters, kept apart from any window so that
// they can be checked as tables: which frame a status panel shows and where each panel and
// the size grip go, how much of a progress bar is filled and how its chunks are laid out,
// which channel and thumb picture a track bar gets and where a group box draws its ring
// and caption. Frames count from 1.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

namespace SkinBarRules {

// The status-bar edge picture holds three panels side by side: lowered, raised and flat.
enum class TPanelBevel { Lowered = 1, Raised = 2, None = 3 };
constexpr int StatusEdgeFrames = 3;
// The size grip is frame 5 of the extra images.
constexpr int SizeGripFrame = 5;

// "pbRaised", "raised", "pbNone", "none" (any case); anything else is lowered.
TPanelBevel PanelBevelFromText(const QString &text);

// A panel's rectangle on the bar from the widget it holds: two pixels around it, widened by
// two more towards the next panel so that the gaps close; the last one reaches the bar's far
// edge (the left one on a right-to-left bar, where the panels run from the right). Panels
// are given in their order along the bar.
QList<QRect> StatusPanelRects(const QList<QRect> &widgets, const QRect &bar, bool rightToLeft = false);

// The text of the simple panel: the bar shrunk by two pixels left and right, and short of
// the widgets that stay on the bar beside the message.
QRect SimpleTextRect(const QRect &bar, const QList<QRect> &widgets, bool rightToLeft);

// The horizontal alignment a panel's text is drawn with: left and right change places on a
// right-to-left bar. The answer is absolute (never turned again by the layout direction).
Qt::Alignment StatusTextAlignment(Qt::Alignment alignment, bool rightToLeft);

// The grip picture at its own size, its bottom-right corner one pixel inside the bar's.
QRect SizeGripRect(const QRect &bar, const QSize &grip);

// The filled length of a progress bar: the part of the range from its low limit up to the
// position; nothing for an empty or inverted range or a position at or below the low limit.
int ProgressFill(int length, qint64 minimum, qint64 maximum, qint64 position);

// The chunks of a chunked progress bar, side by side from the strip's start: one more copy
// than fit whole into the filled length; the strip sits leftMargin in and is centred
// across a bar of the given height.
struct TChunkStrip {
    int copies = 0;
    QPoint at;
};
TChunkStrip ChunkStrip(int filled, const QSize &chunk, int leftMargin, int barHeight);

// The channel of a track bar.
enum class TChannelPicture { None, Horizontal, Vertical, HorizontalTurned };
// A vertical bar takes its own picture, else the horizontal one turned a quarter; a
// horizontal bar the horizontal one; without a picture the channel is not drawn.
TChannelPicture ChannelPicture(bool vertical, bool hasTrack, bool hasTrackVert);
// The channel picture lies along the groove and is centred on it across, at the picture's
// own thickness.
QRect ChannelRect(const QRect &groove, int thickness, bool vertical);

enum class TThumbPicture { Outline, Horizontal, Vertical };
// A vertical bar with a vertical thumb picture takes it, else the horizontal one; without
// any picture the thumb is an outlined rectangle.
TThumbPicture ThumbPicture(bool vertical, bool hasHorz, bool hasVert);
// The thumb shows frame 2 of a five-frame strip.
constexpr int TrackThumbFrame = 2, TrackThumbFrames = 5;

struct TGroupBoxGeometry {
    int top = 0;
    // The rounded ring, as a QPainter outline (its right and bottom lines on the last pixel).
    QRect ring;
    QPoint caption;
};
// The ring's top is half the height of a "0" less one; it runs from one pixel in on the
// left to two in on the right and bottom. The caption starts 8 pixels in, at the top.
TGroupBoxGeometry GroupBoxLayout(const QRect &box, int zeroHeight);

} // namespace SkinBarRules
