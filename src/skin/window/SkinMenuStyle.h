#pragma once
// The skinned look of menus as a proxy style: the menu bar of a skinned window (its
// background from the skin's menu bar element, the buttons' captions and hot frames), the
// outer ring of popup menus from the menu background element, and every item of a skinned
// popup from the menu item element, or flat in the skin's menu colours without it. Every
// other element, and every menu the skin does not cover, goes to the base style.
// QMenuBar and QMenu keep their own keyboard and mouse handling.
//
// The style never assumes it is the application's outermost style: it measures and draws
// through proxy(), so a style stacked over it sees every call.

#include "skin/window/SkinMenuGeometry.h"

#include <QImage>
#include <QMutex>
#include <QProxyStyle>
#include <functional>

class QMenu;
class QMenuBar;
class TSkinData;

// The skin a menu or menu bar wears now, and what kind of menu it is.
struct TMenuSkinChoice {
    const TSkinData *Skin = nullptr; // null: unskinned
    TSkinMenuItemKind Kind = mkPopupMenu;
    bool Active = true; // a menu bar's window is active
};

class TSkinMenuStyle : public QProxyStyle {
public:
    using TResolver = std::function<TMenuSkinChoice(const QWidget *)>;

    // Over the given base style (owned), or over a copy of the application's style.
    explicit TSkinMenuStyle(QStyle *base = nullptr);
    // Replaces the rule that picks a menu's skin (the skin manager's, by default).
    void SetResolver(TResolver resolver) { resolver_ = std::move(resolver); }
    TMenuSkinChoice Choice(const QWidget *widget) const;

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *p, const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                       const QWidget *widget) const override;
    // The buttons of a maximized MDI child that Qt puts in the menu bar: the skin's
    // menu-bar caption buttons where it has them.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                            const QWidget *widget) const override;

    // The popup background the items continue, at the menu's size (cached per skin and size).
    QImage PopupBackground(const TSkinDescription &skin, const QSize &size) const;

private:
    void DrawBarBackground(QPainter &p, const TSkinDescription &skin, const QRect &bar, bool active) const;
    void DrawBarItem(QPainter &p, const TMenuSkinChoice &c, const QStyleOption *option, const QWidget *widget) const;
    void DrawMenuItem(QPainter &p, const TMenuSkinChoice &c, const QStyleOption *option, const QWidget *widget) const;
    void DrawItemContent(QPainter &p, const TSkinDescription &skin, const QStyleOption *option, const QRect &rect,
                         bool selected) const;

    TResolver resolver_;
    mutable QMutex cacheLock_;
    mutable qint64 cacheKey_ = 0;
    mutable QSize cacheSize_;
    mutable QImage cache_;
};

// The rule the skin manager's menus follow: a menu bar wears the skin of its skinned
// window; a popup of such a bar too; any other popup the manager's chosen skin when the
// skin covers popup menus (system menus: when it covers system menus) and the menu's Tag
// is not the skin's DisableTag.
TMenuSkinChoice ManagerMenuSkin(const QWidget *widget);

// The Tag of the skinned system menu: control discovery never hooks a menu with it.
constexpr int SkinSystemMenuTag = 33333;

// Makes the menu style the application's style, over the given base (owned) or over a
// copy of the present application style. The only place the skin engine sets it.
TSkinMenuStyle *InstallSkinMenuStyle(QStyle *base = nullptr);
