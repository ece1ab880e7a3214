#pragma once
// The painters of the standard controls on skinned windows, as one proxy style: push,
// bit, menu and tool buttons from the skin's Buttons faces, check boxes and radio buttons
// from its check and radio strips, combo boxes from their whole-box pictures, edits with a
// flat shadow line and spin boxes with skinned arrow halves. Everything else, and every
// control whose window is not skinned, is left to the base style.
//
// A control is painted from the skin of the nearest skinned window above it (the skin
// manager's list) when control discovery (skin/window/SkinDiscovery.h) gives it a painter
// on that skin, the skin has the pictures its painter needs (else it keeps the plain look)
// and its "skinActive" property is not false. The choice is remembered per control and
// made again when the skin changes or the control's properties do. While painted it carries
// the skinned mark; the button, check, combo, edit and spin painters, and the controls
// discovery gives a colour change, take the skin's button face as their Button and Window
// colours. Their own palette comes back exactly when painting stops.
//
// Other proxies may sit above this one: nested drawing goes through proxy().

#include "skin/data/SkinData.h"
#include "skin/window/SkinDiscovery.h"

#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>

class QWidget;

class SkinStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The widget property that switches painting off (false) and on again for one control.
    static constexpr const char *ActiveProperty = "skinActive";
    // A control with this Tag draws its face over its parent's background.
    static constexpr int TransparentTag = 5555;

    using TControlKind = TSkinPainterKind;

    // Takes ownership of base (null: the platform's default style).
    explicit SkinStyle(QStyle *base = nullptr);
    ~SkinStyle() override;

    static TControlKind KindOf(const QWidget *widget);
    // The skin the control is painted from now; null for the plain look.
    static TSkinData *PaintingSkin(const QWidget *widget);
    // True while the control wears the skin's colours.
    bool ColoursApplied(const QWidget *widget) const;
    // Brings the control's colours in line with whether it is painted now.
    void SyncControl(QWidget *widget);
    // After a skin change: every control takes the new colours and repaints.
    void RefreshControls();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sc,
                         const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TSavedLook {
        QPalette palette;
        bool ownPalette = false;
        bool hoverAdded = false;
        bool applied = false;
        bool marked = false;
        QRgb face = 0;
    };
    void Restore(QWidget *widget, TSavedLook &saved);
    void WatchSkin(TSkinData *skin);

    QHash<const QObject *, TSavedLook> looks_;
    QList<QPointer<TSkinData>> watchedSkins_;
};

// Makes the application's style a SkinStyle over the current one (once: a SkinStyle
// already in the chain of proxies is kept). Called where the skin engine is installed.
void InstallSkinStyle();
// Switches the skin painting of one control off or on again.
void SetSkinPainting(QWidget *widget, bool on);
