// Scroll bars from the skin: the arrows and thumb grips of the 23-frame "Scrollbar" strip,
// the VertScroll/HorzScroll tracks and the VertScrollThumb/HorzScrollThumb thumbs. Each
// bar is a real QScrollBar, so the style both draws it and tells Qt where its parts lie:
// Qt's own hit testing, dragging and scrolling then match the picture. A scrolled control
// (memo, list, grid, tree) gets the square between its bars in the button face and, when
// it has a frame, a shadow ring with a face ring inside it.
#include "skin/painters/SkinPainterFamily.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/painters/SkinPaintRules.h"
#include "skin/painters/SkinScrollRules.h"
#include "skin/painters/SkinStyle.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

#include <cstdint>

namespace SkinScrollPaintUnit {

// Named one by one, so rule names of the other painter groups compiled beside this unit
// never meet these.
using SkinScrollRules::ArrowFrame;
using SkinScrollRules::GripFrame;
using SkinScrollRules::LayOutScrollBar;
using SkinScrollRules::PartFirstArrow;
using SkinScrollRules::PartLastArrow;
using SkinScrollRules::PartNone;
using SkinScrollRules::PartPageAfter;
using SkinScrollRules::PartPageBefore;
using SkinScrollRules::PartThumb;
using SkinScrollRules::ScrollStripFrames;
using SkinScrollRules::ScrollThickness;
using SkinScrollRules::ScrollTrackFrames;
using SkinScrollRules::TScrollBarInput;
using SkinScrollRules::TScrollBarLayout;
using SkinScrollRules::TScrollPart;
using SkinScrollRules::TThumbSpan;
using SkinScrollRules::ThumbFrame;
using SkinScrollRules::ThumbSpan;
using SkinScrollRules::TrackFrame;


bool ScrollStripUsable(const TSkinData &skin)
{
    const TDataSkinObject *s = skin.Scrollbar.get();
    return s && SkinPaintRules::StripFramesUsable(s->Image.size(), ScrollStripFrames);
}

bool ScrolledKind(TSkinPainterKind kind) { return kind == TSkinPainterKind::ScrollArea || kind == TSkinPainterKind::ListView; }

// The scrolled control a bar belongs to (Qt keeps its bars in containers inside it); null
// for a scroll bar standing on its own.
const QAbstractScrollArea *ScrollAreaOfBar(const QWidget *bar)
{
    const QWidget *container = bar ? bar->parentWidget() : nullptr;
    if (!container || !container->objectName().startsWith(QLatin1String("qt_scrollarea_"))) return nullptr;
    return qobject_cast<const QAbstractScrollArea *>(container->parentWidget());
}

// A bar of a scrolled control follows its control: it keeps the plain look when the
// control does (its Tag, its switch, the class map).
bool BarPainted(const TSkinPaintCall &c)
{
    if (c.kind != TSkinPainterKind::ScrollBar) return false;
    const QAbstractScrollArea *area = ScrollAreaOfBar(c.widget);
    return !area || SkinStyle::PaintingSkin(area) != nullptr;
}

TScrollPart HotPartOf(const QStyleOptionSlider &o)
{
    const QStyle::SubControls a = o.activeSubControls;
    if (a & QStyle::SC_ScrollBarSubLine) return PartFirstArrow;
    if (a & QStyle::SC_ScrollBarAddLine) return PartLastArrow;
    if (a & QStyle::SC_ScrollBarSlider) return PartThumb;
    if (a & QStyle::SC_ScrollBarSubPage) return PartPageBefore;
    if (a & QStyle::SC_ScrollBarAddPage) return PartPageAfter;
    return PartNone;
}

struct TBarMeasure {
    bool vertical = true;
    int length = 0;
    int across = 0;
    int button = 0;
    int thickness = 0;
    TThumbSpan thumb;
};

TBarMeasure MeasureBar(const TSkinPaintCall &c, const QStyleOptionSlider &o)
{
    TBarMeasure m;
    m.vertical = o.orientation == Qt::Vertical;
    m.length = m.vertical ? o.rect.height() : o.rect.width();
    m.across = m.vertical ? o.rect.width() : o.rect.height();
    // The arrow length is the platform's scroll-bar extent, which this group leaves alone.
    m.button = c.style->pixelMetric(QStyle::PM_ScrollBarExtent, &o, c.widget);
    m.thickness = ScrollThickness(c.skin.Scrollbar->Image.height(), m.button);
    // A reversed bar shows the value counted from the other end.
    const int value = o.upsideDown ? int(std::int64_t(o.maximum) + o.minimum - o.sliderPosition) : o.sliderPosition;
    m.thumb = ThumbSpan(m.length, m.button, o.minimum, o.maximum, o.pageStep, value);
    return m;
}

TScrollBarLayout LayoutFor(const TBarMeasure &m, const QSize &size, int thickness, bool enabled, int gripLength)
{
    TScrollBarInput in;
    in.size = size;
    in.vertical = m.vertical;
    in.enabled = enabled;
    in.button = m.button;
    in.thickness = thickness;
    in.gripLength = gripLength;
    in.thumb = m.thumb;
    return LayOutScrollBar(in);
}

void DrawElement(QPainter &p, const QRect &r, const TDataSkinObject *e, int frame, int frames)
{
    if (!e || e->Image.isNull() || r.isEmpty()) return;
    const int count = std::max(frames, 1);
    DrawSkinImage(p, r, e->Image, e->Margins(), std::min(frame, count), count, e->Trans != 0, e->Tile != 0, false);
}

bool DrawBar(const TSkinPaintCall &c, const QStyleOptionSlider &o, QPainter *p)
{
    const TBarMeasure m = MeasureBar(c, o);
    if (m.length <= 0 || m.across <= 0) return false;
    const TDataSkinObject &strip = *c.skin.Scrollbar;
    // A bar of its own is drawn the strip's thickness across and stretched to the widget;
    // a scrolled control's bar at its own size.
    const bool standalone = ScrollAreaOfBar(c.widget) == nullptr;
    const int across = standalone ? std::max(m.thickness, 1) : m.across;
    const QSize size = m.vertical ? QSize(across, m.length) : QSize(m.length, across);
    const bool enabled = o.state & QStyle::State_Enabled;
    const TScrollBarLayout lay = LayoutFor(m, size, m.thickness, enabled, strip.Image.height());
    const TScrollPart hot = HotPartOf(o);
    const bool pressed = o.state & QStyle::State_Sunken;

    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull()) return false;
    picture.fill(SkinQColor(c.skin.ColourButtonFace));
    {
        QPainter pp(&picture);
        const TDataSkinObject *track = m.vertical ? c.skin.VertScroll.get() : c.skin.HorzScroll.get();
        DrawElement(pp, lay.track, track, TrackFrame(enabled), ScrollTrackFrames);
        DrawFrame(pp, lay.firstArrow, strip.Image, ArrowFrame(m.vertical, false, hot, pressed), ScrollStripFrames, true);
        DrawFrame(pp, lay.lastArrow, strip.Image, ArrowFrame(m.vertical, true, hot, pressed), ScrollStripFrames, true);
        if (!lay.thumb.isEmpty()) {
            const TDataSkinObject *thumb = m.vertical ? c.skin.VertScrollThumb.get() : c.skin.HorzScrollThumb.get();
            DrawElement(pp, lay.thumb, thumb, ThumbFrame(hot, pressed), thumb ? thumb->Frames : 0);
            if (!lay.grip.isEmpty())
                DrawFrame(pp, lay.grip, strip.Image, GripFrame(m.vertical, hot, pressed), ScrollStripFrames, true);
        }
    }
    // A horizontal bar of a right-to-left control runs from the right: Qt's hit test and
    // dragging mirror it the same way.
    if (!m.vertical && o.direction == Qt::RightToLeft) picture = picture.mirrored(true, false);
    p->drawImage(o.rect, picture);
    return true;
}

bool BarPartRect(const TSkinPaintCall &c, const QStyleOptionSlider &o, QStyle::SubControl sc, QRect &out)
{
    const TBarMeasure m = MeasureBar(c, o);
    // Every part reaches across the whole bar: only the position along it tells them apart.
    const TScrollBarLayout lay = LayoutFor(m, o.rect.size(), m.across, o.state & QStyle::State_Enabled, 0);
    QRect r;
    switch (sc) {
    case QStyle::SC_ScrollBarSubLine: r = lay.firstArrow; break;
    case QStyle::SC_ScrollBarAddLine: r = lay.lastArrow; break;
    case QStyle::SC_ScrollBarSubPage: r = lay.pageBefore; break;
    case QStyle::SC_ScrollBarAddPage: r = lay.pageAfter; break;
    case QStyle::SC_ScrollBarSlider: r = lay.thumb; break;
    case QStyle::SC_ScrollBarGroove: r = lay.groove; break;
    case QStyle::SC_ScrollBarFirst:
    case QStyle::SC_ScrollBarLast: break;
    default: return false;
    }
    if (r.isEmpty()) {
        out = QRect();
        return true;
    }
    r.translate(o.rect.topLeft());
    out = m.vertical ? r : QStyle::visualRect(o.direction, o.rect, r);
    return true;
}

// Two rings round a framed scrolled control: the shadow outside, the face inside.
void DrawScrolledFrame(QPainter *p, const QRect &r, const TSkinData &skin)
{
    p->save();
    p->setBrush(Qt::NoBrush);
    p->setPen(SkinQColor(skin.ColourButtonShadow));
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setPen(SkinQColor(skin.ColourButtonFace));
    p->drawRect(r.adjusted(1, 1, -2, -2));
    p->restore();
}

} // namespace SkinScrollPaintUnit

namespace ScrollUnit = SkinScrollPaintUnit;

bool SkinScrollPainters::Usable(TSkinPainterKind, const TSkinData &skin) { return ScrollUnit::ScrollStripUsable(skin); }

bool SkinScrollPainters::DrawPrimitive(const TSkinPaintCall &c, QStyle::PrimitiveElement e, const QStyleOption *o, QPainter *p)
{
    if (e != QStyle::PE_PanelScrollAreaCorner || !ScrollUnit::ScrolledKind(c.kind)) return false;
    p->fillRect(o->rect, SkinQColor(c.skin.ColourButtonFace));
    return true;
}

bool SkinScrollPainters::DrawControl(const TSkinPaintCall &c, QStyle::ControlElement e, const QStyleOption *o, QPainter *p)
{
    if (e != QStyle::CE_ShapedFrame || !ScrollUnit::ScrolledKind(c.kind)) return false;
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(o);
    if (!frame || frame->frameShape == QFrame::NoFrame) return false;
    ScrollUnit::DrawScrolledFrame(p, o->rect, c.skin);
    return true;
}

bool SkinScrollPainters::DrawComplexControl(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o,
                                            QPainter *p)
{
    if (cc != QStyle::CC_ScrollBar || !ScrollUnit::BarPainted(c)) return false;
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(o);
    if (!bar) return false;
    try {
        return ScrollUnit::DrawBar(c, *bar, p);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinScrollPainters.Draw> ") + ExceptionText(e));
    }
    return false;
}

bool SkinScrollPainters::SubControlRect(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o,
                                        QStyle::SubControl sc, QRect &out)
{
    if (cc != QStyle::CC_ScrollBar || !ScrollUnit::BarPainted(c)) return false;
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(o);
    return bar && ScrollUnit::BarPartRect(c, *bar, sc, out);
}

bool SkinScrollPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }
bool SkinScrollPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }
bool SkinScrollPainters::Event(const TSkinPaintCall &, QWidget *, QEvent *) { return false; }
