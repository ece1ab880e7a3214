#include "skin/window/SkinFramePaint.h"

#include "skin/draw/SkinElements.h"

#include <QCache>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace SkinFramePaint {

using SkinFrameGeometry::Edges;

namespace {

// A caption is painted again and again with the same text, font and room: its measure and
// the text shown in the room (elided at the right only when it does not fit) are kept, so
// that a repaint shapes the text once, to draw it.
struct TCaptionLook {
    QSize Size;         // the whole text's advance and the line's height, rounded up
    qreal Advance = 0;  // the advance to the fraction of a pixel
    int ElidedFor = -1; // the room Shown was made for
    QString Shown;
};

TCaptionLook &CaptionLook(const QFont &font, const QPaintDevice *device, const QString &text)
{
    thread_local QCache<QString, TCaptionLook> cache(64);
    const int dpi = device ? device->logicalDpiY() : 0;
    const QString key = font.key() + QLatin1Char('\x1f') + QString::number(dpi) + QLatin1Char('\x1f') + text;
    if (TCaptionLook *hit = cache.object(key)) return *hit;
    // Measured on the device drawn on, to the fraction of a pixel and rounded up, so that a
    // caption given the room it needs is never elided.
    const QFontMetricsF fm(font, device);
    auto *look = new TCaptionLook;
    look->Advance = fm.horizontalAdvance(text);
    look->Size = QSize(int(std::ceil(look->Advance)), int(std::ceil(fm.height())));
    cache.insert(key, look);
    return *look;
}

const QString &ShownCaption(TCaptionLook &look, const QFont &font, const QPaintDevice *device, const QString &text, int room)
{
    if (look.ElidedFor != room) {
        look.Shown = look.Advance <= room ? text : QFontMetricsF(font, device).elidedText(text, Qt::ElideRight, room);
        look.ElidedFor = room;
    }
    return look.Shown;
}

} // namespace

QString CaptionText(const QString &windowText) { return CaptionPrefix() + windowText + CaptionSuffix(); }

QColor CaptionColour(const TSkinDescription &skin, bool active)
{
    return QColor::fromRgb(SkinColourToRgb(active ? skin.ColourTitleTextActive : skin.ColourTitleTextNoActive));
}

void PaintBorder(QPainter &p, const TSkinDescription &skin, int index, const QRect &rect, bool active)
{
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const TDataSkinBorder *borders[] = {&skin.BorderLeft, &skin.BorderRight, &skin.BorderTop, &skin.BorderBottom};
    if (index < 1 || index > 4) return;
    const TDataSkinBorder &b = *borders[index - 1];
    if (b.Image.isNull()) return;
    const bool stacked = index >= 3;
    const int frames = std::max(1, int(b.Frames));
    const QImage img = MakeNinePartBitmap(QRect(QPoint(0, 0), rect.size()), b.Image, b.Margins(),
                                          SkinFrameGeometry::BorderFrameIndex(active, frames), frames, b.Tile != 1, stacked);
    // The key colour is never shown: where a border is see-through (a round caption's
    // corners) whatever lies under the frame shows, also on a window with no shape of its
    // own (a maximized one, an MDI child whose caption the area places).
    if (!img.isNull()) DrawTransparent(p, rect, img, SkinKeyColour);
}

SkinFrameGeometry::TCaptionTextPlace PaintCaptionText(QPainter &p, const TSkinFramePaintInput &in, const QRect &band)
{
    const TSkinDescription &skin = *in.Skin;
    const QString text = CaptionText(in.Caption);
    TCaptionLook &look = CaptionLook(in.CaptionFont, p.device(), text);
    SkinFrameGeometry::TCaptionTextInput place;
    place.Band = band;
    place.TextSize = look.Size;
    place.Title = &skin.Title;
    place.RightToLeft = in.RightToLeft;
    place.Popup = in.Popup;
    place.RightButtonsLeft = in.RightButtonsLeft;
    place.BorderKind = in.BorderKind;
    const SkinFrameGeometry::TCaptionTextPlace at = SkinFrameGeometry::PlaceCaptionText(place);
    const QRect &T = at.TextRect;
    if (!skin.Title.Image.isNull() && T.width() > 0)
        DrawThreePartStrip(p, Edges(T.x(), band.y(), SkinFrameGeometry::RightEdge(T), SkinFrameGeometry::BottomEdge(band)),
                           skin.Title.Image, QMargins(skin.Title.TXTBackleft, 0, skin.Title.TXTBackRight, 0),
                           in.Active ? 1 : 2, 2, true, true);
    if (at.DrawRect.width() <= 0) return at;
    const QString &shown = ShownCaption(look, in.CaptionFont, p.device(), text, at.DrawRect.width());
    p.save();
    p.setFont(in.CaptionFont);
    p.setPen(CaptionColour(skin, in.Active));
    p.setClipRect(band);
    p.drawText(at.DrawRect, Qt::TextSingleLine | Qt::AlignVCenter | (at.AlignRight ? Qt::AlignRight : Qt::AlignLeft), shown);
    p.restore();
    return at;
}

QRect PaintFrame(QPainter &p, const TSkinFramePaintInput &in)
{
    if (!in.Skin || in.BorderKind == bkNoCaption) return {};
    const TSkinDescription &skin = *in.Skin;
    const int W = in.Outer.width(), H = in.Outer.height();
    const TSkinFrameMetrics &m = in.Metrics;
    PaintBorder(p, skin, 1, Edges(0, 0, m.Left, H), in.Active);
    PaintBorder(p, skin, 2, Edges(W - m.Right, 0, W, H), in.Active);
    PaintBorder(p, skin, 4, Edges(m.Left, H - m.Bottom, W - m.Right, H), in.Active);
    const QRect band = Edges(m.Left, 0, W - m.Right, m.Top);
    PaintBorder(p, skin, 3, band, in.Active);
    QRect textRect;
    if (band.width() > 0 && band.height() > 0) textRect = PaintCaptionText(p, in, band).TextRect;
    if (m.MenuBar > 0 && !in.MenuBarPainted) p.fillRect(Edges(m.Left, m.Top, W - m.Right, m.Top + m.MenuBar), skin.FaceBrush);
    return textRect;
}

} // namespace SkinFramePaint
