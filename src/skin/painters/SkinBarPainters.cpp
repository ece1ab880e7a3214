// The bar and box painters: status bars (panels framed from the skin's status-bar edges, the
// size grip from its extra images), progress bars (track and bar frames, or chunks), track
// bars (channel and thumb pictures), group boxes (a rounded ring and an opaque caption),
// nested dialogs and size boxes (the skin's face colour). Panels only wear the skin's
// colours, which the style gives every skinned control.
#include "skin/painters/SkinPainterFamily.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/painters/SkinBarRules.h"
#include "skin/painters/SkinPaintRules.h"

#include <QEvent>
#include <QFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace SkinBarPaint {

using namespace SkinBarRules;


// The element when its picture holds at least `frames` frames of one pixel or more.
template <class E>
const E *StripOf(const std::unique_ptr<E> &e, int frames)
{
    // The skin's unique_ptr keeps ownership, so the returned pointer is good only while the skin
    // holds this element.
    if (!e || frames < 1 || !SkinPaintRules::StripFramesUsable(e->Image.size(), frames)) return nullptr;
    return e.get();
}

bool ProgressUsable(const TSkinData &skin)
{
    const TDataSkinBorder *e = skin.Progress.get();
    if (!e || e->Image.isNull()) return false;
    // Style 0 keeps track and bar as two frames side by side in one picture, hence at least two
    // pixels of width. Style 1 has the track in Image and the chunk in Image2. Any other style is
    // refused, and the progress bar then paints itself.
    if (e->Style == 0) return e->Image.width() >= 2;
    if (e->Style == 1) return !e->Image2.isNull();
    return false;
}

// --- status bars -----------------------------------------------------------------------

struct TStatusPanel {
    QRect widget;
    TPanelBevel bevel = TPanelBevel::Lowered;
    QColor text; // the colour the panel writes in
};

// The bevel a panel asks for: its "Bevel" property, else its frame's shadow.
TPanelBevel BevelOf(const QWidget *panel)
{
    const QVariant bevel = panel->property("Bevel");
    if (bevel.isValid()) return PanelBevelFromText(bevel.toString());
    // A frame whose shape is NoFrame is treated like a plain widget and ends up Lowered, not None;
    // only a real frame with a Plain shadow gives None.
    if (const auto *frame = qobject_cast<const QFrame *>(panel); frame && frame->frameShape() != QFrame::NoFrame) {
        switch (frame->frameShadow()) {
        case QFrame::Raised: return TPanelBevel::Raised;
        case QFrame::Plain: return TPanelBevel::None;
        default: return TPanelBevel::Lowered;
        }
    }
    return TPanelBevel::Lowered;
}

// The widgets shown on the bar in their order along it; the size grip is not a panel.
QList<TStatusPanel> PanelsOf(const QStatusBar *bar, bool rightToLeft)
{
    QList<TStatusPanel> out;
    for (QObject *child : bar->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // isHidden is asked rather than isVisible, so panels still count while the bar itself is
        // not on screen yet.
        if (!w || w->isWindow() || w->isHidden() || qobject_cast<QSizeGrip *>(w)) continue;
        out.append({w->geometry(), BevelOf(w), w->palette().color(QPalette::WindowText)});
    }
    // The order of children() need not match their places on the bar, so they are sorted by
    // position. From right to left the right edges count: of panels at 0 to 99 and 100 to 199, the
    // second comes first.
    std::sort(out.begin(), out.end(), [rightToLeft](const TStatusPanel &a, const TStatusPanel &b) {
        return rightToLeft ? a.widget.right() > b.widget.right() : a.widget.left() < b.widget.left();
    });
    return out;
}

const QSizeGrip *ShownGrip(const QStatusBar *bar)
{
    if (!bar->isSizeGripEnabled()) return nullptr;
    for (QObject *child : bar->children())
        if (auto *g = qobject_cast<QSizeGrip *>(child); g && !g->isHidden()) return g;
    return nullptr;
}

// The grip picture: frame 5 of the extra images at its own size, or nothing.
const TDataSkinObject *GripPicture(const TSkinData &skin)
{
    const TDataSkinObject *e = skin.ExtraImages.get();
    // The division is in whole pixels, so a picture narrower than its frame count gives a frame
    // width of 0 and is refused.
    if (!e || e->Image.isNull() || e->Frames < SizeGripFrame || e->Image.width() / e->Frames <= 0) return nullptr;
    return e;
}

void DrawPanelFrame(QPainter &p, const QRect &r, TPanelBevel bevel, const TDataSkinObject *edges)
{
    if (r.width() <= 0 || r.height() <= 0) return;
    if (edges) {
        // The enumerator's value is used directly as the frame number, so the order of TPanelBevel
        // has to match the order of the frames in the picture. With a picture, None draws a frame
        // too.
        DrawSkinImage(p, r, edges->Image, edges->Margins(), int(bevel), StatusEdgeFrames, false, edges->Tile != 0, false);
        return;
    }
    if (bevel == TPanelBevel::None) return;
    const QColor shadow = SkinQColor(SkinSysButtonShadow), light = SkinQColor(SkinSysButtonHighlight);
    const QColor topLeft = bevel == TPanelBevel::Lowered ? shadow : light;
    const QColor bottomRight = bevel == TPanelBevel::Lowered ? light : shadow;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the shared corners at the top right and bottom left take this colour.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// One line of text moved up a pixel from the middle, as the control text of every painter.
void DrawPanelText(QPainter &p, const QRect &r, Qt::Alignment align, const QString &text, const QColor &colour)
{
    if (text.isEmpty() || r.width() <= 0) return;
    const int flags = int(align) | Qt::TextSingleLine | Qt::TextExpandTabs;
    const QRect measured = p.fontMetrics().boundingRect(r, flags, text);
    // For a rectangle 20 high and text 14 high the line starts at (20 - 14) / 2 - 1 = 2 pixels
    // below the top. Text taller than the rectangle gives a negative offset and starts above it.
    const QRect line(r.left(), r.top() + (r.height() - measured.height()) / 2 - 1, r.width(), measured.height());
    p.setPen(colour);
    p.drawText(line, flags, text);
}

// Paints from the bottom layer up: the face colour, the frames with any message, the backdrops for
// hard-to-read panels, and last the size grip. It changes the painter's font and pen, and both
// callers keep that from spreading, one with save and restore and one with a painter of its own.
void PaintStatusBar(QPainter &p, const QStatusBar *bar, const TSkinData &skin)
{
    const QRect all = bar->rect();
    p.fillRect(all, SkinQColor(skin.ColourButtonFace));
    QFont font = bar->font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    p.setFont(font);
    const TDataSkinObject *edges = StripOf(skin.StatusBarEdges, StatusEdgeFrames);
    const QColor text = edges ? SkinQColor(edges->NormalColour2) : bar->palette().color(QPalette::WindowText);
    const bool rtl = bar->layoutDirection() == Qt::RightToLeft;
    // Panels are collected even when a message is shown, because those still visible beside it
    // limit the message's text and may need a backdrop.
    const QList<TStatusPanel> panels = PanelsOf(bar, rtl);
    QList<QRect> widgets;
    for (const TStatusPanel &panel : panels) widgets.append(panel.widget);
    const QString message = bar->currentMessage();
    // A message, or a bar without panels, shows as one panel over the whole bar.
    if (!message.isEmpty() || panels.isEmpty()) {
        DrawPanelFrame(p, all, TPanelBevel::Lowered, edges);
        // Widgets that stay beside a message keep their place; the text stops short of them.
        DrawPanelText(p, SimpleTextRect(all, widgets, rtl), StatusTextAlignment(Qt::AlignLeft, rtl), message, text);
    } else {
        // Rectangles and bevels are paired by index, so StatusPanelRects has to answer in the
        // order of the widgets it was given.
        const QList<QRect> rects = StatusPanelRects(widgets, all, rtl);
        for (qsizetype i = 0; i < rects.size(); ++i) DrawPanelFrame(p, rects[i], panels[i].bevel, edges);
    }
    // A panel that writes in its own colour (the last transaction's, say) keeps it; where
    // that colour does not read on the skin's face the panel gets a backdrop it reads on.
    const QColor face = SkinQColor(skin.ColourButtonFace);
    // The backdrop is white or black, whichever contrasts more with the text, and white on a tie:
    // yellow text gets black. It covers only the widget's rectangle and comes after the frames, or
    // they would paint over it.
    for (const TStatusPanel &panel : panels)
        if (panel.text.isValid() && ContrastRatio(panel.text, face) < ReadableContrast)
            p.fillRect(panel.widget, ContrastRatio(panel.text, Qt::white) >= ContrastRatio(panel.text, Qt::black) ? Qt::white : Qt::black);
    // The picture is drawn only while a real grip is shown on the bar, and it comes last so that
    // no frame or backdrop covers it.
    if (const TDataSkinObject *grip = GripPicture(skin); grip && ShownGrip(bar)) {
        const QSize size(grip->Image.width() / grip->Frames, grip->Image.height());
        DrawFrame(p, SizeGripRect(all, size), grip->Image, SizeGripFrame, grip->Frames, true);
    }
}

// --- progress bars ---------------------------------------------------------------------

// The bar drawn lying down from the left, then mirrored for a bar filling the other way
// and turned anticlockwise when it stands, so that it fills from the bottom.
QImage ProgressPicture(const QStyleOptionProgressBar &o, const TSkinData &skin)
{
    // The element is used without a test, so callers must have asked ProgressUsable first.
    const TDataSkinBorder &e = *skin.Progress;
    const bool vertical = !(o.state & QStyle::State_Horizontal);
    // A standing bar of 20 by 200 is drawn as 200 by 20, and the turn at the end brings it back to
    // 20 by 200. An empty size gives a null image, which DrawControl does not draw.
    const QSize work = vertical ? o.rect.size().transposed() : o.rect.size();
    if (work.isEmpty()) return {};
    QImage img(work, QImage::Format_RGB32);
    // The image has no alpha, so the face colour laid down first is what shows wherever key-colour
    // pixels are left out.
    img.fill(SkinQColor(skin.ColourButtonFace));
    const QRect R(QPoint(0, 0), work);
    const int filled = ProgressFill(work.width(), o.minimum, o.maximum, o.progress);
    {
        // The inner block ends the painter before the image is mirrored and turned, since an image
        // should not be changed while a painter is active on it.
        QPainter q(&img);
        if (e.Style == 1) {
            DrawSkinImage(q, R, e.Image, e.Margins(), 1, 1, true, false, false);
            if (filled > 0 && !e.Image2.isNull()) {
                const QImage &chunk = e.Image2;
                if (e.Tile == 1) {
                    // The chunks are first laid side by side on a strip as long as the filled
                    // part, whose edge cuts the last one: with 50 pixels filled and chunks of 20,
                    // the copy at 40 shows 10 pixels. A new QImage has undefined pixels, so the
                    // copies have to cover the whole strip.
                    const TChunkStrip s = ChunkStrip(filled, chunk.size(), e.LeftWidth, work.height());
                    QImage strip(filled, chunk.height(), QImage::Format_RGB32);
                    {
                        QPainter sp(&strip);
                        for (int i = 0; i < s.copies; ++i) sp.drawImage(i * chunk.width(), 0, chunk);
                    }
                    DrawTransparent(q, QRect(s.at, strip.size()), strip, SkinKeyColour);
                } else {
                    // An untiled chunk is stretched over the filled part with its key colour left
                    // in.
                    DrawFrame(q, QRect(0, 0, filled, work.height()), chunk, 1, 1, false);
                }
            }
        } else {
            // Frame 1 is the track over the full length, and frame 2 is then laid over the filled
            // part with its own ends kept.
            DrawSkinImage(q, R, e.Image, e.Margins(), 1, 2, true, e.Tile != 0, false);
            if (filled > 0) DrawSkinImage(q, QRect(0, 0, filled, work.height()), e.Image, e.Margins(), 2, 2, true, e.Tile != 0, false);
        }
    }
    // Inverting and right-to-left cancel each other out on a lying bar, while a standing bar
    // ignores the text direction. Mirroring has to come before the turn: the anticlockwise turn
    // takes the left end to the bottom, so a mirrored bar fills from the top.
    const bool reversed = o.invertedAppearance != (!vertical && o.direction == Qt::RightToLeft);
    if (reversed) MirrorBitmap(img);
    if (vertical) RotateLeft(img);
    return img;
}

// --- track bars ------------------------------------------------------------------------

void DrawChannel(QPainter &p, const QRect &groove, bool vertical, const TSkinData &skin)
{
    const TDataSkinObject *track = StripOf(skin.Track, 1);
    const TDataSkinObject *trackVert = StripOf(skin.TrackVert, 1);
    // Each case uses its picture without a test, so ChannelPicture must name a picture only when
    // its element is there.
    switch (ChannelPicture(vertical, track, trackVert)) {
    case TChannelPicture::None: return;
    case TChannelPicture::Vertical:
        DrawThreePartVert(p, ChannelRect(groove, trackVert->Image.width(), true), trackVert->Image, trackVert->Margins(), 1, 1, false);
        return;
    case TChannelPicture::Horizontal:
        DrawThreePartHorz(p, ChannelRect(groove, track->Image.height(), false), track->Image, track->Margins(), 1, 1, false);
        return;
    // Without a standing picture the lying one is drawn into an image of swapped size and turned:
    // a channel of 10 by 100 is drawn as 100 by 10. The transparent fill leaves the background
    // visible where the strip does not reach.
    case TChannelPicture::HorizontalTurned: {
        const QRect r = ChannelRect(groove, track->Image.height(), true);
        if (r.isEmpty()) return;
        QImage lying(r.size().transposed(), QImage::Format_ARGB32_Premultiplied);
        lying.fill(Qt::transparent);
        {
            QPainter q(&lying);
            DrawThreePartHorz(q, lying.rect(), track->Image, track->Margins(), 1, 1, false);
        }
        RotateLeft(lying);
        p.drawImage(r.topLeft(), lying);
        return;
    }
    }
}

void DrawThumb(QPainter &p, const QRect &r, bool vertical, const TSkinData &skin)
{
    if (r.isEmpty()) return;
    const TDataSkinObject *horz = StripOf(skin.TrackbarThumbHorz, TrackThumbFrames);
    const TDataSkinObject *vert = StripOf(skin.TrackbarThumbVert, TrackThumbFrames);
    // The same frame is used whatever the slider's state, so a pressed or hovered thumb looks like
    // a resting one.
    switch (ThumbPicture(vertical, horz, vert)) {
    case TThumbPicture::Vertical: DrawFrame(p, r, vert->Image, TrackThumbFrame, TrackThumbFrames, true); return;
    case TThumbPicture::Horizontal: DrawFrame(p, r, horz->Image, TrackThumbFrame, TrackThumbFrames, true); return;
    case TThumbPicture::Outline:
        p.save();
        p.setPen(SkinQColor(skin.ColourButtonShadow));
        p.setBrush(SkinQColor(skin.ColourButtonFace));
        // A one-pixel pen makes drawRect cover one pixel more than the rectangle each way, so it
        // is shrunk by one to stay inside r.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.restore();
        return;
    }
}

// --- group boxes -----------------------------------------------------------------------

int GroupIndicatorWidth(const TSkinPaintCall &c, const QStyleOption *o)
{
    return c.style->pixelMetric(QStyle::PM_IndicatorWidth, o, c.widget);
}

// Lays out the caption row, first the indicator, then a gap of 4 pixels, then the text. With an
// indicator 13 wide the text starts 17 pixels from the caption's left; without a check box it
// starts right there.
QRect GroupBoxPart(const TSkinPaintCall &c, const QStyleOptionGroupBox &o, QStyle::SubControl sc)
{
    const QFontMetrics &fm = o.fontMetrics;
    const bool checkable = o.subControls & QStyle::SC_GroupBoxCheckBox;
    const TGroupBoxGeometry g = GroupBoxLayout(o.rect, fm.height());
    const int indW = checkable ? GroupIndicatorWidth(c, &o) : 0;
    const int indH = checkable ? c.style->pixelMetric(QStyle::PM_IndicatorHeight, &o, c.widget) : 0;
    if (sc == QStyle::SC_GroupBoxCheckBox)
        return checkable ? QRect(g.caption.x(), g.caption.y() + (fm.height() - indH) / 2, indW, indH) : QRect();
    const int x = g.caption.x() + (checkable ? indW + 4 : 0);
    const QString text = o.text;
    // Measured with the mnemonic flag, so that the ampersand marking a shortcut adds no width.
    const int width = text.isEmpty() ? 0 : fm.boundingRect(QRect(0, 0, 10000, fm.height()), Qt::TextShowMnemonic, text).width() + 1;
    // The width is cut at the right edge of the box, and the inner max keeps it from turning
    // negative when the box is narrower than the indicator.
    return QRect(x, g.caption.y(), std::min(width, std::max(o.rect.right() - x, 0)), fm.height());
}

void DrawGroupBox(const TSkinPaintCall &c, const QStyleOptionGroupBox &o, QPainter &p)
{
    const TGroupBoxGeometry g = GroupBoxLayout(o.rect, o.fontMetrics.height());
    p.save();
    // Without smoothing the ring stays a crisp line in the exact shadow colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (o.subControls & QStyle::SC_GroupBoxFrame) {
        p.setPen(QPen(SkinQColor(c.skin.ColourButtonShadow), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(g.ring, 2.5, 2.5);
    }
    if ((o.subControls & QStyle::SC_GroupBoxLabel) && !o.text.isEmpty()) {
        // Asked through the style instead of calling GroupBoxPart directly, so the caption is
        // drawn where the style reports it to other callers.
        const QRect label = c.style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, c.widget);
        // Opaque on the face colour, so that the ring's line under the caption goes.
        p.fillRect(label, SkinQColor(c.skin.ColourButtonFace));
        p.setPen(o.textColor.isValid() ? o.textColor : o.palette.color(QPalette::WindowText));
        // Comes second so that a disabled box loses its own text colour as well.
        if (!(o.state & QStyle::State_Enabled)) p.setPen(o.palette.color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextExpandTabs | Qt::TextSingleLine, o.text);
    }
    if (o.subControls & QStyle::SC_GroupBoxCheckBox) {
        QStyleOptionButton box;
        // The base part carries over the state, palette and direction, so the indicator shows the
        // group box's checked and enabled state; only the rectangle is then replaced.
        box.QStyleOption::operator=(o);
        box.rect = c.style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxCheckBox, c.widget);
        c.style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, c.widget);
    }
    p.restore();
}

} // namespace SkinBarPaint

bool SkinBarPainters::Usable(TSkinPainterKind kind, const TSkinData &skin)
{
    using K = TSkinPainterKind;
    // These kinds are usable with any skin, because their drawing falls back to the skin's face
    // colour, plain lines or an outline when a picture is missing.
    switch (kind) {
    case K::StatusBar:
    case K::TrackBar:
    case K::GroupBox:
    case K::Panel:
    case K::Dialog:
    case K::Sizer: return true;
    // Without its pictures a progress bar paints itself.
    case K::ProgressBar: return SkinBarPaint::ProgressUsable(skin);
    default: return false;
    }
}

bool SkinBarPainters::DrawPrimitive(const TSkinPaintCall &c, QStyle::PrimitiveElement e, const QStyleOption *o, QPainter *p)
{
    if (c.kind != TSkinPainterKind::StatusBar || !o || !p) return false;
    if (e == QStyle::PE_PanelStatusBar) {
        // A widget that is not a QStatusBar falls through and gets false, which leaves the panel
        // to the style.
        if (const auto *bar = qobject_cast<const QStatusBar *>(c.widget)) {
            p->save();
            SkinBarPaint::PaintStatusBar(*p, bar, c.skin);
            p->restore();
            return true;
        }
    }
    // The panels' frames are part of the bar's own picture.
    return e == QStyle::PE_FrameStatusBarItem;
}

bool SkinBarPainters::DrawControl(const TSkinPaintCall &c, QStyle::ControlElement e, const QStyleOption *o, QPainter *p)
{
    if (!o || !p) return false;
    if (c.kind == TSkinPainterKind::ProgressBar) {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(o);
        // ProgressPicture relies on this test, as it uses the skin's progress element without
        // checking it.
        if (!bar || !SkinBarPaint::ProgressUsable(c.skin)) return false;
        // The label is not in this list, so a request for it is answered with false and the text
        // is left to the style.
        if (e != QStyle::CE_ProgressBar && e != QStyle::CE_ProgressBarGroove && e != QStyle::CE_ProgressBarContents) return false;
        if (e == QStyle::CE_ProgressBarContents) return true; // drawn with the track
        const QImage picture = SkinBarPaint::ProgressPicture(*bar, c.skin);
        if (!picture.isNull()) p->drawImage(o->rect.topLeft(), picture);
        if (e == QStyle::CE_ProgressBar && bar->textVisible) c.style->drawControl(QStyle::CE_ProgressBarLabel, o, p, c.widget);
        return true;
    }
    // For a grip on a status bar, true without drawing anything keeps a second grip from being
    // painted over the bar's own, and false leaves it to the style. A grip anywhere else becomes a
    // flat patch of the face colour.
    if (c.kind == TSkinPainterKind::Sizer && e == QStyle::CE_SizeGrip) {
        // The grip of a status bar is part of the bar's picture, when the skin has one.
        if (c.widget && qobject_cast<const QStatusBar *>(c.widget->parentWidget()))
            return SkinBarPaint::GripPicture(c.skin) != nullptr;
        p->fillRect(o->rect, SkinQColor(c.skin.ColourButtonFace));
        return true;
    }
    return false;
}

bool SkinBarPainters::DrawComplexControl(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o, QPainter *p)
{
    if (!o || !p) return false;
    if (cc == QStyle::CC_Slider && c.kind == TSkinPainterKind::TrackBar) {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(o);
        // Tick marks alone are left to the plain style.
        if (!slider || !(o->subControls & (QStyle::SC_SliderGroove | QStyle::SC_SliderHandle))) return false;
        const bool vertical = slider->orientation == Qt::Vertical;
        if (slider->subControls & QStyle::SC_SliderTickmarks && slider->tickPosition != QSlider::NoTicks) {
            // The marks come first, so that channel and thumb lie over them. The call goes back
            // through the style with only the tick marks asked for; should it arrive here again,
            // the test above refuses it, so it cannot loop.
            QStyleOptionSlider ticks(*slider);
            ticks.subControls = QStyle::SC_SliderTickmarks;
            c.style->drawComplexControl(cc, &ticks, p, c.widget);
        }
        p->save();
        if (slider->subControls & QStyle::SC_SliderGroove)
            SkinBarPaint::DrawChannel(*p, c.style->subControlRect(cc, slider, QStyle::SC_SliderGroove, c.widget), vertical, c.skin);
        if (slider->subControls & QStyle::SC_SliderHandle)
            SkinBarPaint::DrawThumb(*p, c.style->subControlRect(cc, slider, QStyle::SC_SliderHandle, c.widget), vertical, c.skin);
        p->restore();
        return true;
    }
    if (cc == QStyle::CC_GroupBox && c.kind == TSkinPainterKind::GroupBox) {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(o);
        if (!box) return false;
        SkinBarPaint::DrawGroupBox(c, *box, *p);
        return true;
    }
    return false;
}

bool SkinBarPainters::SubControlRect(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o,
                                     QStyle::SubControl sc, QRect &out)
{
    if (cc != QStyle::CC_GroupBox || c.kind != TSkinPainterKind::GroupBox) return false;
    // Only caption and check box are placed here; for the frame and the contents false leaves the
    // style's own rectangles in force.
    if (sc != QStyle::SC_GroupBoxLabel && sc != QStyle::SC_GroupBoxCheckBox) return false;
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(o);
    if (!box) return false;
    out = SkinBarPaint::GroupBoxPart(c, *box, sc);
    return true;
}

bool SkinBarPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }

bool SkinBarPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }

bool SkinBarPainters::Event(const TSkinPaintCall &c, QWidget *w, QEvent *event)
{
    if (!w || !event || event->type() != QEvent::Paint) return false;
    try {
        // The region is taken from the event, so that the painting below can be limited to the
        // part that needs it.
        const QRegion region = static_cast<QPaintEvent *>(event)->region();
        if (c.kind == TSkinPainterKind::StatusBar) {
            // The bar's whole picture, its message included, is the skin's; the widgets on
            // it paint themselves over it.
            auto *bar = qobject_cast<QStatusBar *>(w);
            if (!bar) return false;
            // PaintStatusBar always draws the whole bar, and the clip keeps that to the exposed
            // part.
            QPainter p(bar);
            p.setClipRegion(region);
            SkinBarPaint::PaintStatusBar(p, bar, c.skin);
            return true;
        }
        if (c.kind == TSkinPainterKind::Dialog) {
            // A nested dialog shows the face colour under whatever it draws itself.
            QPainter p(w);
            // Answering false after the fill lets the dialog's own painting follow on top of it.
            p.fillRect(region.boundingRect(), SkinQColor(c.skin.ColourButtonFace));
            return false;
        }
    } catch (const std::exception &e) {
        // A failed paint is logged and then answered with false, as if it had not been handled, so
        // the exception does not pass through Qt's event delivery.
        TryErrLog(QStringLiteral("<SkinBarPainters.Event> ") + ExceptionText(e));
    }
    return false;
}
