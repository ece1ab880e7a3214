// The painters of tab rows, pages and column headers on skinned windows.
//
// A page control (QTabWidget) gets its page border from the skin's pane picture (corners
// and edges only; the page paints its own middle), turned for the side its tabs sit on.
// Its tabs, and those of a tab set (a QTabBar of its own), are cut from the Tabs strip:
// frame 2 for the current tab, 1 for the others, drawn lying down and stood up for tabs on
// the left or right. A page control whose Tag is 7777 with its tabs on top shows a small
// X box on every tab; a press on it asks the skinned window, and unless the window deals
// with it the page is closed. A tab set draws only the tabs that fit whole. Pages are filled
// with the skin's face colour. Header sections come from the Headerbar strip, frame 2 for
// the section under the mouse.

#include "skin/painters/SkinPainterFamily.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"
#include "skin/painters/SkinTabRules.h"

#include <QEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace SkinTabRules;

namespace SkinTabPaintUnit {

bool TabStripReady(const TSkinData &skin)
{
    return skin.Tabs && StripFramesUsable(skin.Tabs->Image.size(), skin.Tabs->Frames);
}

bool HeaderStripReady(const TSkinData &skin)
{
    return skin.Headerbar && StripFramesUsable(skin.Headerbar->Image.size(), skin.Headerbar->Frames);
}

// The page border picture of the skin, null when it has none.
const QImage *TabPanePicture(const TSkinData &skin)
{
    if (!skin.Tabs) return nullptr;
    const QImage *picture = nullptr;
    switch (PaneSource(skin.Tabs->Style)) {
    case TPaneSource::TabsBorder: picture = &skin.Tabs->Image2; break;
    case TPaneSource::TabPane: picture = skin.TabPane ? &skin.TabPane->Image : nullptr; break;
    case TPaneSource::None: break;
    }
    return picture && !picture->isNull() ? picture : nullptr;
}

TTabSide SideOfShape(QTabBar::Shape shape)
{
    switch (shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth: return TTabSide::Bottom;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest: return TTabSide::Left;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast: return TTabSide::Right;
    default: return TTabSide::Top;
    }
}

TTabSide SideOfPosition(QTabWidget::TabPosition position)
{
    switch (position) {
    case QTabWidget::South: return TTabSide::Bottom;
    case QTabWidget::West: return TTabSide::Left;
    case QTabWidget::East: return TTabSide::Right;
    case QTabWidget::North: break;
    }
    return TTabSide::Top;
}

void TurnTabPicture(QImage &image, TTabTurn turn)
{
    switch (turn) {
    case TTabTurn::UpsideDown: FlipBitmap(image); break;
    case TTabTurn::Anticlockwise: RotateLeft(image); break;
    case TTabTurn::Clockwise: RotateRight(image); break;
    case TTabTurn::None: break;
    }
}

// The page control whose tab row the bar is; null for a tab set.
QTabWidget *OwningTabWidget(const QWidget *bar)
{
    auto *tabs = bar ? qobject_cast<QTabWidget *>(bar->parentWidget()) : nullptr;
    return tabs && tabs->tabBar() == bar ? tabs : nullptr;
}

bool ClosableTabs(const QTabWidget *tabs)
{
    return tabs && ShowsCloseBoxes(SkinWidgetTag(tabs), SideOfPosition(tabs->tabPosition()));
}

// A tab set's scroll arrows are showing.
bool TabSetScrollerShown(const QWidget *bar)
{
    for (const QToolButton *b : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (!b->isHidden()) return true;
    return false;
}

void DrawTabCloseBox(QPainter &p, const QRect &box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    // drawRect outlines one pixel past the rectangle's size, so the outline covers the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
    p.restore();
}

// The icon followed by the text, centred as one block (never closer than a pixel to the
// left edge), both centred up and down; the text is cut at the rectangle's sides.
void DrawIconAndCentredText(QPainter &p, const QRect &rect, const QIcon &icon, const QSize &iconSize, const QString &text,
                            const QColor &colour, bool enabled)
{
    const bool showIcon = !icon.isNull() && iconSize.isValid() && iconSize.width() < rect.width();
    const int iconWidth = showIcon ? iconSize.width() : 0;
    const QFontMetrics fm = p.fontMetrics();
    const int textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    int offset = (rect.width() - iconWidth - textWidth) / 2;
    if (offset < 2) offset = 1;
    int x = rect.left() + offset;
    if (showIcon) {
        const QPixmap pm = icon.pixmap(iconSize, enabled ? QIcon::Normal : QIcon::Disabled);
        p.drawPixmap(x, rect.top() + (rect.height() - iconSize.height()) / 2, pm);
        x += iconWidth;
    }
    if (text.isEmpty()) return;
    p.save();
    p.setClipRect(rect);
    p.setPen(colour);
    p.drawText(QRect(x, rect.top(), std::max(textWidth, 0) + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text);
    p.restore();
}

// One tab: its face from the Tabs strip, its close box, its icon and text, drawn lying down
// for tabs on the left or right and stood up onto the painter.
bool DrawSkinTab(const TSkinPaintCall &c, const QStyleOption *o, QPainter *p, bool shape, bool label)
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(o);
    if (!tab || !c.skin.Tabs) return false;
    const TDataSkinBorder &tabs = *c.skin.Tabs;
    const QRect r = tab->rect;
    if (r.width() <= 0 || r.height() <= 0) return true;
    const QTabWidget *owner = OwningTabWidget(c.widget);
    const bool tabSet = owner == nullptr;
    const TTabSide side = SideOfShape(tab->shape);
    const QColor face = SkinQColor(c.skin.ColourButtonFace);
    if (tabSet && c.widget) {
        const bool across = side == TTabSide::Left || side == TTabSide::Right;
        const bool fits = across ? TabSetTabFits(r.top(), r.height(), c.widget->height(), TabSetScrollerShown(c.widget))
                                 : TabSetTabFits(r.left(), r.width(), c.widget->width(), TabSetScrollerShown(c.widget));
        if (!fits) {
            if (shape) p->fillRect(r, face);
            return true;
        }
    }
    const bool current = tab->state & QStyle::State_Selected;
    const bool enabled = tab->state & QStyle::State_Enabled;
    const int frame = TabFrame(current, tabs.Frames);
    QImage lying(LyingSize(r.size(), side), QImage::Format_ARGB32_Premultiplied);
    lying.fill(Qt::transparent);
    {
        QPainter ip(&lying);
        ip.setFont(p->font());
        if (shape) {
            ip.fillRect(lying.rect(), face);
            QImage strip = tabs.Image;
            TurnTabPicture(strip, StripTurn(side, tabSet));
            DrawSkinImage(ip, lying.rect(), strip, tabs.Margins(), frame, tabs.Frames, tabs.Trans != 0, tabs.Tile != 0, false);
            if (ClosableTabs(owner)) DrawTabCloseBox(ip, CloseBoxRect(lying.rect()));
        }
        if (label) {
            const QColor colour = !enabled                     ? SkinQColor(c.skin.ColourButtonShadow)
                                  : frame == TabFrameCurrent ? SkinQColor(tabs.MouseOverColour2)
                                                             : SkinQColor(tabs.NormalColour2);
            DrawIconAndCentredText(ip, lying.rect(), tab->icon, tab->iconSize, tab->text, colour, enabled);
        }
    }
    TurnTabPicture(lying, RowTurn(side));
    p->drawImage(r.topLeft(), lying);
    return true;
}

// The page border over the pane, corners and edges only, on the skin's face.
bool DrawTabPane(const TSkinPaintCall &c, const QStyleOption *o, QPainter *p)
{
    const QImage *pane = TabPanePicture(c.skin);
    if (!pane) return false;
    const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(o);
    const TTabSide side = frame ? SideOfShape(frame->shape) : TTabSide::Top;
    const int style = c.skin.Tabs->Style;
    const QMargins margins = PaneMargins(style, c.skin.TabPane ? c.skin.TabPane->Margins() : QMargins());
    p->fillRect(o->rect, SkinQColor(c.skin.ColourButtonFace));
    try {
        QImage picture = *pane;
        TurnTabPicture(picture, PaneTurn(side));
        StretchNinePart(*p, o->rect, picture, margins, 1, 1, false);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinTab.Pane> ") + ExceptionText(e));
    }
    return true;
}

// Follows the mouse over a header's sections (its viewport receives the mouse) and keeps
// the section under it hot until the mouse leaves the header.
class TSkinHeaderHotWatch final : public QObject {
public:
    static constexpr const char *Name = "skinHeaderHotWatch";

    explicit TSkinHeaderHotWatch(QHeaderView *header) : header_(header), viewport_(header->viewport())
    {
        // Named before it joins the header, so the child event of joining finds it there.
        setObjectName(QLatin1String(Name));
        setParent(header);
        if (viewport_) viewport_->installEventFilter(this);
    }

    static TSkinHeaderHotWatch *Of(const QHeaderView *header)
    {
        if (!header) return nullptr;
        for (QObject *child : header->children())
            if (child->objectName() == QLatin1String(Name))
                if (auto *watch = dynamic_cast<TSkinHeaderHotWatch *>(child)) return watch;
        return nullptr;
    }
    static TSkinHeaderHotWatch *Ensure(QHeaderView *header)
    {
        if (TSkinHeaderHotWatch *watch = Of(header)) return watch;
        return header ? new TSkinHeaderHotWatch(header) : nullptr;
    }

    int Hot() const { return hot_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        try {
            if (watched == viewport_) {
                switch (event->type()) {
                case QEvent::MouseMove: Track(static_cast<QMouseEvent *>(event)->position().toPoint()); break;
                case QEvent::HoverEnter:
                case QEvent::HoverMove: Track(static_cast<QHoverEvent *>(event)->position().toPoint()); break;
                case QEvent::Leave:
                case QEvent::HoverLeave: SetHot(-1); break;
                default: break;
                }
            }
        } catch (const std::exception &e) {
            TryErrLog(QStringLiteral("<SkinHeader.Track> ") + ExceptionText(e));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Every section's place in the viewport, by logical index; hidden ones null.
    QList<QRect> SectionRects() const
    {
        QList<QRect> rects;
        if (!header_ || !viewport_) return rects;
        const int n = header_->count();
        rects.resize(n);
        const bool horizontal = header_->orientation() == Qt::Horizontal;
        for (int i = 0; i < n; ++i) {
            if (header_->isSectionHidden(i)) continue;
            const int at = header_->sectionViewportPosition(i), size = header_->sectionSize(i);
            if (size <= 0) continue;
            rects[i] = horizontal ? QRect(at, 0, size, viewport_->height()) : QRect(0, at, viewport_->width(), size);
        }
        return rects;
    }
    void Track(const QPoint &point) { SetHot(TrackHotSection(SectionRects(), point, hot_)); }
    void SetHot(int hot)
    {
        if (hot == hot_) return;
        hot_ = hot;
        if (viewport_) viewport_->update();
    }

    QPointer<QHeaderView> header_;
    QPointer<QWidget> viewport_;
    int hot_ = -1;
};

bool DrawHeaderSection(const TSkinPaintCall &c, const QStyleOption *o, QPainter *p, bool emptyArea)
{
    if (!HeaderStripReady(c.skin)) return false;
    auto *header = qobject_cast<QHeaderView *>(const_cast<QWidget *>(c.widget));
    if (!header) return false;
    const TDataSkinObject &bar = *c.skin.Headerbar;
    bool hot = false;
    if (!emptyArea) {
        const auto *section = qstyleoption_cast<const QStyleOptionHeader *>(o);
        if (!section) return false;
        const TSkinHeaderHotWatch *watch = TSkinHeaderHotWatch::Ensure(header);
        hot = watch && watch->Hot() >= 0 && watch->Hot() == section->section;
    }
    DrawSkinImage(*p, o->rect, bar.Image, bar.Margins(), HeaderFrame(hot, bar.Frames), bar.Frames, false, bar.Tile != 0, false);
    return true;
}

// The skinned window the control sits on (the window the skin manager skinned).
QWidget *TabSkinnedWindow(QWidget *control)
{
    TSkinManage *manager = SkinManage();
    if (!manager) return nullptr;
    for (QWidget *p = control; p; p = p->parentWidget())
        if (TSkinWindowObject *form = manager->FindSkinForm(p)) return form->Window();
    return nullptr;
}

// A close box was pressed: once the press is over, the skinned window is asked, and unless
// it dealt with the request the page is taken out and freed. The page is looked up again
// at each step, so a page that went away meanwhile is left alone.
void RequestTabClose(QTabWidget *tabs, int index)
{
    QPointer<QTabWidget> guard(tabs);
    QPointer<QWidget> page(tabs->widget(index));
    if (!page) return;
    QMetaObject::invokeMethod(
        tabs,
        [guard, page]() {
            try {
                if (!guard || !page || guard->indexOf(page) < 0) return;
                bool taken = false;
                QWidget *window = TabSkinnedWindow(guard);
                if (window && window->metaObject()->indexOfMethod(TabCloseAnswerSignature) >= 0) {
                    const bool called =
                        QMetaObject::invokeMethod(window, "tabCloseRequested", Qt::DirectConnection, Q_RETURN_ARG(bool, taken),
                                                  Q_ARG(QTabWidget *, guard.data()), Q_ARG(int, guard->indexOf(page)));
                    if (!called) TryErrLog(QStringLiteral("<SkinTab.CloseBox> the window's answer could not be called"));
                }
                if (taken || !guard || !page) return;
                const int at = guard->indexOf(page);
                if (at < 0) return;
                guard->removeTab(at);
                delete page.data();
            } catch (const std::exception &e) {
                TryErrLog(QStringLiteral("<SkinTab.CloseBox> ") + ExceptionText(e));
            }
        },
        Qt::QueuedConnection);
}

bool PressOnCloseBox(QTabBar *bar, QMouseEvent *press)
{
    if (press->button() != Qt::LeftButton) return false;
    QTabWidget *tabs = OwningTabWidget(bar);
    if (!ClosableTabs(tabs)) return false;
    QList<QRect> rects;
    for (int i = 0; i < bar->count(); ++i) rects.append(bar->tabRect(i));
    const int hit = CloseBoxAt(rects, press->position().toPoint());
    if (hit < 0) return false;
    RequestTabClose(tabs, hit);
    return true;
}

} // namespace SkinTabPaintUnit

using namespace SkinTabPaintUnit;

bool SkinTabPainters::Usable(TSkinPainterKind kind, const TSkinData &skin)
{
    switch (kind) {
    case TSkinPainterKind::TabWidget:
    case TSkinPainterKind::TabSheet: return skin.Tabs != nullptr;
    case TSkinPainterKind::TabBar: return TabStripReady(skin);
    case TSkinPainterKind::Header: return HeaderStripReady(skin);
    default: return false;
    }
}

bool SkinTabPainters::DrawPrimitive(const TSkinPaintCall &c, QStyle::PrimitiveElement e, const QStyleOption *o, QPainter *p)
{
    if (e == QStyle::PE_FrameTabWidget && c.kind == TSkinPainterKind::TabWidget) return DrawTabPane(c, o, p);
    return false;
}

bool SkinTabPainters::DrawControl(const TSkinPaintCall &c, QStyle::ControlElement e, const QStyleOption *o, QPainter *p)
{
    switch (c.kind) {
    case TSkinPainterKind::TabBar:
        if (!TabStripReady(c.skin)) return false;
        switch (e) {
        case QStyle::CE_TabBarTab: return DrawSkinTab(c, o, p, true, true);
        case QStyle::CE_TabBarTabShape: return DrawSkinTab(c, o, p, true, false);
        case QStyle::CE_TabBarTabLabel: return DrawSkinTab(c, o, p, false, true);
        default: return false;
        }
    case TSkinPainterKind::Header:
        if (e == QStyle::CE_HeaderSection) return DrawHeaderSection(c, o, p, false);
        if (e == QStyle::CE_HeaderEmptyArea) return DrawHeaderSection(c, o, p, true);
        return false;
    default: return false;
    }
}

bool SkinTabPainters::DrawComplexControl(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QPainter *)
{
    return false;
}

bool SkinTabPainters::SubControlRect(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QStyle::SubControl,
                                     QRect &)
{
    return false;
}

bool SkinTabPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }

bool SkinTabPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }

bool SkinTabPainters::Event(const TSkinPaintCall &c, QWidget *w, QEvent *event)
{
    switch (c.kind) {
    case TSkinPainterKind::TabBar:
        if (event->type() == QEvent::MouseButtonPress)
            if (auto *bar = qobject_cast<QTabBar *>(w)) return PressOnCloseBox(bar, static_cast<QMouseEvent *>(event));
        return false;
    case TSkinPainterKind::TabSheet:
        if (event->type() == QEvent::Paint) {
            // The page shows the skin's face; what the page paints itself comes on top.
            QPainter p(w);
            p.fillRect(static_cast<QPaintEvent *>(event)->rect(), SkinQColor(c.skin.ColourButtonFace));
        }
        return false;
    case TSkinPainterKind::Header:
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Enter:
        case QEvent::HoverEnter:
            if (auto *header = qobject_cast<QHeaderView *>(w)) TSkinHeaderHotWatch::Ensure(header);
            break;
        default: break;
        }
        return false;
    default: return false;
    }
}
