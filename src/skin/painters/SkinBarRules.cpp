/*
 * Pure arithmetic on rectangles, sizes and flags that turns what a bar, track bar or group box
 * looks like into frames, positions and lengths. The functions hold no state and draw nothing, so
 * they can be called in any order. The filled length that ProgressFill gives is the kind of input
 * ChunkStrip expects. Empty or missing input yields an empty result or a default choice.
 */
#include "skin/painters/SkinBarRules.h"

#include <algorithm>

namespace SkinBarRules {

TPanelBevel PanelBevelFromText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("pbraised") || t == QLatin1String("raised")) return TPanelBevel::Raised;
    if (t == QLatin1String("pbnone") || t == QLatin1String("none")) return TPanelBevel::None;
    return TPanelBevel::Lowered;
}

namespace {
// The rectangle turned over left to right inside the bar.
QRect MirroredInBar(const QRect &r, const QRect &bar)
{
    // QRect::right() is the last pixel inside, so bar 0..99 turns 10..19 into 80..89. Applying it
    // twice gives the original back, which StatusPanelRects relies on.
    return QRect(bar.left() + bar.right() - r.right(), r.top(), r.width(), r.height());
}
} // namespace

QList<QRect> StatusPanelRects(const QList<QRect> &widgets, const QRect &bar, bool rightToLeft)
{
    // Mirrors the widgets, lays them out left to right and mirrors the result back, so the uneven
    // widening exists once; passing false ends the recursion after one step.
    if (rightToLeft) {
        QList<QRect> mirrored;
        for (const QRect &w : widgets) mirrored.append(MirroredInBar(w, bar));
        QList<QRect> out = StatusPanelRects(mirrored, bar, false);
        for (QRect &r : out) r = MirroredInBar(r, bar);
        return out;
    }
    QList<QRect> out;
    out.reserve(widgets.size());
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        // A widget at 10..19 becomes 8..23; a neighbour starting at 26 begins its panel at 24, so
        // a gap of six pixels closes exactly.
        QRect r = widgets[i].adjusted(-2, -1, 4, 1);
        if (i == widgets.size() - 1) r.setRight(bar.right());
        r.setTop(std::max(r.top(), bar.top()));
        r.setBottom(std::min(r.bottom(), bar.bottom()));
        r.setLeft(std::max(r.left(), bar.left()));
        r.setRight(std::min(r.right(), bar.right()));
        out.append(r);
    }
    return out;
}

QRect SimpleTextRect(const QRect &bar, const QList<QRect> &widgets, bool rightToLeft)
{
    QRect r = bar.adjusted(2, 0, -2, 0);
    for (const QRect &w : widgets) {
        // Leaves four clear pixels: a widget starting at 80 ends the text at 75. Taking the
        // minimum makes the widgets' order irrelevant, and enough of them can leave an empty
        // rectangle.
        if (rightToLeft) r.setLeft(std::max(r.left(), w.right() + 1 + 4));
        else r.setRight(std::min(r.right(), w.left() - 1 - 4));
    }
    return r;
}

Qt::Alignment StatusTextAlignment(Qt::Alignment alignment, bool rightToLeft)
{
    Qt::Alignment h = alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    if (h & Qt::AlignHCenter) return Qt::AlignHCenter;
    const bool right = h & Qt::AlignRight;
    // Left, justified or no horizontal flag all count as not right, so they end up left, or right
    // on a right-to-left bar. Vertical flags are dropped.
    return Qt::AlignAbsolute | ((right != rightToLeft) ? Qt::AlignRight : Qt::AlignLeft);
}

QRect SizeGripRect(const QRect &bar, const QSize &grip)
{
    return QRect(bar.right() - grip.width(), bar.bottom() - grip.height(), grip.width(), grip.height());
}

int ProgressFill(int length, qint64 minimum, qint64 maximum, qint64 position)
{
    if (length <= 0 || maximum <= minimum || position <= minimum) return 0;
    // The early return guarantees a span above zero for the division.
    const qint64 span = maximum - minimum;
    const qint64 done = std::min(position, maximum) - minimum;
    // Multiplies in 64 bits before dividing, to keep precision; the result rounds down, so length
    // 200 at 1 of 3 gives 66.
    return int(qint64(length) * done / span);
}

TChunkStrip ChunkStrip(int filled, const QSize &chunk, int leftMargin, int barHeight)
{
    TChunkStrip s;
    if (filled <= 0 || chunk.width() <= 0 || chunk.height() <= 0) return s;
    // With chunks 10 wide, a fill of 25 gives 3 copies and so does 20; the strip can therefore run
    // past the filled length.
    s.copies = filled / chunk.width() + 1;
    s.at = QPoint(leftMargin, (barHeight - chunk.height()) / 2);
    return s;
}

TChannelPicture ChannelPicture(bool vertical, bool hasTrack, bool hasTrackVert)
{
    if (vertical && hasTrackVert) return TChannelPicture::Vertical;
    if (!hasTrack) return TChannelPicture::None;
    return vertical ? TChannelPicture::HorizontalTurned : TChannelPicture::Horizontal;
}

QRect ChannelRect(const QRect &groove, int thickness, bool vertical)
{
    if (thickness <= 0) return {};
    if (vertical) {
        // A picture thicker than the groove gets a negative offset and sticks out on both sides.
        const int left = groove.left() + (groove.width() - thickness) / 2;
        return QRect(left, groove.top(), thickness, groove.height());
    }
    const int top = groove.top() + (groove.height() - thickness) / 2;
    return QRect(groove.left(), top, groove.width(), thickness);
}

TThumbPicture ThumbPicture(bool vertical, bool hasHorz, bool hasVert)
{
    if (vertical && hasVert) return TThumbPicture::Vertical;
    return hasHorz ? TThumbPicture::Horizontal : TThumbPicture::Outline;
}

TGroupBoxGeometry GroupBoxLayout(const QRect &box, int zeroHeight)
{
    TGroupBoxGeometry g;
    g.top = zeroHeight / 2 - 1;
    // The ring is in the box's coordinates while top is an offset from the box. For a 100 by 50
    // box at 0,0 and zeroHeight 13, top is 5 and the ring is 97 by 43, its outline ending at 98
    // and 48.
    g.ring = QRect(box.left() + 1, box.top() + g.top, box.width() - 3, box.height() - 2 - g.top);
    g.caption = QPoint(box.left() + 8, box.top());
    return g;
}

} // namespace SkinBarRules
