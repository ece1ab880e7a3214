#include "skin/window/SkinDiscovery.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTableView>

namespace {

bool SkinnedToolButtonCandidate(const QToolButton *b)
{
    // Qt's own helper buttons (menu-bar and tool-bar extensions, tab scrollers) belong to
    // their bars.
    if (b->objectName().startsWith(QLatin1String("qt_"))) return false;
    const QWidget *parent = b->parentWidget();
    return !qobject_cast<const QMenuBar *>(parent) && !qobject_cast<const QTabBar *>(parent);
}

// A button strip carried as the "Glyph" property makes a push button a bit button.
bool HasGlyphStrip(const QWidget *w)
{
    const QVariant v = w->property("Glyph");
    if (v.userType() == QMetaType::QPixmap) return !v.value<QPixmap>().isNull();
    return v.canConvert<QImage>() && !v.value<QImage>().isNull();
}

} // namespace

TSkinPainterKind SkinPainterKindOf(const QWidget *w)
{
    using K = TSkinPainterKind;
    if (!w) return K::None;
    if (const auto *b = qobject_cast<const QPushButton *>(w)) {
        if (b->menu()) return K::MenuButton;
        if (!b->icon().isNull() || HasGlyphStrip(b)) return K::BitButton;
        return K::PushButton;
    }
    if (const auto *t = qobject_cast<const QToolButton *>(w)) return SkinnedToolButtonCandidate(t) ? K::ToolButton : K::None;
    if (qobject_cast<const QCheckBox *>(w)) return K::CheckBox;
    if (qobject_cast<const QRadioButton *>(w)) return K::RadioButton;
    if (qobject_cast<const QComboBox *>(w)) return K::ComboBox;
    if (qobject_cast<const QLineEdit *>(w)) return K::Edit;
    if (qobject_cast<const QAbstractSpinBox *>(w)) return K::SpinBox;
    if (qobject_cast<const QStatusBar *>(w)) return K::StatusBar;
    if (qobject_cast<const QProgressBar *>(w)) return K::ProgressBar;
    if (qobject_cast<const QSlider *>(w)) return K::TrackBar;
    if (qobject_cast<const QGroupBox *>(w)) return K::GroupBox;
    if (qobject_cast<const QSizeGrip *>(w)) return K::Sizer;
    if (qobject_cast<const QTabWidget *>(w)) return K::TabWidget;
    if (qobject_cast<const QTabBar *>(w)) return K::TabBar;
    if (qobject_cast<const QHeaderView *>(w)) return K::Header;
    if (qobject_cast<const QScrollBar *>(w)) return K::ScrollBar;
    if (qobject_cast<const QTreeView *>(w) || qobject_cast<const QTableView *>(w)) return K::ListView;
    if (qobject_cast<const QAbstractScrollArea *>(w)) return K::ScrollArea;
    return K::None;
}
