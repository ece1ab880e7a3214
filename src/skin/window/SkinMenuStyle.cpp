/*
 * Draws and measures menu bars and popup menus with a skin's pictures and colours, and leaves to
 * the base style whatever no skin covers. The overridden metric, size and draw methods ask Choice
 * which skin the widget wears; the rule behind it, ManagerMenuSkin by default, climbs from a popup
 * to its menu bar and from there to the window's form. A choice with a null Skin sends the call on
 * to QProxyStyle. Items repaint their own piece of the background before drawing over it, so the
 * background has to come out the same for each item as for the whole menu. Failures in choosing or
 * drawing are logged, not passed into Qt.
 */
#include "skin/window/SkinMenuStyle.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"
#include "skin/window/SkinCaptionButtons.h"
#include "skin/window/WinSkinForm.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace SkinMenuStyleUnit {

// Bounds the walk from a submenu to the menu it opens from.
constexpr int MaxMenuDepth = 32;

bool HasImage(const std::unique_ptr<TDataSkinObject> &e) { return e && !e->Image.isNull() && e->Frames > 0; }

// The menu bar a popup opens from, through any chain of parent popups; null for a popup
// of its own. root receives the outermost popup.
QMenuBar *BarOf(const QMenu *menu, const QMenu *&root)
{
    // Starting at the menu itself leaves root naming a usable popup even when no parent is found.
    root = menu;
    // The limit ends the walk if menus contain one another in a circle; after 32 steps the answer
    // is null, as for a popup without a bar.
    for (int depth = 0; depth < MaxMenuDepth && root; ++depth) {
        const QMenu *parentMenu = nullptr;
        // A menu's own action is associated with the widgets the menu was added to, so its bar or
        // parent menu turns up here. A bar ends the search at once; of several parent menus the
        // last in the list is followed.
        for (QObject *o : root->menuAction()->associatedObjects()) {
            if (auto *bar = qobject_cast<QMenuBar *>(o)) return bar;
            if (auto *m = qobject_cast<QMenu *>(o); m && m != root) parentMenu = m;
        }
        // With neither bar nor parent, root is the outermost popup, and the caller goes on to
        // judge that one by its tag and its parent.
        if (!parentMenu) return nullptr;
        root = parentMenu;
    }
    return nullptr;
}

// The parent alone does not decide: another popup may also have the MDI child as its parent, so
// the menu must be the very one systemMenu() returns.
bool IsMdiSystemMenu(const QMenu *menu)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(menu->parentWidget());
    return sub && sub->systemMenu() == menu;
}

// A bar takes the skin of its window's form, and only while that form's frame is skinned and its
// state is StateSkinned or StateChanging. In the states before and after, the bar falls back to
// the base style. The answer is worked out anew on each call, so a form that closes loses its
// bar's skin without anything to reset here.
TMenuSkinChoice BarSkin(const QMenuBar *bar)
{
    TSkinManage *manager = SkinManage();
    if (!bar || !manager || !manager->Enabled()) return {};
    auto *form = dynamic_cast<TWinSkinForm *>(manager->FindSkinForm(bar->window()));
    // A form that belongs to an MDI child gives a bar no skin, even when the child's own frame is
    // skinned.
    if (!form || !form->FrameSkinned() || form->FrameKind() == TSkinWindowObject::KindMdiChild) return {};
    const int state = form->SkinState();
    if (state != TSkinWindowObject::StateSkinned && state != TSkinWindowObject::StateChanging) return {};
    const TSkinData *skin = form->UsedSkin();
    if (!skin || skin->Empty()) return {};
    return {skin, mkMainMenu, form->Active()};
}

// The image and check columns of an item share this side.
constexpr int CheckSide = 16;

void DrawCheckMark(QPainter &p, const QRect &box)
{
    // The tick is centred in the box, one pixel right and down.
    const QPoint c = box.center() + QPoint(1, 1);
    p.save();
    // The tick is a fixed pattern of pixels, which smoothing would blur; save and restore keep the
    // change away from the rest of the item.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(SkinQColor(SkinSysButtonText), 2));
    // In a box at 0,0 with side 16, center() is 7,7 and c is 8,8, so the tick runs from 5,8 down
    // to 7,10 and up to 11,6.
    const QPoint pts[] = {c + QPoint(-3, 0), c + QPoint(-1, 2), c + QPoint(3, -2)};
    p.drawPolyline(pts, 3);
    p.restore();
}

// A checked image's box: a dither of button face and highlight in a sunken edge.
void DrawSunkenBox(QPainter &p, const QRect &box)
{
    // The solid highlight goes first because the pattern brush sets only part of the pixels and
    // leaves the others showing through; the two together make the dither.
    p.fillRect(box, SkinQColor(SkinSysButtonHighlight));
    p.fillRect(box, QBrush(SkinQColor(SkinSysButtonFace), Qt::Dense4Pattern));
    p.setPen(SkinQColor(SkinSysButtonShadow));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    // The light edges come second, so the two corners they share with the dark ones, top right and
    // bottom left, end up light. The pen stays changed on return; DrawItemContent sets its own
    // before it writes the caption.
    p.setPen(SkinQColor(SkinSysButtonHighlight));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
}

} // namespace SkinMenuStyleUnit

TMenuSkinChoice ManagerMenuSkin(const QWidget *widget)
{
    using namespace SkinMenuStyleUnit;
    if (!widget) return {};
    if (auto *bar = qobject_cast<const QMenuBar *>(widget)) return BarSkin(bar);
    auto *menu = qobject_cast<const QMenu *>(widget);
    TSkinManage *manager = SkinManage();
    if (!menu || !manager || !manager->Enabled()) return {};
    const QMenu *root = menu;
    // A popup that hangs from a bar is judged by the bar alone: the control and tag tests further
    // down do not apply to it. If the bar has no skin, c.Skin stays null and the popup is
    // unskinned as well.
    if (QMenuBar *bar = BarOf(menu, root)) {
        TMenuSkinChoice c = BarSkin(bar);
        c.Kind = mkMainMenu;
        // An open popup counts as active whatever the state of the bar's window.
        c.Active = true;
        return c;
    }
    // The skin, and below it the tag, are taken from the outermost popup, so a submenu gets the
    // same answer as the menu it opens from.
    TSkinData *skin = manager->ChooseSkinData(root);
    if (!skin || skin->Empty() || !skin->Active()) return {};
    const int tag = SkinWidgetTag(root);
    const bool mdiSystem = IsMdiSystemMenu(root);
    // System menus are admitted by xcSystemMenu instead of xcPopupMenu, and DisableTag is not
    // asked for them. Only an MDI child's own system menu is measured by its text alone; a menu
    // carrying SkinSystemMenuTag is measured as an ordinary popup.
    if (mdiSystem || tag == SkinSystemMenuTag) {
        if (!skin->SkinControls.Has(xcSystemMenu)) return {};
        return {skin, mdiSystem ? mkTextOnly : mkPopupMenu, true};
    }
    if (!skin->SkinControls.Has(xcPopupMenu) || tag == skin->DisableTag || tag == SkinQuery::NeverSkinTag) return {};
    return {skin, mkPopupMenu, true};
}

TSkinMenuStyle::TSkinMenuStyle(QStyle *base) : QProxyStyle(base), resolver_(ManagerMenuSkin) {}

TMenuSkinChoice TSkinMenuStyle::Choice(const QWidget *widget) const
{
    // No resolver or no widget means unskinned, so that callers need to test nothing but Skin.
    if (!resolver_ || !widget) return {};
    // Callers reach this from Qt's layout and paint code, outside their own try blocks. A resolver
    // that throws is therefore logged here and counts as no skin, which leads the caller to the
    // base style.
    try {
        return resolver_(widget);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinMenuStyle> ") + ExceptionText(e));
        return {};
    }
}

int TSkinMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_MenuBarHMargin:
    case PM_MenuBarItemSpacing:
    case PM_MenuBarPanelWidth:
        if (const TMenuSkinChoice c = Choice(widget); c.Skin && qobject_cast<const QMenuBar *>(widget)) {
            // Zero spacing and panel width set the buttons edge to edge, which leaves the
            // horizontal margin alone to decide where the first one starts.
            if (metric != PM_MenuBarHMargin) return 0;
            return SkinMenuGeometry::MenuBarStart(c.Skin->MenuBar.get(), widget->width(),
                                                  widget->layoutDirection() == Qt::RightToLeft);
        }
        break;
    case PM_MenuPanelWidth:
        // QMenu insets its items by this width, which keeps them off the ring. Without a popup
        // frame the base style's width holds, in step with drawPrimitive, which then leaves the
        // frame and panel to the base style too.
        if (const TMenuSkinChoice c = Choice(widget); c.Skin && qobject_cast<const QMenu *>(widget) &&
                                                      SkinMenuGeometry::HasPopupFrame(*c.Skin))
            return SkinMenuGeometry::PopupBorder;
        break;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize TSkinMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    if (type != CT_MenuBarItem && type != CT_MenuItem) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    const TMenuSkinChoice c = Choice(widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!c.Skin || !item) return base;
    if (type == CT_MenuBarItem) {
        if (!qobject_cast<const QMenuBar *>(widget)) return base;
        // The width is built from size, the content's width before the base style adds any
        // padding, since base.width() would count two paddings. The height stays the base style's.
        return QSize(SkinMenuGeometry::MenuBarButtonWidth(size.width()), base.height());
    }
    // A separator keeps the base style's size; DrawMenuItem fits its picture or its two lines to
    // the height it is given.
    if (item->menuItemType == QStyleOptionMenuItem::Separator) return base;
    QString text = item->text;
    // What follows the tab is the shortcut. Only the part before it counts as the caption, so an
    // item holding nothing but a shortcut is passed on as one without text.
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) text.truncate(tab);
    // maxIconWidth describes the whole menu, so the items of one menu agree on hasImages whether
    // or not each has an icon of its own.
    return SkinMenuGeometry::MenuItemSize(c.Kind, base, size.width(), !text.isEmpty(), item->maxIconWidth > 0,
                                          c.Skin->MenuItem.get());
}

void TSkinMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                                   const QWidget *widget) const
{
    if (element != PE_FrameMenu && element != PE_PanelMenu && element != PE_PanelMenuBar)
        return QProxyStyle::drawPrimitive(element, option, p, widget);
    const TMenuSkinChoice c = Choice(widget);
    if (!c.Skin || !p || !option) return QProxyStyle::drawPrimitive(element, option, p, widget);
    try {
        if (element == PE_PanelMenuBar) {
            if (!qobject_cast<const QMenuBar *>(widget)) return QProxyStyle::drawPrimitive(element, option, p, widget);
            return; // the empty area paints the whole bar
        }
        if (!qobject_cast<const QMenu *>(widget)) return QProxyStyle::drawPrimitive(element, option, p, widget);
        // Without the background element the menu keeps the system frame and panel.
        if (!SkinMenuGeometry::HasPopupFrame(*c.Skin)) return QProxyStyle::drawPrimitive(element, option, p, widget);
        // Qt asks for the panel and the frame separately: the flat colour is filled here, and the
        // ring comes with PE_FrameMenu.
        if (element == PE_PanelMenu) {
            p->fillRect(option->rect, SkinQColor(c.Skin->ColourMenu));
            return;
        }
        // The whole popup's rectangle is used, not the option's, because DrawMenuItem cuts its
        // backgrounds from a picture of widget->size(). With the same size both share one cached
        // picture, and ring and items join without a seam.
        const QRect r = widget->rect();
        const QImage frame = PopupBackground(*c.Skin, r.size());
        if (frame.isNull()) return QProxyStyle::drawPrimitive(element, option, p, widget);
        // Only the ring's own rectangles are copied: drawing the whole picture through a
        // clip region costs the area of the whole popup.
        for (const QRect &part : SkinMenuGeometry::FrameRing(r)) DrawInBands(*p, part.topLeft(), frame, part.translated(-r.topLeft()));
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<PaintPopupFrame> ") + ExceptionText(e));
    }
}

void TSkinMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                                 const QWidget *widget) const
{
    const bool mine = element == CE_MenuBarEmptyArea || element == CE_MenuBarItem || element == CE_MenuItem ||
                      element == CE_MenuEmptyArea;
    if (!mine || !p || !option) return QProxyStyle::drawControl(element, option, p, widget);
    const TMenuSkinChoice c = Choice(widget);
    const bool bar = qobject_cast<const QMenuBar *>(widget) != nullptr, menu = qobject_cast<const QMenu *>(widget) != nullptr;
    const bool barElement = element == CE_MenuBarEmptyArea || element == CE_MenuBarItem;
    // Menu elements can also be drawn for widgets that are neither bar nor menu. Those go to the
    // base style, even where a replaced resolver names a skin for them.
    if (!c.Skin || (barElement && !bar) || (!barElement && !menu)) return QProxyStyle::drawControl(element, option, p, widget);
    try {
        switch (element) {
        // The full bar is passed instead of option->rect, so that the strip's ends and middle fall
        // where DrawBarItem puts them under the buttons.
        case CE_MenuBarEmptyArea: DrawBarBackground(*p, *c.Skin, widget->rect(), c.Active); break;
        case CE_MenuBarItem: DrawBarItem(*p, c, option, widget); break;
        case CE_MenuEmptyArea:
            // The free area takes the skin's colour only where PE_PanelMenu does too; otherwise
            // both stay with the base style and match each other.
            if (SkinMenuGeometry::HasPopupFrame(*c.Skin)) FillInBands(*p, option->rect, SkinQColor(c.Skin->ColourMenu));
            else QProxyStyle::drawControl(element, option, p, widget);
            break;
        default: DrawMenuItem(*p, c, option, widget); break;
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<DrawMenuItemSkinned> ") + ExceptionText(e));
    }
}

void TSkinMenuStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                                        const QWidget *widget) const
{
    // Qt draws them for the MDI area, in the menu bar of the area's main window.
    const QMenuBar *bar = widget ? qobject_cast<const QMenuBar *>(widget->parentWidget()) : nullptr;
    if (auto *area = qobject_cast<const QMdiArea *>(widget))
        if (auto *main = qobject_cast<const QMainWindow *>(area->window())) bar = qobject_cast<const QMenuBar *>(main->menuWidget());
    // Choice is asked about the bar, because the widget that holds the buttons is neither a bar
    // nor a menu and would be found unskinned.
    const TMenuSkinChoice c = control == CC_MdiControls && bar && option && p ? Choice(bar) : TMenuSkinChoice{};
    if (!c.Skin) return QProxyStyle::drawComplexControl(control, option, p, widget);
    try {
        // Pairs Qt's buttons with the skin's action codes: 7 minimizes, 8 restores and 9 closes
        // the maximized child.
        static const struct {
            SubControl part;
            int action;
        } parts[] = {{SC_MdiMinButton, 7}, {SC_MdiNormalButton, 8}, {SC_MdiCloseButton, 9}};
        for (const auto &part : parts) {
            if (!(option->subControls & part.part)) continue;
            // The loop does not stop at a match, so of several fitting buttons the last one is
            // drawn.
            const TDataSkinSysButton *e = nullptr;
            for (const auto &b : c.Skin->SysButtons)
                if (b && b->Visibility == SkinCaptionButtons::MenuBarCode && b->Action == part.action && !b->Image.isNull())
                    e = b.get();
            int state = TCaptionButtonTracker::Normal;
            // The state flags describe the control as a whole; they count only for the button
            // named in activeSubControls, and the others stay Normal.
            if (option->activeSubControls & part.part)
                state = option->state & State_Sunken      ? TCaptionButtonTracker::Pressed
                        : option->state & State_MouseOver ? TCaptionButtonTracker::Hot
                                                          : TCaptionButtonTracker::Normal;
            const int frame = e ? SkinCaptionButtons::FeedbackFrame(*e, state) : 0;
            const QRect r = proxy()->subControlRect(control, option, part.part, widget);
            if (!e || r.isEmpty() || !SkinCaptionButtons::HasFrame(*e, frame)) {
                // Without the skin's button (or its frame) this one keeps the system look.
                QStyleOptionComplex one(*option);
                // The copy asks for this one button. With the full set, the base style would draw
                // its own buttons over skinned ones finished in an earlier round.
                one.subControls = part.part;
                QProxyStyle::drawComplexControl(control, &one, p, widget);
                continue;
            }
            DrawFrame(*p, r, e->Image, frame, e->Frames, true);
        }
    } catch (const std::exception &ex) {
        TryErrLog(QStringLiteral("<PaintMenuBar> ") + ExceptionText(ex));
    }
}

QImage TSkinMenuStyle::PopupBackground(const TSkinDescription &skin, const QSize &size) const
{
    if (!SkinMenuGeometry::HasPopupFrame(skin) || size.isEmpty()) return QImage();
    const TDataSkinObject &e = *skin.MenuBackground;
    // An image's cacheKey() changes when its pixels do and differs between separate images, so
    // another skin's picture is noticed without anyone clearing the cache. Only one picture is
    // held: a menu and a submenu of different sizes rebuild it in turn.
    const qint64 key = e.Image.cacheKey();
    // The lock is held through the rebuild, so key, size and picture always belong together.
    QMutexLocker lock(&cacheLock_);
    if (key != cacheKey_ || size != cacheSize_) {
        cache_ = MakeNinePartBitmap(QRect(QPoint(0, 0), size), e.Image, e.Margins(), 1, 1, e.Tile == 1, false);
        cacheKey_ = key;
        cacheSize_ = size;
    }
    // The copy shares its pixels with cache_ and stays valid for the caller when a later call puts
    // another picture there.
    return cache_;
}

void TSkinMenuStyle::DrawBarBackground(QPainter &p, const TSkinDescription &skin, const QRect &bar, bool active) const
{
    const TDataSkinObject *e = skin.MenuBar.get();
    // The active and the inactive look each need a frame; an element with fewer than two leaves
    // the bar in its flat colour.
    if (!e || e->Image.isNull() || e->Frames < 2) {
        p.fillRect(bar, SkinQColor(skin.ColourMenubar));
        return;
    }
    const int frame = SkinMenuGeometry::MenuBarFrame(active);
    const QMargins ends(e->LeftWidth, 0, e->RightWidth, 0);
    if (e->Tile == 1) DrawSkinImage(p, bar, e->Image, ends, frame, 2, false, false, true);
    else DrawThreePartStrip(p, bar, e->Image, ends, frame, 2, false, true);
}

void TSkinMenuStyle::DrawBarItem(QPainter &p, const TMenuSkinChoice &c, const QStyleOption *option, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item) return;
    const TSkinDescription &skin = *c.Skin;
    // The button lies on the bar's background as the bar shows it.
    p.save();
    // The clip lets the background be drawn at the bar's full size while only this button's part
    // changes. Drawn at the button's size, the strip would show its left and right ends around
    // each caption.
    p.setClipRect(option->rect, Qt::IntersectClip);
    DrawBarBackground(p, skin, item->menuRect.isValid() ? item->menuRect : widget->rect(), c.Active);
    p.restore();
    const bool enabled = option->state & State_Enabled;
    if ((option->state & State_Selected) && enabled) {
        p.save();
        p.setPen(SkinQColor(skin.ColourButtonHilight));
        p.setBrush(Qt::NoBrush);
        // An outline with a one-pixel pen reaches one pixel beyond its rectangle's width. For a
        // button 50 wide at x 0 the rectangle is 49 wide and the line lands on columns 0 and 49,
        // both inside the button.
        p.drawRect(option->rect.adjusted(0, 0, -1, -1));
        p.restore();
    }
    int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextExpandTabs;
    // TextHideMnemonic still takes the ampersand out of the caption and only drops the underline;
    // with neither flag the ampersand itself would be shown.
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget)) flags = (flags & ~Qt::TextShowMnemonic) | Qt::TextHideMnemonic;
    p.save();
    p.setFont(item->font);
    p.setPen(SkinQColor(enabled ? skin.ColourMenuBarText : SkinSysButtonShadow));
    p.drawText(option->rect, flags, item->text);
    p.restore();
}

void TSkinMenuStyle::DrawMenuItem(QPainter &p, const TMenuSkinChoice &c, const QStyleOption *option, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item) return;
    const TSkinDescription &skin = *c.Skin;
    const QRect r = option->rect;
    if (r.isEmpty()) return;
    // Separators never count as selected, so a flat one is not filled with the highlight colour.
    const bool selected = (option->state & State_Selected) && item->menuItemType != QStyleOptionMenuItem::Separator;
    const TDataSkinObject *e = skin.MenuItem.get();
    // Frame 1 is the normal look, 2 holds the separator and 4 the selection. An element with fewer
    // than five frames is not used, and the item is drawn flat.
    const bool skinned = e && !e->Image.isNull() && e->Frames >= 5;
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    // The item continues the popup's background when the skin draws one.
    const QImage frame = skinned && widget ? PopupBackground(skin, widget->size()) : QImage();
    // Item rectangles are in the popup's coordinates, so r names the matching piece of the popup's
    // picture. If r does not fit in it, a plain fill serves instead. A flat item shows its
    // selection in this fill; a skinned one gets it from frame 4 afterwards.
    if (!frame.isNull() && frame.rect().contains(r)) p.drawImage(r.topLeft(), frame, r);
    else p.fillRect(r, SkinQColor(selected && !skinned ? skin.ColourHilight : skin.ColourMenu));
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        if (skinned) {
            // The bottom of frame 2, its ends kept and the middle stretched, magenta left out.
            const QRect f2 = SkinFrameRect(e->Image.size(), 2, e->Frames, false);
            // SeparatorSource answers relative to one frame; the shift by f2.topLeft() makes it a
            // rectangle of the whole image.
            const QRect src = SkinMenuGeometry::SeparatorSource(f2.size(), r.height()).translated(f2.topLeft());
            const QImage part = SkinImagePart(e->Image, src);
            if (!part.isNull()) {
                const QImage sep = MakeNinePartBitmap(QRect(QPoint(0, 0), r.size()), part,
                                                      QMargins(e->LeftWidth, 0, e->RightWidth, 0), 1, 1, false, false);
                if (!sep.isNull()) DrawTransparent(p, r, sep, 0xFF00FF);
            }
        } else {
            // A flat separator is a dark line with a light one under it: in an item at y 20 they
            // lie on 24 and 25.
            const int y = r.y() + 4;
            p.setPen(SkinQColor(SkinSysButtonShadow));
            p.drawLine(r.x(), y, r.x() + r.width() - 1, y);
            p.setPen(SkinQColor(SkinSysButtonHighlight));
            p.drawLine(r.x(), y + 1, r.x() + r.width() - 1, y + 1);
        }
    } else {
        if (skinned) DrawSkinImage(p, r, e->Image, e->Margins(), selected ? 4 : 1, 5, e->Trans != 0, e->Tile == 1, false);
        DrawItemContent(p, skin, item, r, selected);
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            // The arrow gets a copy of the option, because its rectangle, text colour and state
            // differ from the item's.
            QStyleOptionMenuItem arrow(*item);
            const bool rtl = option->direction == Qt::RightToLeft;
            // The arrow is 10 wide and stands 2 from the edge: in an item from 0 to 99 it covers
            // 88 to 97, or 2 to 11 when the menu runs right to left.
            arrow.rect = rtl ? QRect(r.x() + 2, r.y(), 10, r.height()) : QRect(r.x() + r.width() - 12, r.y(), 10, r.height());
            arrow.palette.setColor(QPalette::ButtonText, SkinQColor(SkinMenuGeometry::ItemTextColour(
                                                             skin, selected, option->state & State_Enabled)));
            // With State_Selected left on, a base style could choose its own highlight colour over
            // the ButtonText set above.
            arrow.state &= ~State_Selected;
            proxy()->drawPrimitive(rtl ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow, &p, widget);
        }
    }
    p.restore();
}

void TSkinMenuStyle::DrawItemContent(QPainter &p, const TSkinDescription &skin, const QStyleOption *option, const QRect &rect,
                                     bool selected) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item) return;
    const bool rtl = option->direction == Qt::RightToLeft;
    const bool enabled = option->state & State_Enabled;
    const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
    const int leftWidth = skin.MenuItem && !skin.MenuItem->Image.isNull() ? skin.MenuItem->LeftWidth : 0;
    const bool hasIcon = !item->icon.isNull();
    // A width of 0 tells ImageBox that there is no icon, so an icon for which the base style
    // answers 0 is still passed as 1.
    const int iconWidth = hasIcon ? std::max(proxy()->pixelMetric(PM_SmallIconSize, option, nullptr), 1) : 0;
    const QRect box = SkinMenuGeometry::ImageBox(rect, leftWidth, iconWidth, checked, rtl);
    if (hasIcon) {
        if (checked) SkinMenuStyleUnit::DrawSunkenBox(p, box);
        const QPixmap pm = item->icon.pixmap(QSize(box.width(), box.height()), p.device() ? p.device()->devicePixelRatioF() : 1.0,
                                             enabled ? QIcon::Normal : QIcon::Disabled);
        // The pixmap goes to the box's top left corner and is not centred if it comes out smaller
        // than the box.
        p.drawPixmap(box.topLeft(), pm);
    } else if (checked) {
        SkinMenuStyleUnit::DrawCheckMark(p, QRect(box.topLeft(), QSize(SkinMenuStyleUnit::CheckSide, SkinMenuStyleUnit::CheckSide)));
    }
    QString text = item->text, shortcut;
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text.truncate(tab);
    }
    const QRect textRect = SkinMenuGeometry::TextRect(rect, box, rtl);
    QFont font = item->font;
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
    p.setFont(font);
    p.setPen(SkinQColor(SkinMenuGeometry::ItemTextColour(skin, selected, enabled)));
    int flags = Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextExpandTabs | Qt::AlignVCenter;
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, nullptr)) flags = (flags & ~Qt::TextShowMnemonic) | Qt::TextHideMnemonic;
    QRect drawn;
    // drawn receives the rectangle the caption really took; the shortcut below is confined to what
    // is left beside it.
    p.drawText(textRect, flags | (rtl ? Qt::AlignRight : Qt::AlignLeft), text, &drawn);
    if (!shortcut.isEmpty()) {
        // In an item from 0 to 199 whose caption ends at 79, the shortcut gets 80 to 189, which
        // leaves 10 free at the edge. A caption that reaches that margin leaves a width of 0,
        // never a negative one.
        const QRect sc = rtl ? QRect(rect.x() + 10, rect.y(), std::max(drawn.left() - rect.x() - 10, 0), rect.height())
                             : QRect(drawn.right() + 1, rect.y(), std::max(rect.right() - 10 - drawn.right(), 0), rect.height());
        p.drawText(sc, Qt::TextSingleLine | Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), shortcut);
    }
}

TSkinMenuStyle *InstallSkinMenuStyle(QStyle *base)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return nullptr;
    // Once only: a style stacked over this one keeps it as its base.
    for (QStyle *s = QApplication::style(); s;) {
        if (auto *mine = dynamic_cast<TSkinMenuStyle *>(s)) {
            // The caller has given base away and the installed style already has one, so it is
            // deleted here.
            delete base;
            return mine;
        }
        // Each proxy is opened to look at the style beneath it; the search ends at the first style
        // that is no proxy.
        auto *proxy = qobject_cast<QProxyStyle *>(s);
        s = proxy ? proxy->baseStyle() : nullptr;
    }
    // A new style is made by name, because the proxy becomes the owner of its base while the
    // running style belongs to the application. If the name cannot be created, Fusion takes its
    // place.
    if (!base) {
        const QString name = QApplication::style() ? QApplication::style()->name() : QString();
        base = QStyleFactory::create(name);
        if (!base) base = QStyleFactory::create(QStringLiteral("Fusion"));
    }
    auto *style = new TSkinMenuStyle(base);
    // The application owns the style from here on; the pointer returned is for use, not for
    // deleting.
    QApplication::setStyle(style);
    return style;
}
