/*
 * A proxy style that paints controls from the skin of their nearest skinned window and leaves
 * everything else to the base style. Each drawing or measuring call decides afresh whether the
 * control is painted from a skin, then hands it to a painter group or, for buttons, check boxes,
 * combos, edits and spin boxes, paints it here. Polishing a control records it in looks_ and
 * installs an event filter; before each paint the filter brings its palette, hover attribute and
 * mark into line with that decision. Unpolishing, or destroying the style, gives the control's own
 * look back from the same record.
 */
#include "skin/painters/SkinStyle.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"
#include "skin/painters/SkinPaintRules.h"
#include "skin/painters/SkinPainterFamily.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDynamicPropertyChangeEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

#include <optional>

using namespace SkinPaintRules;

namespace SkinStyleUnit {


// What the mouse, the keyboard and the enable state do to a control, from its option.
TButtonState ButtonStateOf(const QStyleOption *o, QStyle::State pressedBy)
{
    TButtonState s;
    // The caller chooses what counts as pressed: push buttons pass State_Sunken with State_On, so
    // a checked one looks held down, while tool buttons and combos pass State_Sunken alone.
    s.pressed = o->state & pressedBy;
    s.hover = o->state & QStyle::State_MouseOver;
    s.focused = o->state & QStyle::State_HasFocus;
    s.enabled = o->state & QStyle::State_Enabled;
    return s;
}

// True when the control must not fill its background with the button face first, so that what lies
// behind it shows through the see-through parts of the picture. Either the control's own tag or
// the skin-wide option is enough.
bool DrawsOverParent(const QWidget *w, const TSkinData &skin)
{
    return SkinWidgetTag(w) == SkinStyle::TransparentTag || skin.Options.Has(xoTransparent);
}

// The caption colour of a face frame; fallback is the control's own text colour.
QColor FrameTextColour(const TSkinData &skin, int frame, const QColor &fallback)
{
    const TDataSkinButton &b = skin.Buttons;
    switch (frame) {
    case FrameNormal: return b.HasNormalColour2 ? SkinQColor(b.NormalColour2) : fallback;
    case FramePressed: return b.HasPressedColour2 ? SkinQColor(b.PressedColour2) : fallback;
    // A disabled caption takes the system shadow colour whatever the skin or the control's palette
    // says; the other frames fall back to the control's colour when the skin gives none.
    case FrameDisabled: return SkinQColor(SkinSysButtonShadow);
    default: return b.HasMouseOverColour2 ? SkinQColor(b.MouseOverColour2) : fallback;
    }
}

// Draws one frame of the button strip over the whole rectangle. It does not check the picture
// itself: callers get here only after PaintingOf has passed the skin through ButtonsUsable.
void DrawFace(QPainter *p, const QRect &rect, const TSkinData &skin, int frame)
{
    const TDataSkinButton &b = skin.Buttons;
    DrawSkinImage(*p, rect, b.Image, b.Margins(), frame, ButtonFaceCount, b.Trans != 0, b.Tile != 0, false);
}

// A property the station sets on a control by name. Such properties are never declared ones,
// so they are looked for among the control's dynamic names first: QObject::property would
// walk every declared property of the class on each paint before finding none.
QVariant OwnProperty(const QWidget *w, const char *name)
{
    if (!w) return {};
    // The key borrows the characters of name without copying them, so it must not outlive this
    // call.
    const QByteArray key = QByteArray::fromRawData(name, qsizetype(qstrlen(name)));
    for (const QByteArray &n : w->dynamicPropertyNames())
        if (n == key) return w->property(name);
    return {};
}

// Gives -1 both for a missing property and for one that is not a number. Margin and Spacing pass
// that -1 on to the glyph layout, while GlyphOf raises a missing NumGlyphs to 1.
int IntProperty(const QWidget *w, const char *name)
{
    const QVariant v = OwnProperty(w, name);
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isValid() && ok ? n : -1;
}

// A missing property gives an empty string, which the tool button code takes as no layout set.
QString TextProperty(const QWidget *w, const char *name) { return OwnProperty(w, name).toString(); }

// The "Glyph" strip a button may carry (an image or a pixmap).
QImage GlyphStrip(const QWidget *w)
{
    if (!w) return {};
    const QVariant v = OwnProperty(w, "Glyph");
    // A missing property is an invalid variant, which converts to nothing, so the result is a null
    // image and GlyphOf turns to the button's icon.
    if (v.canConvert<QImage>()) {
        if (v.userType() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
        return v.value<QImage>();
    }
    return {};
}

// One glyph cut out of a strip: the disabled one greyed, the colour of its bottom-left
// pixel made see-through.
QImage StripPiece(const QImage &strip, int numGlyphs, int index)
{
    const int n = std::max(numGlyphs, 1);
    // A strip 64 wide with 4 glyphs gives pieces of 16. Pixels left over by the division stay
    // unused at the right end, and a strip narrower than its glyph count gives no piece.
    const int w = strip.width() / n;
    if (w <= 0 || strip.height() <= 0) return {};
    // StripGlyph counts from 1, hence the subtraction. Going through a format without alpha makes
    // every pixel opaque, so transparency comes from the key colour below alone.
    QImage piece = strip.copy((StripGlyph(n, index) - 1) * w, 0, w, strip.height()).convertToFormat(QImage::Format_RGB32);
    // Greyed only when the disabled glyph really comes from the second piece; if StripGlyph
    // answers with another piece, that one keeps its colours.
    if (index == 2 && StripGlyph(n, index) == 2) Grayscale(piece);
    piece = piece.convertToFormat(QImage::Format_ARGB32);
    // The key is read after the greying, so that it matches the pixels as they are now. The mask
    // leaves alpha out of the comparison.
    const QRgb key = piece.pixel(0, piece.height() - 1) & 0xFFFFFF;
    for (int y = 0; y < piece.height(); ++y) {
        // The image is in a 32-bit format here, so a scan line can be read as QRgb values; writing
        // 0 clears the alpha together with the colour.
        auto *line = reinterpret_cast<QRgb *>(piece.scanLine(y));
        for (int x = 0; x < piece.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return piece;
}

// The picture beside a caption: either a strip of glyphs or a Qt icon, with the strip winning when
// both are set. A default-made one has an empty size and draws nothing, which is how a text-only
// tool button drops its glyph.
struct TGlyphSource {
    QImage strip;
    int numGlyphs = 1;
    QIcon icon;
    QSize iconSize;
    QSize Size() const
    {
        if (!strip.isNull()) return QSize(strip.width() / std::max(numGlyphs, 1), strip.height());
        if (!icon.isNull()) return iconSize;
        return {};
    }
    // With a strip, the button's frame picks the piece; an icon knows only the enabled and
    // disabled looks, so hover and pressed do not change it.
    void Draw(QPainter *p, const QPoint &at, int frame, bool enabled) const
    {
        if (!strip.isNull()) {
            const QImage piece = StripPiece(strip, numGlyphs, GlyphIndexForFrame(frame));
            if (!piece.isNull()) p->drawImage(at, piece);
        } else if (!icon.isNull() && iconSize.isValid()) {
            p->drawPixmap(at, icon.pixmap(iconSize, enabled ? QIcon::Normal : QIcon::Disabled));
        }
    }
};

// Collects the glyph of a button, preferring its "Glyph" property to the icon from the style
// option. The icon is stored only when there is no strip, and a glyph count below 1 becomes 1.
TGlyphSource GlyphOf(const QWidget *w, const QIcon &icon, const QSize &iconSize)
{
    TGlyphSource g;
    g.strip = GlyphStrip(w);
    g.numGlyphs = std::max(IntProperty(w, "NumGlyphs"), 1);
    if (g.strip.isNull()) {
        g.icon = icon;
        g.iconSize = iconSize;
    }
    return g;
}

// Measuring and drawing must use the same flags, or the text would wrap differently from the box
// worked out for it.
constexpr int CaptionFlags = Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::TextExpandTabs;

// Draws the focus rectangle through the style passed in, which is the outermost one, so a style on
// top can still change it. State, palette and direction are copied from the control's option; only
// the rectangle and the background are replaced.
void DrawFocusBox(const QStyle *style, const QStyleOption *option, QPainter *p, const QRect &box, const QWidget *w)
{
    QStyleOptionFocusRect fr;
    fr.QStyleOption::operator=(*option);
    fr.rect = box;
    fr.backgroundColor = option->palette.color(QPalette::Button);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, p, w);
}

// A centred caption with one explicit line break, and its focus box.
void DrawButtonCaption(const QStyle *style, const QStyleOption *option, QPainter *p, const QRect &rect,
                       const QString &text, const QColor &colour, bool focusBox, const QWidget *w)
{
    const QString t = ReplaceFirstBreak(text);
    const QRect area = rect.adjusted(2, 2, -2, -2);
    const QSize measured = p->fontMetrics().boundingRect(area, Qt::AlignHCenter | CaptionFlags, t).size();
    // The text wraps inside the inset area, but the box is centred on the full rectangle and then
    // raised by one pixel: a text 13 high in a button 25 high starts at 6 - 1 = 5.
    const QRect box(rect.left() + (rect.width() - measured.width()) / 2,
                    rect.top() + (rect.height() - measured.height()) / 2 - 1, measured.width(), measured.height());
    p->setPen(colour);
    p->drawText(box, Qt::AlignHCenter | CaptionFlags, t);
    if (focusBox) DrawFocusBox(style, option, p, box.adjusted(-2, -2, 2, 2), w);
}

// Size of a caption wrapped within the area. Empty text counts as 0 by 0, so that a button without
// a caption reserves no room for one.
QSize MeasureCaption(QPainter *p, const QRect &area, const QString &text)
{
    if (text.isEmpty()) return QSize(0, 0);
    return p->fontMetrics().boundingRect(area, CaptionFlags, text).size();
}

// Glyph and caption laid out by the button's Margin, Spacing and Layout.
QRect DrawGlyphAndCaption(QPainter *p, const QRect &rect, const QString &rawText, const TGlyphSource &glyph,
                          TGlyphLayoutInput in, int frame, bool enabled, const QColor &colour)
{
    const QString text = ReplaceFirstBreak(rawText);
    const QSize gs = glyph.Size();
    QRect area = rect.adjusted(2, 2, -2, -2);
    // The glyph's room and a gap of 2 are taken from the wrapping area along the side it stands
    // on. In a button 100 wide with a glyph of 16 at the left, 96 - 18 = 78 pixels remain for the
    // text.
    if (in.layout == TGlyphLayout::Left || in.layout == TGlyphLayout::Right) area.setRight(area.right() - (gs.width() + 2));
    else area.setBottom(area.bottom() - (gs.height() + 2));
    // Sizes are filled in here, so callers set only the margin, the spacing, the layout and the
    // flags. The placement is worked out for a client area starting at 0,0, which is why
    // rect.topLeft() is added to both results.
    in.client = rect.size();
    in.glyph = gs;
    in.caption = MeasureCaption(p, area, text);
    const TGlyphPlacement at = PlaceGlyphAndCaption(in);
    glyph.Draw(p, rect.topLeft() + at.glyph, frame, enabled);
    const QRect box(rect.topLeft() + at.caption, in.caption);
    if (!text.isEmpty()) {
        p->setPen(colour);
        p->drawText(box, int(at.captionAlign) | CaptionFlags, text);
    }
    // The caption's box goes back to the caller, which draws the focus rectangle around it.
    return box;
}

// The strip must exist and pass StripUsable for ButtonFaceCount frames. Push, bit, menu and tool
// buttons all depend on this one picture.
bool ButtonsUsable(const TSkinData &skin)
{
    const QImage &img = skin.Buttons.Image;
    return !img.isNull() && StripUsable(img.width(), img.height(), ButtonFaceCount);
}

// Decides whether a combo box can be drawn in either reading direction. drawComplexControl relies
// on it: it dereferences ComboButton, divides by its frame count and treats every style other than
// 2 as style 1 without checking again.
bool ComboUsable(const TSkinData &skin)
{
    const TDataSkinBorder *c = skin.ComboButton.get();
    if (!c || c->Image.isNull() || !StripUsable(c->Image.width(), c->Image.height(), c->Frames)) return false;
    // Style 2 uses the SunkEdge picture only for right-to-left combos, but it is required here for
    // both directions, so changing the direction cannot lead to a missing picture.
    if (c->Style == 2) return skin.SunkEdge && !skin.SunkEdge->Image.isNull();
    return c->Style == 1;
}

// Accepts an up-down strip of exactly 8 frames. When it fails, the spin box is still painted from
// the skin, with the plain buttons of DrawPlainUpDownButton.
bool UpDownUsable(const TDataSkinBorder *e)
{
    return e && !e->Image.isNull() && e->Frames == 8 && StripUsable(e->Image.width(), e->Image.height(), 8);
}

// Who paints a kind of control: this unit itself or one of the three painter groups.
enum class TFamily { Own, Bars, Tabs, Scroll };

// Sorts a control kind into the group that paints it. A kind listed neither here nor in
// ElementsFor counts as Own, and ElementsFor then answers false for it, so it keeps the plain
// look.
TFamily FamilyOf(SkinStyle::TControlKind kind)
{
    using K = SkinStyle::TControlKind;
    switch (kind) {
    case K::StatusBar:
    case K::ProgressBar:
    case K::TrackBar:
    case K::GroupBox:
    case K::Panel:
    case K::Dialog:
    case K::Sizer: return TFamily::Bars;
    case K::TabWidget:
    case K::TabBar:
    case K::TabSheet:
    case K::Header: return TFamily::Tabs;
    case K::ScrollBar:
    case K::ScrollArea:
    case K::ListView: return TFamily::Scroll;
    default: return TFamily::Own;
    }
}

// Runs fn with the painter group of the kind (as a value of its type); false for the
// controls this unit paints itself.
template <class Fn>
bool WithFamily(SkinStyle::TControlKind kind, Fn &&fn)
{
    // The groups have only static functions; the empty object passed along merely carries the
    // type, which fn reads with decltype. A lambda given here is compiled for all three groups, so
    // each must offer the function it calls.
    switch (FamilyOf(kind)) {
    case TFamily::Bars: return fn(SkinBarPainters{});
    case TFamily::Tabs: return fn(SkinTabPainters{});
    case TFamily::Scroll: return fn(SkinScrollPainters{});
    case TFamily::Own: break;
    }
    return false;
}

// Tells whether the skin holds the pictures this kind needs. PaintingOf asks it before any
// drawing, so the paint code can divide by frame counts and use the pictures without testing them
// again. A new kind painted in this unit needs its own case here.
bool ElementsFor(SkinStyle::TControlKind kind, const TSkinData &skin)
{
    using K = SkinStyle::TControlKind;
    const TDataSkinButton &b = skin.Buttons;
    switch (kind) {
    case K::PushButton:
    case K::BitButton:
    case K::MenuButton:
    case K::ToolButton: return ButtonsUsable(skin);
    case K::CheckBox: return !b.CheckImage.isNull() && StripUsable(b.CheckImage.width(), b.CheckImage.height(), b.CheckFrames);
    case K::RadioButton: return !b.RadioImage.isNull() && StripUsable(b.RadioImage.width(), b.RadioImage.height(), b.RadioFrames);
    case K::ComboBox: return ComboUsable(skin);
    // Edits and spin boxes need no picture: their frame is drawn with pens, and the up-down
    // buttons have a plain form to fall back on.
    case K::Edit:
    case K::SpinBox: return true;
    case K::None: return false;
    default: return WithFamily(kind, [&](auto family) { return decltype(family)::Usable(kind, skin); });
    }
    return false;
}

// The flat frame of an edit: a shadow line with two white rings inside.
void DrawEditFrame(QPainter *p, const QRect &r, const TSkinData &skin)
{
    p->save();
    p->setBrush(Qt::NoBrush);
    p->setPen(SkinQColor(skin.ColourButtonShadow));
    // Drawing a rectangle with a one-pixel pen reaches one pixel past its width and height, so the
    // outline is shrunk by 1 to stay inside r; the inner rings move in by one pixel each.
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setPen(Qt::white);
    p->drawRect(r.adjusted(1, 1, -2, -2));
    p->drawRect(r.adjusted(2, 2, -3, -3));
    p->restore();
}

// Draws one spin button without a picture, from the skin's colours alone.
void DrawPlainUpDownButton(QPainter *p, const QRect &r, TSpinHalf half, int frame, const TSkinData &skin)
{
    // Hover and pressed look the same here: both take the shadow colour.
    const bool dark = frame == FramePressed || frame == FrameHot;
    p->fillRect(r, SkinQColor(dark ? skin.ColourButtonShadow : skin.ColourButtonFace));
    p->setPen(SkinQColor(skin.ColourButtonDkShadow));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0, 0, -1, -1));
    // A small arrow of pen lines, centred across and 2 pixels above the middle.
    const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2 - 2 + 1;
    // Three rows of 1, 3 and 5 pixels. The up arrow starts with its tip at cy - 1 and widens
    // downwards; the down arrow starts at cy + 1 and widens upwards, so both cover the same three
    // rows.
    for (int i = 0; i < 3; ++i) {
        const int y = half == TSpinHalf::Up ? cy - 1 + i : cy + 1 - i;
        p->drawLine(cx - i, y, cx + i, y);
    }
}

// Draws one half of the spin buttons, from the skin's up-down strip when it is usable and in plain
// colours otherwise.
void DrawUpDownHalf(QPainter *p, const QRect &r, TSpinHalf half, int frame, const TSkinData &skin)
{
    const TDataSkinBorder *e = skin.UpDownVert.get();
    if (!UpDownUsable(e)) return DrawPlainUpDownButton(p, r, half, frame, skin);
    const int index = UpDownElementFrame(frame, half);
    DrawFrame(*p, r, e->Image, index, e->Frames, true);
    // The second strip is laid over the first, centred and with the same frame number. It is
    // skipped when it is missing or has less than one pixel per frame.
    if (!e->Image2.isNull() && e->Image2.width() / e->Frames > 0) DrawFrameCentred(*p, r, e->Image2, index, e->Frames, true);
}

// The skin of the nearest skinned window above the control; null while none is skinned
// (or the window is closing).
TSkinData *WindowSkinOf(const QWidget *w)
{
    TSkinManage *manager = SkinManage();
    if (!w || !manager) return nullptr;
    // The search starts at the parent, so a skinned window is not itself painted as a control of
    // its own skin. It ends at the first skinned window found: if that one is closing or its skin
    // is empty, the control goes plain even when a window further up is skinned.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (TSkinWindowObject *form = manager->FindSkinForm(p)) {
            const int state = form->SkinState();
            if (state == TSkinWindowObject::StateClosing || state == TSkinWindowObject::StateClosed) return nullptr;
            TSkinData *skin = form->UsedSkin();
            return skin && !skin->Empty() ? skin : nullptr;
        }
    }
    return nullptr;
}

// The decision for one control at this moment. The skin is borrowed, not owned, and found has a
// meaning only when skin is set.
struct TControlPainting {
    TSkinData *skin = nullptr; // null: the plain look
    TSkinDiscovery found;
};

// Whether and how the control is painted from a skin now.
TControlPainting PaintingOf(const QWidget *w)
{
    if (!w) return {};
    const QVariant active = OwnProperty(w, SkinStyle::ActiveProperty);
    // A missing switch counts as on; only a property set to a false value keeps the control plain.
    if (active.isValid() && !active.toBool()) return {};
    TSkinData *skin = WindowSkinOf(w);
    if (!skin) return {};
    // The discovery is cached for each control, so anything that may change its outcome has to
    // call ForgetSkinDiscovery, as the event filter does for properties, parents and children.
    const TSkinDiscovery found = CachedSkinDiscovery(w, *skin);
    if (found.kind == TSkinPainterKind::None || !ElementsFor(found.kind, *skin)) return {};
    return TControlPainting{skin, found};
}

// The painters of this unit keep today's habit of wearing the skin's face; the groups' controls
// wear it when discovery says so.
bool WearsSkinFace(const TSkinDiscovery &found) { return FamilyOf(found.kind) == TFamily::Own || found.colourChange; }

// The call for a control that one of the painter groups draws from a skin now; empty for
// the controls this unit paints itself and for controls keeping the plain look.
std::optional<TSkinPaintCall> FamilyCall(const QStyle *style, const QWidget *w)
{
    if (!w) return std::nullopt;
    const TControlPainting painting = PaintingOf(w);
    if (!painting.skin || FamilyOf(painting.found.kind) == TFamily::Own) return std::nullopt;
    // The call holds the skin by reference, so it is meant to be used at once and not kept: the
    // next call may find another skin or none.
    return TSkinPaintCall{style, w, *painting.skin, painting.found.kind};
}

// The only events the painter groups answer; every other event of a polished control passes
// without looking its painter up.
bool GroupEvent(QEvent::Type type)
{
    // Called before the costlier FamilyCall for each event of each watched control. A group that
    // has to answer a further event type gets it only once that type is listed here.
    switch (type) {
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::Show:
    case QEvent::Enter:
    case QEvent::HoverEnter: return true;
    default: return false;
    }
}

// A property change that may change the control's painter (Tag, class name, its own
// "skinned" answer; the painter's mark excepted).
bool ChangesSkinDiscovery(const QByteArray &name) { return name != PainterMarkProperty; }

// The event filter treats a change of this property more lightly than others: it drops the cached
// discovery without syncing or repainting the control.
constexpr const char *SkinnedMarkProperty = "skinSkinned";

} // namespace SkinStyleUnit

using namespace SkinStyleUnit;

// QProxyStyle takes ownership of the base style.
SkinStyle::SkinStyle(QStyle *base) : QProxyStyle(base) {}

SkinStyle::~SkinStyle()
{
    // Controls still polished keep the colours they wear; their own come back here.
    const QList<const QObject *> keys = looks_.keys();
    // Works on a copy of the keys and looks each one up again, since restoring a control can set
    // off other code that changes looks_.
    for (const QObject *key : keys) {
        // polish stores only widgets in looks_, and entries leave it when their widget is
        // destroyed, so the cast back to QWidget holds.
        auto *w = const_cast<QWidget *>(static_cast<const QWidget *>(key));
        auto it = looks_.find(key);
        if (it == looks_.end()) continue;
        // The filter goes first, so the changes made by Restore no longer pass through this
        // object.
        w->removeEventFilter(this);
        Restore(w, *it);
    }
}

// The control's kind, by the skin's discovery when its window is skinned and by the widget alone
// otherwise. It does not say that the control is painted from a skin: the on/off switch and
// missing pictures count only in PaintingOf.
SkinStyle::TControlKind SkinStyle::KindOf(const QWidget *w)
{
    if (TSkinData *skin = WindowSkinOf(w)) return CachedSkinDiscovery(w, *skin).kind;
    return SkinPainterKindOf(w);
}

// Null means the plain look. The scroll bar painters ask this too, for the area around a bar, so
// that a bar goes plain together with its control.
TSkinData *SkinStyle::PaintingSkin(const QWidget *w) { return PaintingOf(w).skin; }

// True only while the control wears the skin's face colour in its palette; a control that was
// never polished gives false.
bool SkinStyle::ColoursApplied(const QWidget *w) const
{
    const auto it = looks_.constFind(w);
    return it != looks_.constEnd() && it->applied;
}

// Undoes exactly what SyncControl did, going by the flags in the record, and clears each flag as
// it goes. A second call therefore changes nothing, and a hover attribute that the control had
// before is left alone.
void SkinStyle::Restore(QWidget *w, TSavedLook &saved)
{
    if (saved.applied) {
        if (saved.ownPalette) {
            w->setPalette(saved.palette);
        } else {
            // A control without a palette of its own goes back to inheriting one. Clearing the
            // attribute matters because SyncControl reads it to tell whether the palette is the
            // control's own.
            w->setPalette(QPalette());
            w->setAttribute(Qt::WA_SetPalette, false);
        }
        saved.applied = false;
    }
    if (saved.marked) {
        saved.marked = false;
        SetPainterSkinnedMark(w, false);
    }
    if (saved.hoverAdded) {
        w->setAttribute(Qt::WA_Hover, false);
        saved.hoverAdded = false;
    }
}

// Connects to a skin's change signal once, however many controls use it; a second connection would
// refresh all controls twice for one change.
void SkinStyle::WatchSkin(TSkinData *skin)
{
    for (const QPointer<TSkinData> &s : std::as_const(watchedSkins_))
        if (s == skin) return;
    // Pointers to skins destroyed meanwhile have become null and are dropped before the new one is
    // added.
    watchedSkins_.removeAll(QPointer<TSkinData>());
    watchedSkins_.append(skin);
    connect(skin, &TSkinData::SkinChanged, this, &SkinStyle::RefreshControls);
}

// Brings a watched control into line with the current decision. It runs on polishing, before every
// paint, after property changes and when a skin changes, so each step first checks whether its
// work is already done. Controls not in looks_ are ignored.
void SkinStyle::SyncControl(QWidget *w)
{
    auto it = looks_.find(w);
    if (it == looks_.end()) return;
    TSavedLook &saved = *it;
    const TControlPainting painting = PaintingOf(w);
    if (!painting.skin) {
        Restore(w, saved);
        return;
    }
    TSkinData *skin = painting.skin;
    WatchSkin(skin);
    // Qt reports State_MouseOver and repaints on enter and leave only for widgets with the hover
    // attribute. It is recorded as added only if the control lacked it, so Restore does not take
    // away the control's own.
    if (!saved.hoverAdded && !w->testAttribute(Qt::WA_Hover)) {
        w->setAttribute(Qt::WA_Hover, true);
        saved.hoverAdded = true;
    }
    if (!saved.marked) {
        saved.marked = true;
        SetPainterSkinnedMark(w, true);
    }
    if (!WearsSkinFace(painting.found)) {
        // Painted without taking the face: a colour taken under an earlier choice goes back.
        if (saved.applied) {
            // Restore works on a copy with the hover and mark flags cleared, so it puts back the
            // palette alone. The record keeps both flags, because the control is still painted
            // from the skin.
            TSavedLook colours = saved;
            colours.hoverAdded = false;
            colours.marked = false;
            Restore(w, colours);
            saved.applied = false;
        }
        return;
    }
    const QRgb face = SkinColourToRgb(skin->ColourButtonFace);
    // The usual way out during a paint: the face is already in place and the palette is left
    // untouched.
    if (saved.applied && saved.face == face) return;
    // The control's own palette is saved only on the first change. When one skin colour replaces
    // another, the widget already wears a skin palette, and saving that would lose the original.
    if (!saved.applied) {
        saved.ownPalette = w->testAttribute(Qt::WA_SetPalette);
        saved.palette = w->palette();
    }
    // A control's own palette is kept apart from the two roles below. Without one, the resolve
    // mask is cleared, so only those two roles count as set and the rest go on being inherited.
    QPalette pal = saved.ownPalette ? saved.palette : QPalette();
    if (!saved.ownPalette) pal.setResolveMask(0);
    pal.setColor(QPalette::Button, QColor::fromRgb(face));
    pal.setColor(QPalette::Window, QColor::fromRgb(face));
    // Recorded before setPalette, which sends its change event at once: a SyncControl called from
    // there finds the same face applied and returns.
    saved.applied = true;
    saved.face = face;
    w->setPalette(pal);
}

// Runs when any watched skin changes and goes through all watched controls, whichever skin they
// use.
void SkinStyle::RefreshControls()
{
    // Flags, pictures and class map belong to the skin: every choice is made again.
    ForgetAllSkinDiscoveries();
    const QList<const QObject *> keys = looks_.keys();
    for (const QObject *key : keys) {
        auto *w = const_cast<QWidget *>(static_cast<const QWidget *>(key));
        SyncControl(w);
        // Repaints even when SyncControl changed nothing, since the skin's pictures may differ
        // while its face colour stays the same.
        w->update();
    }
}

// Starts watching a control. It may run more than once for the same widget, and also takes in a
// widget of no known kind if it carries the skin class property, because a skin's class map may
// still give it a painter.
void SkinStyle::polish(QWidget *w)
{
    QProxyStyle::polish(w);
    // Every control some rule may paint is watched; which painter it gets is decided when it
    // is painted, on the skin of its window then.
    if (!w || (SkinPainterKindOf(w) == TControlKind::None && !w->property(SkinClassProperty).isValid())) return;
    try {
        // A repeated polish must not replace the saved look or add a second connection.
        if (!looks_.contains(w)) {
            looks_.insert(w, TSavedLook{});
            w->installEventFilter(this);
            // By the time destroyed is emitted the widget part is gone; the pointer serves only as
            // a key and is not followed.
            connect(w, &QObject::destroyed, this, [this](QObject *o) { looks_.remove(o); });
        }
        SyncControl(w);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinStyle.polish> ") + ExceptionText(e));
    }
}

// Stops watching a control and returns its own look before the base style cleans up after itself.
void SkinStyle::unpolish(QWidget *w)
{
    if (w) {
        auto it = looks_.find(w);
        if (it != looks_.end()) {
            w->removeEventFilter(this);
            // Without this a later polish would add a second destroyed handler for the same
            // widget.
            disconnect(w, &QObject::destroyed, this, nullptr);
            Restore(w, *it);
            looks_.erase(it);
        }
    }
    QProxyStyle::unpolish(w);
}

// Keeps watched controls in step with their skin, then offers the event to the control's painter
// group. Returning true there keeps the event from the widget; exceptions are logged and the event
// goes on as usual.
bool SkinStyle::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (!watched->isWidgetType()) return QProxyStyle::eventFilter(watched, event);
        auto *w = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint:
            // The window may have been skinned or unskinned since the last paint.
            SyncControl(w);
            break;
        case QEvent::DynamicPropertyChange: {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
            // The painter's mark is set by this style itself and does not influence the choice of
            // painter.
            if (!ChangesSkinDiscovery(name)) break;
            ForgetSkinDiscovery(w);
            // The skinned mark is also the painter's own doing: a fresh choice is enough.
            if (name != SkinnedMarkProperty) {
                SyncControl(w);
                w->update();
            }
            break;
        }
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        // Only the cached answer is dropped when the surroundings change; the next paint asks
        // again.
        case QEvent::ChildRemoved: ForgetSkinDiscovery(w); break;
        default: break;
        }
        if (GroupEvent(event->type()))
            if (const auto c = FamilyCall(proxy(), w))
                if (WithFamily(c->kind, [&](auto f) { return decltype(f)::Event(*c, w, event); })) return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinStyle.Event> ") + ExceptionText(e));
    }
    return QProxyStyle::eventFilter(watched, event);
}

// Draws the small parts. A control of a painter group is offered to its group, and on false goes
// straight to the base style without reaching the code below; the parts painted here are the
// button face, the check and radio marks and the edit frame.
void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p, const QWidget *w) const
{
    if (const auto c = option ? FamilyCall(proxy(), w) : std::nullopt) {
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::DrawPrimitive(*c, element, option, p); })) return;
        return QProxyStyle::drawPrimitive(element, option, p, w);
    }
    TSkinData *skin = nullptr;
    // The skin is looked up only for the elements painted here, so all others reach the base style
    // without that cost.
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
    case PE_PanelLineEdit:
    case PE_FrameLineEdit: skin = PaintingSkin(w); break;
    default: break;
    }
    if (!skin || !option) return QProxyStyle::drawPrimitive(element, option, p, w);
    // The element alone is not enough, as one kind of control may draw another's element. Each
    // case checks the kind, and a mismatch breaks out to the base style at the end.
    const TControlKind kind = KindOf(w);
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelButtonCommand: {
        if (kind != TControlKind::PushButton && kind != TControlKind::BitButton && kind != TControlKind::MenuButton) break;
        const TButtonState s = ButtonStateOf(option, State_Sunken | State_On);
        if (!DrawsOverParent(w, *skin)) p->fillRect(option->rect, SkinQColor(skin->ColourButtonFace));
        DrawFace(p, option->rect, *skin, ButtonFrame(s));
        return;
    }
    case PE_IndicatorCheckBox: {
        if (kind != TControlKind::CheckBox) break;
        // The partial state is tested first, so it wins if both flags are set.
        const TCheckValue v = option->state & State_NoChange ? TCheckValue::Partial
                              : option->state & State_On    ? TCheckValue::Checked
                                                            : TCheckValue::Unchecked;
        const TDataSkinButton &b = skin->Buttons;
        DrawFrame(*p, option->rect, b.CheckImage, CheckBoxFrame(v, enabled, b.CheckFrames), b.CheckFrames, true);
        return;
    }
    case PE_IndicatorRadioButton: {
        if (kind != TControlKind::RadioButton) break;
        const TDataSkinButton &b = skin->Buttons;
        DrawFrame(*p, option->rect, b.RadioImage, RadioFrame(option->state & State_On, enabled, b.RadioFrames), b.RadioFrames,
                  true);
        return;
    }
    case PE_PanelLineEdit: {
        if (kind != TControlKind::Edit) break;
        p->fillRect(option->rect, option->palette.brush(QPalette::Base));
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        // The frame goes through proxy(), so it comes back to PE_FrameLineEdit here unless an
        // outer style takes it. A line width of 0 means an edit without a frame, which gets only
        // its background.
        if (frame && frame->lineWidth > 0) proxy()->drawPrimitive(PE_FrameLineEdit, option, p, w);
        return;
    }
    case PE_FrameLineEdit:
        if (kind != TControlKind::Edit) break;
        DrawEditFrame(p, option->rect, *skin);
        return;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, p, w);
}

// Draws push buttons, check boxes and radio buttons from their pieces. The pieces are requested
// through proxy(), so an outer style can replace any one of them. Other elements, kinds that do
// not fit the element and options of the wrong type go to the base style.
void SkinStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *p, const QWidget *w) const
{
    if (const auto c = option ? FamilyCall(proxy(), w) : std::nullopt) {
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::DrawControl(*c, element, option, p); })) return;
        return QProxyStyle::drawControl(element, option, p, w);
    }
    TSkinData *skin = nullptr;
    switch (element) {
    case CE_PushButton:
    case CE_PushButtonBevel:
    case CE_PushButtonLabel:
    case CE_CheckBox:
    case CE_RadioButton: skin = PaintingSkin(w); break;
    default: break;
    }
    if (!skin || !option) return QProxyStyle::drawControl(element, option, p, w);
    const TControlKind kind = KindOf(w);
    const bool pushKind = kind == TControlKind::PushButton || kind == TControlKind::BitButton || kind == TControlKind::MenuButton;
    const bool enabled = option->state & State_Enabled;
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button) return QProxyStyle::drawControl(element, option, p, w);
    switch (element) {
    case CE_PushButton:
        if (!pushKind) break;
        // The face comes first, as the label is drawn on top of it.
        proxy()->drawControl(CE_PushButtonBevel, option, p, w);
        proxy()->drawControl(CE_PushButtonLabel, option, p, w);
        return;
    case CE_PushButtonBevel:
        if (!pushKind) break;
        proxy()->drawPrimitive(PE_PanelButtonCommand, option, p, w);
        return;
    case CE_PushButtonLabel: {
        if (!pushKind) break;
        const TButtonState s = ButtonStateOf(option, State_Sunken | State_On);
        const int frame = ButtonFrame(s);
        const QColor colour = FrameTextColour(*skin, frame, option->palette.color(QPalette::ButtonText));
        const bool focusBox = s.focused && !skin->Options.Has(xoNoFocusRect);
        const QRect r = option->rect;
        p->save();
        if (kind == TControlKind::MenuButton) {
            constexpr int ArrowColumn = 17;
            const QString text = ReplaceFirstBreak(button->text);
            // The rightmost 17 pixels belong to the arrow, and the caption is centred in the rest:
            // in a button 100 wide, a text 40 wide starts at (100 - 17 - 40) / 2 + 2 = 23.
            const QRect area = QRect(r.left(), r.top(), r.width() - ArrowColumn, r.height()).adjusted(2, 2, -2, -2);
            const QSize m = MeasureCaption(p, area, text);
            const QRect box(r.left() + (r.width() - ArrowColumn - m.width()) / 2 + 2, r.top() + (r.height() - m.height() + 1) / 2,
                            m.width(), m.height());
            p->setPen(colour);
            p->drawText(box, CaptionFlags, text);
            const QColor arrow = SkinQColor(enabled ? SkinSysWindowText : SkinSysButtonShadow);
            const int mid = r.top() + r.height() / 2;
            // In a button 100 wide the triangle runs from 85 to 91, with its tip at 88 and three
            // pixels lower.
            const QPoint tri[3] = {QPoint(r.left() + r.width() - 15, mid - 1), QPoint(r.left() + r.width() - 9, mid - 1),
                                   QPoint(r.left() + r.width() - 12, mid + 2)};
            p->setPen(arrow);
            p->setBrush(arrow);
            p->drawPolygon(tri, 3);
            if (focusBox) DrawFocusBox(proxy(), option, p, box.adjusted(-2, -2, 2, 2), w);
        } else if (kind == TControlKind::BitButton) {
            const TGlyphSource glyph = GlyphOf(w, button->icon, button->iconSize);
            TGlyphLayoutInput in;
            in.margin = IntProperty(w, "Margin");
            in.spacing = IntProperty(w, "Spacing");
            in.layout = GlyphLayoutFromText(TextProperty(w, "Layout"));
            in.centred = TextProperty(w, "Alignment").toLower() == QLatin1String("tacenter");
            const QRect box = DrawGlyphAndCaption(p, r, button->text, glyph, in, frame, enabled, colour);
            // Without text the box has no size, so a button with only a glyph shows no focus
            // rectangle.
            if (focusBox && !button->text.isEmpty()) DrawFocusBox(proxy(), option, p, box.adjusted(-2, -2, 2, 2), w);
        } else {
            DrawButtonCaption(proxy(), option, p, r, button->text, colour, focusBox, w);
        }
        p->restore();
        return;
    }
    case CE_CheckBox:
    case CE_RadioButton: {
        const bool radio = element == CE_RadioButton;
        if (kind != (radio ? TControlKind::RadioButton : TControlKind::CheckBox)) break;
        const TDataSkinButton &b = skin->Buttons;
        const QImage &strip = radio ? b.RadioImage : b.CheckImage;
        const int frames = radio ? b.RadioFrames : b.CheckFrames;
        const QRect r = option->rect;
        if (!DrawsOverParent(w, *skin)) p->fillRect(r, SkinQColor(skin->ColourButtonFace));
        const bool textLeft = option->direction == Qt::RightToLeft;
        // The division is covered by ElementsFor, which has already checked this strip against its
        // frame count.
        const TCheckGeometry g = PlaceCheckBox(r, QSize(strip.width() / frames, strip.height()), textLeft, radio);
        // The mark is drawn from a copy of the option whose rectangle is only the box; the state
        // flags that pick its frame stay the same.
        QStyleOptionButton box(*button);
        box.rect = g.box;
        proxy()->drawPrimitive(radio ? PE_IndicatorRadioButton : PE_IndicatorCheckBox, &box, p, w);
        const QString text = ReplaceFirstBreak(button->text);
        const int flags = int(g.captionAlign) | CaptionFlags;
        const QSize m = text.isEmpty() ? QSize(0, 0) : p->fontMetrics().boundingRect(g.caption, flags, text).size();
        // Centres the text vertically: a text 14 high in a caption area 20 high moves down by 3.
        const QRect area = g.caption.translated(0, (g.caption.height() - m.height()) / 2);
        p->save();
        p->setPen(enabled ? option->palette.color(QPalette::WindowText) : SkinQColor(SkinSysButtonShadow));
        if (option->state & State_HasFocus && !text.isEmpty()) {
            QRect focus(area.topLeft(), m);
            // The focus rectangle follows right-aligned text: with an area 80 wide and a text 50
            // wide it moves 30 to the right. It is then clipped to the control.
            if (g.captionAlign & Qt::AlignRight) focus.translate(area.width() - m.width(), 0);
            focus = focus.adjusted(-2, -1, 2, 1).intersected(r);
            DrawFocusBox(proxy(), option, p, focus, w);
        }
        p->drawText(area, flags, text);
        p->restore();
        return;
    }
    default: break;
    }
    QProxyStyle::drawControl(element, option, p, w);
}

// Draws tool buttons, combo boxes and spin boxes, with the same way out to a painter group or the
// base style as the other drawing functions. Each branch has to restore the painter before it
// returns.
void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                                   const QWidget *w) const
{
    if (const auto c = option ? FamilyCall(proxy(), w) : std::nullopt) {
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::DrawComplexControl(*c, control, option, p); })) return;
        return QProxyStyle::drawComplexControl(control, option, p, w);
    }
    TSkinData *skin = nullptr;
    if (control == CC_ToolButton || control == CC_ComboBox || control == CC_SpinBox) skin = PaintingSkin(w);
    if (!skin || !option) return QProxyStyle::drawComplexControl(control, option, p, w);
    const TControlKind kind = KindOf(w);
    const bool enabled = option->state & State_Enabled;
    const QRect r = option->rect;
    if (control == CC_ToolButton && kind == TControlKind::ToolButton) {
        const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        if (!tool) return QProxyStyle::drawComplexControl(control, option, p, w);
        TButtonState s = ButtonStateOf(option, State_Sunken);
        s.focused = false; // a tool button shows no focus
        const int frame = ToolButtonFrame(s, option->state & State_On);
        p->save();
        if (!DrawsOverParent(w, *skin)) p->fillRect(r, SkinQColor(skin->ColourButtonFace));
        // The background is filled in any case, but whether a face goes on it depends on the frame
        // and on auto-raise.
        if (ToolButtonShowsFace(frame, option->state & State_AutoRaise)) DrawFace(p, r, *skin, frame);
        const QColor colour = FrameTextColour(*skin, frame, option->palette.color(QPalette::ButtonText));
        QRect content = r;
        if (tool->features & QStyleOptionToolButton::MenuButtonPopup) {
            const QRect menu = proxy()->subControlRect(control, tool, SC_ToolButtonMenu, w);
            // The menu part is cut off the right, so the glyph and caption are centred in what
            // remains.
            content = r.adjusted(0, 0, -menu.width(), 0);
            QStyleOption arrow(*option);
            arrow.rect = menu;
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, p, w);
        }
        // An arrow button shows the arrow in place of its glyph and caption, hence the early
        // return.
        if (tool->features & QStyleOptionToolButton::Arrow) {
            QStyleOption arrow(*option);
            arrow.rect = content.adjusted(3, 3, -3, -3);
            const PrimitiveElement pe = tool->arrowType == Qt::LeftArrow    ? PE_IndicatorArrowLeft
                                        : tool->arrowType == Qt::RightArrow ? PE_IndicatorArrowRight
                                        : tool->arrowType == Qt::UpArrow    ? PE_IndicatorArrowUp
                                                                            : PE_IndicatorArrowDown;
            proxy()->drawPrimitive(pe, &arrow, p, w);
            p->restore();
            return;
        }
        TGlyphSource glyph = GlyphOf(w, tool->icon, tool->iconSize);
        QString text = tool->text;
        // An icon-only button keeps its text when it has no glyph to show, since it would
        // otherwise be blank.
        if (tool->toolButtonStyle == Qt::ToolButtonIconOnly && !glyph.Size().isEmpty()) text.clear();
        if (tool->toolButtonStyle == Qt::ToolButtonTextOnly) glyph = TGlyphSource{};
        if (!glyph.Size().isEmpty()) {
            TGlyphLayoutInput in;
            in.margin = IntProperty(w, "Margin");
            in.spacing = IntProperty(w, "Spacing");
            const QString layout = TextProperty(w, "Layout");
            // The control's own "Layout" property wins over Qt's tool button style.
            in.layout = !layout.isEmpty()                                     ? GlyphLayoutFromText(layout)
                        : tool->toolButtonStyle == Qt::ToolButtonTextUnderIcon ? TGlyphLayout::Top
                                                                               : TGlyphLayout::Left;
            in.toolButton = true;
            DrawGlyphAndCaption(p, content, text, glyph, in, frame, enabled, colour);
        } else {
            DrawButtonCaption(proxy(), option, p, content, text, colour, false, w);
        }
        p->restore();
        return;
    }
    if (control == CC_ComboBox && kind == TControlKind::ComboBox) {
        // ComboUsable has made sure of this picture, and of SunkEdge for style 2, before a skin
        // was returned.
        const TDataSkinBorder &combo = *skin->ComboButton;
        const TButtonState s = ButtonStateOf(option, State_Sunken);
        const int frame = ButtonFrame(s);
        const bool leftButton = option->direction == Qt::RightToLeft;
        p->save();
        p->fillRect(r, option->palette.brush(QPalette::Base));
        if (combo.Style == 2) {
            // The mirrored set is the whole strip turned over, so its frames run from the right.
            const TDataSkinObject &picture = leftButton ? *skin->SunkEdge : static_cast<const TDataSkinObject &>(combo);
            // Frames count from 1, so with 5 frames the first becomes 5 and the second 4 in the
            // mirrored strip.
            const int index = leftButton ? combo.Frames + 1 - frame : frame;
            DrawSkinImage(*p, r, picture.Image, picture.Margins(), index, combo.Frames, true, false, false);
        } else {
            const int fw = combo.Image.width() / combo.Frames, fh = combo.Image.height();
            const QRect inner = r.adjusted(1, 1, -1, -1);
            const int column = proxy()->pixelMetric(PM_ScrollBarExtent, option, w);
            // QRect::right() is the last pixel inside, hence the + 1: in a combo 100 wide with a
            // button of 17, the button covers 82 to 98.
            QRect button(leftButton ? inner.left() : inner.right() + 1 - fw, inner.top(), fw, inner.height());
            // A picture lower than the scroll-bar extent keeps its own height; a taller one is
            // fitted to the inner height.
            if (fh < column) button.setHeight(fh);
            p->setPen(SkinQColor(skin->ColourButtonShadow));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
            DrawFrame(*p, button, combo.Image, frame, combo.Frames, true);
        }
        p->restore();
        return;
    }
    if (control == CC_SpinBox && kind == TControlKind::SpinBox) {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin) return QProxyStyle::drawComplexControl(control, option, p, w);
        p->save();
        p->fillRect(r, option->palette.brush(QPalette::Base));
        if (spin->frame) DrawEditFrame(p, r, *skin);
        if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            const QRect up = proxy()->subControlRect(control, spin, SC_SpinBoxUp, w);
            const QRect down = proxy()->subControlRect(control, spin, SC_SpinBoxDown, w);
            const QRect buttons = up.united(down);
            p->fillRect(buttons, Qt::white);
            // EmbeddedSpinRect works in the control's own coordinates, so the rectangle is moved
            // to start from 0,0 and the result moved back.
            const QRect inside = EmbeddedSpinRect(buttons.translated(-r.topLeft()), r.size()).translated(r.topLeft());
            p->fillRect(inside, SkinQColor(skin->ColourButtonFace));
            // The mouse can be on one half only; SpinHalfFrame gets this with the pressed state
            // and chooses a frame for each half separately.
            const TSpinHalf mouse = spin->activeSubControls & SC_SpinBoxUp     ? TSpinHalf::Up
                                    : spin->activeSubControls & SC_SpinBoxDown ? TSpinHalf::Down
                                                                               : TSpinHalf::None;
            const bool pressed = option->state & State_Sunken;
            for (TSpinHalf half : {TSpinHalf::Up, TSpinHalf::Down})
                DrawUpDownHalf(p, SpinHalfRect(inside, half, false), half, SpinHalfFrame(half, mouse, pressed, enabled), *skin);
        }
        p->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, p, w);
}

// Lets a painter group say where its parts lie, so that hit testing matches what the group draws.
// When the group answers false, r is ignored and the base style decides.
QRect SkinStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sc, const QWidget *w) const
{
    QRect r;
    if (const auto c = option ? FamilyCall(proxy(), w) : std::nullopt)
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::SubControlRect(*c, control, option, sc, r); })) return r;
    return QProxyStyle::subControlRect(control, option, sc, w);
}

QRect SkinStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *w) const
{
    QRect r;
    if (const auto c = option ? FamilyCall(proxy(), w) : std::nullopt)
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::SubElementRect(*c, element, option, r); })) return r;
    return QProxyStyle::subElementRect(element, option, w);
}

// Unlike the drawing functions, this passes a null option on to the group. The scroll bar painters
// call it again for the scroll-bar extent while measuring; their group leaves metrics alone, so
// the base style answers and the call does not loop.
int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *w) const
{
    int n = 0;
    if (const auto c = FamilyCall(proxy(), w))
        if (WithFamily(c->kind, [&](auto f) { return decltype(f)::PixelMetric(*c, metric, option, n); })) return n;
    return QProxyStyle::pixelMetric(metric, option, w);
}

void InstallSkinStyle()
{
    // Widget styles exist only with a QApplication; a plain core or GUI application is left as it
    // is.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    // Walks down through the proxies, so a second call does nothing even if another proxy was put
    // on top of the skin style since.
    for (QStyle *s = QApplication::style(); s;) {
        if (qobject_cast<SkinStyle *>(s)) return;
        auto *proxy = qobject_cast<QProxyStyle *>(s);
        s = proxy ? proxy->baseStyle() : nullptr;
    }
    // Another skin proxy already in place (the menu look) stays beneath the painters; a plain
    // style is replaced by a fresh one of its kind.
    QStyle *current = QApplication::style();
    QStyle *base = qobject_cast<QProxyStyle *>(current) ? current : QStyleFactory::create(current->name());
    // The application takes ownership of the new style, which in turn owns its base.
    QApplication::setStyle(new SkinStyle(base));
}

// Switches skin painting on or off for one control; a null widget is ignored. For a watched
// control the property change reaches the event filter, which syncs and repaints it, so no further
// call is needed.
void SetSkinPainting(QWidget *widget, bool on)
{
    if (widget) widget->setProperty(SkinStyle::ActiveProperty, on);
}
