/*
 * Decides which painter kind, if any, a widget takes under the present skin, and keeps the answer
 * for each widget. A lookup compares the stored entry with the skin's present state and runs a
 * fresh discovery when they differ. Discovery goes from exclusions over the skin's callback, the
 * class map and the widget's group or owner to one of two rule tables, and the first step that
 * applies decides. A part of a larger control asks the same cache for its owner's answer. The
 * entries do not record the widget's own properties, so after a change to its class name or tag
 * the caller has to forget the stored answer first.
 */
#include "skin/window/SkinDiscovery.h"

#include "core/Logger.h"
#include "skin/data/SkinData.h"
#include "skin/manager/SkinQuery.h"

#include <algorithm>
#include <iterator>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace SkinDiscoveryUnit {

using K = TSkinPainterKind;

// The longest kind text of a class map line that is read.
constexpr int MaxClassMapKind = 50;

bool SkinnedToolButtonCandidate(const QToolButton *b)
{
    // Qt's own helper buttons (menu-bar and tool-bar extensions, tab scrollers) belong to
    // their bars.
    if (b->objectName().startsWith(QLatin1String("qt_"))) return false;
    // Looks at the direct parent alone. A button without a parent passes, since qobject_cast of a
    // null pointer gives null.
    const QWidget *parent = b->parentWidget();
    return !qobject_cast<const QMenuBar *>(parent) && !qobject_cast<const QTabBar *>(parent);
}

// A button strip carried as the "Glyph" property makes a push button a bit button.
bool HasGlyphStrip(const QWidget *w)
{
    // A widget without the property yields an invalid QVariant, which passes neither test below
    // and so counts as having no strip.
    const QVariant v = w->property("Glyph");
    // The pixmap type is tested first and settles the matter, so a null pixmap answers false
    // without being tried as an image.
    if (v.userType() == QMetaType::QPixmap) return !v.value<QPixmap>().isNull();
    return v.canConvert<QImage>() && !v.value<QImage>().isNull();
}

bool IsBitButton(const QPushButton *b) { return !b->icon().isNull() || HasGlyphStrip(b); }

// A group box holding nothing but buttons of one kind is a radio group (or a check group).
template <class Button>
bool GroupOfOnly(const QWidget *w)
{
    // Counts direct children only. Three radio buttons make a radio group; the same three with a
    // label beside them do not.
    if (!qobject_cast<const QGroupBox *>(w)) return false;
    // Stays false for a box without child widgets, so an empty group box is neither a radio group
    // nor a check group.
    bool any = false;
    for (const QObject *child : w->children()) {
        // Layouts and other helper objects are children too; they must not spoil the count.
        if (!child->isWidgetType()) continue;
        if (!qobject_cast<const Button *>(child)) return false;
        any = true;
    }
    return any;
}

// Expects the class name already in lower case. The name test accepts a widget of whatever type,
// which is why ByRules also asks for a QGroupBox before it uses the answer.
bool IsRadioGroup(const QWidget *w, const QString &lowerClass)
{
    return lowerClass.contains(QLatin1String("radiogroup")) || GroupOfOnly<QRadioButton>(w);
}

// Needed where buttons must follow a tagged group. ByRules does without it, because a check group
// takes the same painter there as other group boxes.
bool IsCheckGroup(const QWidget *w, const QString &lowerClass)
{
    return lowerClass.contains(QLatin1String("checkgroup")) || GroupOfOnly<QCheckBox>(w);
}

// The page widgets of a tab widget sit in its stack.
bool IsTabPage(const QWidget *w)
{
    const auto *stack = qobject_cast<const QStackedWidget *>(w->parentWidget());
    const auto *tabs = stack ? qobject_cast<const QTabWidget *>(stack->parentWidget()) : nullptr;
    // Sitting in the stack is not enough: the tab widget itself must list the widget as a page.
    // indexOf takes a non-const pointer, hence the cast; nothing is changed through it.
    return tabs && tabs->indexOf(const_cast<QWidget *>(w)) >= 0;
}

// A scroll area's own bars sit in its bar containers.
const QAbstractScrollArea *AreaOwningBar(const QScrollBar *bar)
{
    // The bar's parent is the container and its grandparent the area, so a scroll bar placed
    // directly in a form finds no owner and is judged as a control of its own.
    const QWidget *container = bar->parentWidget();
    if (!container) return nullptr;
    const auto *area = qobject_cast<const QAbstractScrollArea *>(container->parentWidget());
    if (!area) return nullptr;
    // Asks the area for its present bars, so a foreign scroll bar at the same depth is not taken
    // for a part.
    return area->horizontalScrollBar() == bar || area->verticalScrollBar() == bar ? area : nullptr;
}

bool IsPanelFrame(const QWidget *w)
{
    const auto *f = qobject_cast<const QFrame *>(w);
    // Compares the exact class, because labels, scroll areas and many other controls derive from
    // QFrame and must reach their own rules.
    if (!f || f->metaObject() != &QFrame::staticMetaObject) return false;
    // Separator lines are not panels.
    const QFrame::Shape shape = f->frameShape();
    return shape != QFrame::NoFrame && shape != QFrame::HLine && shape != QFrame::VLine;
}

// A dialog or main window placed inside another window; an MDI child's form is a window
// of its own (skinned as one), not a form inside the form.
bool IsEmbeddedForm(const QWidget *w)
{
    if (w->isWindow() || qobject_cast<const QMdiSubWindow *>(w->parentWidget())) return false;
    return qobject_cast<const QDialog *>(w) || qobject_cast<const QMainWindow *>(w);
}

// A calendar popup needs a date to pick: with a display format of hours and minutes alone the edit
// counts as a plain edit even when calendarPopup is set.
bool DateDropDown(const QDateTimeEdit *e)
{
    return e->calendarPopup() && (e->displayedSections() & QDateTimeEdit::DateSections_Mask);
}

// The flags and pictures a rule asks about. With every flag on and every picture present
// the rules give the kind a class asks for.
struct TRuleGate {
    // Which control types the skin paints; each rule asks for its own flag through Has.
    TSkinControls controls;
    // Kept apart from the xcTab flag: the flag may be on while the skin has no tab picture, and
    // the tab rules that ask for both then give None.
    bool tabs = true;
    bool Has(TSkinControlType t) const { return controls.Has(t); }
};

// Drops the colour change when the kind is None, so callers can pass it without a check: a panel
// rule whose flag is off yields None and no colour change.
TSkinDiscovery Result(K kind, bool colourChange = false) { return TSkinDiscovery{kind, colourChange && kind != K::None, false}; }

// The vendor class names the table knows by name, after the class itself.
TSkinDiscovery ByVendorName(const QWidget *w, const QString &upper, const TRuleGate &g, bool &matched)
{
    // Tells a known name with the answer None from an unknown name. Both return the same kind, but
    // after a known name ByRules stops instead of trying the type rules.
    matched = true;
    // The comparison is case-sensitive, so the caller must pass the name in upper case.
    const auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (upper == QLatin1String(n)) return true;
        return false;
    };
    if (is({"TTABSET"})) return Result(g.Has(xcTab) && g.tabs ? K::TabBar : K::None);
    if (is({"TTABBEDNOTEBOOK"})) return Result(g.Has(xcTab) && g.tabs ? K::TabWidget : K::None);
    if (is({"TMVCPANEL"})) return Result(K::None);
    if (is({"TUPDOWN", "TSPINBUTTON"})) return Result(g.Has(xcSpin) ? K::SpinBox : K::None);
    if (is({"TDBNAVIGATOR"})) return Result(g.Has(xcPanel) ? K::Panel : K::None, true);
    if (is({"TRZDBCHECKBOX", "TRZCHECKBOX", "TCXDBCHECKBOX", "TCXCHECKBOX"}))
        return Result(g.Has(xcCheckBox) ? K::CheckBox : K::None, true);
    if (is({"TRZRADIOBUTTON", "TRZDBRADIOBUTTON"})) return Result(g.Has(xcRadioButton) ? K::RadioButton : K::None, true);
    if (is({"TTNTCOMBOBOX"})) return Result(g.Has(xcCombo) ? K::ComboBox : K::None);
    if (is({"TRICHEDIT", "TWWDBRICHEDIT", "TDXDBMEMO", "TDXTREELIST", "TDXDBTREELIST", "TDXDBGRID"}))
        return Result(g.Has(xcScrollbar) ? K::ScrollArea : K::None);
    if (is({"TDCEDIT", "TDCDBEDIT"})) {
        // A missing property converts to 0 and so gives an edit. One button gives a combo box; two
        // or more leave the control plain, yet the name still counts as matched.
        const int buttons = w->property("NumButtons").toInt();
        if (buttons == 1) return Result(g.Has(xcCombo) ? K::ComboBox : K::None);
        if (buttons == 0) return Result(g.Has(xcEdit) ? K::Edit : K::None);
        return Result(K::None);
    }
    matched = false;
    return {};
}

// The rule table, first match wins; the order is the one the skins were made for.
TSkinDiscovery ByRules(const QWidget *w, const QString &upper, const TRuleGate &g)
{
    bool named = false;
    const TSkinDiscovery vendor = ByVendorName(w, upper, g, named);
    // The type test stands before the vendor answer is used, so a real QTabWidget is treated as
    // one whatever class name it carries.
    if (qobject_cast<const QTabWidget *>(w)) return Result(g.Has(xcTab) && g.tabs ? K::TabWidget : K::None);
    if (named) return vendor;
    if (qobject_cast<const QTabBar *>(w)) return Result(g.Has(xcTab) && g.tabs ? K::TabBar : K::None);
    // Must precede the rules by type: a page that is itself a group box, frame or scroll area is a
    // tab sheet first.
    if (IsTabPage(w)) return Result(g.Has(xcTab) && g.tabs ? K::TabSheet : K::None);
    if (qobject_cast<const QHeaderView *>(w)) return Result(g.Has(xcPanel) ? K::Header : K::None);
    if (qobject_cast<const QCheckBox *>(w)) return Result(g.Has(xcCheckBox) ? K::CheckBox : K::None);
    if (qobject_cast<const QSlider *>(w)) return Result(g.Has(xcTrackBar) ? K::TrackBar : K::None);
    // QDateTimeEdit derives from QAbstractSpinBox and has to be left out here to reach its own
    // rule further down.
    if (qobject_cast<const QAbstractSpinBox *>(w) && !qobject_cast<const QDateTimeEdit *>(w))
        return Result(g.Has(xcSpin) ? K::SpinBox : K::None);
    const QString lower = upper.toLower();
    // A radio group is painted when the radio button flag is on, even with panels off. With that
    // flag off it falls to the next line and depends on the panel flag like other group boxes.
    if (g.Has(xcRadioButton) && IsRadioGroup(w, lower) && qobject_cast<const QGroupBox *>(w)) return Result(K::GroupBox, true);
    if (qobject_cast<const QGroupBox *>(w)) return Result(g.Has(xcPanel) ? K::GroupBox : K::None, true);
    if (qobject_cast<const QRadioButton *>(w)) return Result(g.Has(xcRadioButton) ? K::RadioButton : K::None);
    if (qobject_cast<const QToolBar *>(w)) return Result(g.Has(xcToolbar) ? K::Panel : K::None);
    if (qobject_cast<const QStatusBar *>(w)) return Result(g.Has(xcStatusBar) ? K::StatusBar : K::None);
    if (qobject_cast<const QProgressBar *>(w)) return Result(g.Has(xcProgress) ? K::ProgressBar : K::None);
    if (qobject_cast<const QScrollBar *>(w)) return Result(g.Has(xcScrollbar) ? K::ScrollBar : K::None);
    if (qobject_cast<const QComboBox *>(w)) return Result(g.Has(xcCombo) ? K::ComboBox : K::None);
    if (const auto *date = qobject_cast<const QDateTimeEdit *>(w))
        return Result(g.Has(xcEdit) ? (DateDropDown(date) ? K::ComboBox : K::Edit) : K::None);
    // A button with a picture ends here even when bit buttons are off. One that also has a menu
    // passes on and can become a menu button below.
    if (const auto *b = qobject_cast<const QPushButton *>(w); b && !b->menu() && IsBitButton(b))
        return Result(g.Has(xcBitBtn) ? K::BitButton : K::None); // never the plain button painter
    if (const auto *t = qobject_cast<const QToolButton *>(w))
        return Result(SkinnedToolButtonCandidate(t) && g.Has(xcSpeedButton) ? K::ToolButton : K::None);
    if (IsPanelFrame(w)) return Result(g.Has(xcPanel) ? K::Panel : K::None, true);
    // A tree with a hidden header does not match and ends as a scroll area further down.
    if (const auto *tree = qobject_cast<const QTreeView *>(w); tree && !tree->isHeaderHidden())
        return Result(g.Has(xcScrollbar) ? K::ListView : K::None);
    if (qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
        return Result(g.Has(xcScrollbar) ? K::ScrollArea : K::None);
    // A grid's fixed cells (its headers) take the button face with the grid's colours.
    if (qobject_cast<const QTableView *>(w)) return Result(g.Has(xcScrollbar) ? K::ScrollArea : K::None, true);
    // The MDI client area belongs to the main window's frame, not to its controls.
    if (qobject_cast<const QMdiArea *>(w)) return {};
    // Catches the remaining scrolling widgets. It must stay below the rules for headers, trees,
    // text edits, tables and the MDI area, since those all derive from QAbstractScrollArea and
    // would be swallowed here.
    if (qobject_cast<const QAbstractScrollArea *>(w)) return Result(g.Has(xcScrollbar) ? K::ScrollArea : K::None);
    if (const auto *b = qobject_cast<const QPushButton *>(w))
        return Result(g.Has(xcButton) ? (b->menu() ? K::MenuButton : K::PushButton) : K::None);
    if (qobject_cast<const QLineEdit *>(w)) return Result(g.Has(xcEdit) ? K::Edit : K::None);
    // Asks no flag, so an embedded form becomes a panel even when the skin has panels switched
    // off.
    if (IsEmbeddedForm(w)) return Result(K::Panel, true);
    if (qobject_cast<const QSizeGrip *>(w)) return Result(K::Sizer);
    return {};
}

// The tab bar of a tab widget and the bars of a scroll area are parts of their owner: they
// are painted (as a tab bar, as scroll bars) exactly when the owner is.
const QWidget *PartOwner(const QWidget *w)
{
    // A tab bar standing on its own has no owner; the null result sends it on to the ordinary
    // rules.
    if (const auto *bar = qobject_cast<const QTabBar *>(w))
        return qobject_cast<const QTabWidget *>(bar->parentWidget()) ? bar->parentWidget() : nullptr;
    if (const auto *bar = qobject_cast<const QScrollBar *>(w)) return AreaOwningBar(bar);
    return nullptr;
}

// A part is painted when its owner is: a tab widget's bar as a tab bar, an area's bars as
// scroll bars.
TSkinDiscovery PartOf(const QWidget *w, const QWidget *owner, TSkinData &skin)
{
    // Goes through the cache, so a tab bar or scroll bar gets the owner's stored answer with
    // callback, class map and tags already applied. The recursion ends after one step, because a
    // tab widget or scroll area is not itself a part.
    const K ownerKind = CachedSkinDiscovery(owner, skin).kind;
    if (qobject_cast<const QTabBar *>(w)) return Result(ownerKind == K::TabWidget ? K::TabBar : K::None);
    return Result(ownerKind == K::ScrollArea || ownerKind == K::ListView ? K::ScrollBar : K::None);
}

// The rules of a child of one of Qt's own dialog boxes, by what the child is.
TSkinDiscovery ByPlainDialogRules(const QWidget *w, const TRuleGate &g)
{
    if (qobject_cast<const QGroupBox *>(w)) return {};
    // A button with both text and icon is a plain push button here, whereas ByRules would make it
    // a bit button.
    if (const auto *b = qobject_cast<const QPushButton *>(w)) {
        // A button showing only a picture keeps its own look.
        if (b->text().isEmpty() && !b->icon().isNull()) return {};
        return Result(g.Has(xcButton) ? K::PushButton : K::None);
    }
    if (qobject_cast<const QCheckBox *>(w)) return Result(g.Has(xcCheckBox) ? K::CheckBox : K::None);
    if (qobject_cast<const QRadioButton *>(w)) return Result(g.Has(xcRadioButton) ? K::RadioButton : K::None);
    if (qobject_cast<const QComboBox *>(w)) return Result(g.Has(xcCombo) ? K::ComboBox : K::None);
    if (qobject_cast<const QSizeGrip *>(w)) return Result(K::Sizer);
    if (qobject_cast<const QProgressBar *>(w)) return Result(g.Has(xcProgress) ? K::ProgressBar : K::None);
    if (qobject_cast<const QTabWidget *>(w)) return Result(g.Has(xcTab) && g.tabs ? K::TabWidget : K::None);
    if (qobject_cast<const QLineEdit *>(w)) return Result(g.Has(xcEdit) ? K::Edit : K::None);
    // A dialog nested in one of these boxes gets the dialog painter, where ByRules would give it a
    // panel.
    if (qobject_cast<const QDialog *>(w) && !w->isWindow()) return Result(K::Dialog);
    return {};
}

// Trusts the map over the widget's type: apart from the border test for edits and the drop-down
// test for bit buttons, the widget is not examined. The kind must be in lower case, as
// SkinClassMapKind returns it.
TSkinDiscovery ByClassMap(const QWidget *w, const QString &kind, const QString &upper, const TRuleGate &g)
{
    const auto when = [](bool flag, K k, bool colour = false) { return Result(flag ? k : K::None, colour); };
    if (kind == QLatin1String("combobox")) return when(g.Has(xcCombo), K::ComboBox);
    if (kind == QLatin1String("edit")) {
        // Only an edit with a border of its own gets the edit painter.
        const auto *f = qobject_cast<const QFrame *>(w);
        // QLineEdit does not derive from QFrame and reports its border through hasFrame, so both
        // ways have to be asked.
        const auto *e = qobject_cast<const QLineEdit *>(w);
        const bool bordered = (f && f->frameWidth() > 0) || (e && e->hasFrame());
        return when(g.Has(xcEdit) && bordered, K::Edit);
    }
    if (kind == QLatin1String("radiobutton")) return when(g.Has(xcRadioButton), K::RadioButton);
    if (kind == QLatin1String("panel")) return when(g.Has(xcPanel), K::Panel, true);
    if (kind == QLatin1String("trackbar")) return when(g.Has(xcButton), K::TrackBar);
    if (kind == QLatin1String("button")) return when(g.Has(xcButton), K::PushButton);
    if (kind == QLatin1String("bitbtn")) {
        // A TcxButton mapped to bitbtn becomes a menu button when its Kind property reads
        // cxbkDropDownButton in upper or lower case; with another value, or without the property,
        // it stays a bit button.
        const bool dropDown = upper == QLatin1String("TCXBUTTON") &&
                              w->property("Kind").toString().compare(QLatin1String("cxbkDropDownButton"), Qt::CaseInsensitive) == 0;
        return when(g.Has(xcButton), dropDown ? K::MenuButton : K::BitButton);
    }
    if (kind == QLatin1String("pngbitbtn")) return when(g.Has(xcButton), K::BitButton);
    if (kind == QLatin1String("menubtn")) return when(g.Has(xcButton), K::MenuButton);
    if (kind == QLatin1String("speedbutton")) return when(g.Has(xcSpeedButton), K::ToolButton);
    if (kind == QLatin1String("tab")) return when(g.Has(xcTab) && g.tabs, K::TabWidget);
    if (kind == QLatin1String("progress")) return when(g.Has(xcProgress), K::ProgressBar);
    // The kind names a control that scrolls, not a bar: the area gets the painter, and its own
    // bars follow through PartOf.
    if (kind == QLatin1String("scrollbar")) return when(g.Has(xcScrollbar), K::ScrollArea);
    if (kind == QLatin1String("groupbox")) return when(g.Has(xcGroupBox), K::GroupBox, true);
    if (kind == QLatin1String("advpagecontrol")) return when(g.Has(xcTab), K::TabWidget, true);
    if (kind == QLatin1String("radiogroup")) return when(g.Has(xcGroupBox), K::GroupBox, true);
    if (kind == QLatin1String("checkgroup")) return when(g.Has(xcPanel) && g.Has(xcGroupBox), K::GroupBox, true);
    if (kind == QLatin1String("checkbox")) return when(g.Has(xcCheckBox), K::CheckBox);
    // "nil", "container", "embedscrollbar" and unknown kinds: the control itself stays plain
    // (the children of a container are discovered on their own).
    return {};
}

// A child of a radio or check group that the class map skins takes the group's choice.
bool ChildOfMappedGroup(const QWidget *w, const TSkinData &skin, const TRuleGate &g, TSkinDiscovery &out)
{
    // A false result means undecided and leaves the output untouched, so discovery goes on with
    // its next step.
    const QWidget *parent = w->parentWidget();
    if (!parent) return false;
    const QString kind = SkinClassMapKind(skin.Skin3rd(), SkinClassName(parent));
    if (kind == QLatin1String("radiogroup") && g.Has(xcGroupBox)) {
        if (!g.Has(xcRadioButton)) return false;
        // The colour change depends on the parent's class name: children of a TRzRadioGroup get
        // it, since the upper-case name contains TRZ, while those of a TcxRadioGroup do not.
        const bool vendor = SkinClassName(parent).toUpper().contains(QLatin1String("TRZ"));
        out = Result(K::RadioButton, vendor);
        return true;
    }
    if (kind == QLatin1String("checkgroup") && g.Has(xcPanel)) {
        if (!g.Has(xcRadioButton)) return false;
        const bool vendor = SkinClassName(parent).toUpper().contains(QLatin1String("TRZ"));
        out = Result(K::CheckBox, vendor);
        return true;
    }
    return false;
}

// The tagged radio or check group keeps its buttons plain too.
bool InDisabledGroup(const QWidget *w, int disableTag)
{
    const QWidget *parent = w->parentWidget();
    // The tag must sit on the direct parent, and that parent must be a radio or check group. A
    // tagged panel keeps its own look plain but does not affect the controls inside it.
    if (!parent || SkinWidgetTag(parent) != disableTag) return false;
    const QString lower = SkinClassName(parent).toLower();
    return IsRadioGroup(parent, lower) || IsCheckGroup(parent, lower);
}

// One answer together with the state it was worked out from. A field added here has to be both
// filled and compared in CachedSkinDiscovery, or a change of that state would go unnoticed.
struct TCacheEntry {
    // Becomes null when the widget is destroyed, so a new widget at the same address does not
    // inherit the old one's answer.
    QPointer<const QWidget> widget;
    // Serves for comparison alone and is not dereferenced.
    const TSkinData *skin = nullptr;
    quint64 generation = 0;
    quint32 controls = 0;
    int disableTag = 0;
    // Address and length stand for the map's contents, which spares comparing its lines at each
    // lookup. After an edit in place that keeps both, call ForgetAllSkinDiscoveries.
    const void *map = nullptr;
    qsizetype mapSize = 0;
    // Records whether a callback is set, not which one. Replacing one callback by another needs
    // ForgetAllSkinDiscoveries.
    bool callback = false;
    TSkinDiscovery found;
};

QHash<const QWidget *, TCacheEntry> &Cache()
{
    static QHash<const QWidget *, TCacheEntry> cache;
    return cache;
}

quint64 &Generation()
{
    // Starts at 1, so an entry left at its default of 0 does not match.
    static quint64 generation = 1;
    return generation;
}

// Entries of destroyed widgets are dropped once the cache has grown.
void PruneCache()
{
    auto &cache = Cache();
    // The limit follows the number of live entries, so sweeps stay rare. With 1024 entries of
    // which 100 are dead, 924 remain and the next sweep comes at 1848; with 400 left it comes at
    // 1024 again.
    static qsizetype limit = 1024;
    if (cache.size() < limit) return;
    // erase returns the following entry; stepping on from an erased iterator would be invalid.
    for (auto it = cache.begin(); it != cache.end();) it = it->widget.isNull() ? cache.erase(it) : std::next(it);
    limit = std::max<qsizetype>(1024, cache.size() * 2);
}

} // namespace SkinDiscoveryUnit


QString SkinClassName(const QWidget *w)
{
    if (!w) return {};
    const QVariant v = w->property(SkinClassProperty);
    if (v.isValid()) {
        // A property that is empty or only blanks counts as not set, and the Qt class name is used
        // instead.
        const QString name = v.toString().trimmed();
        if (!name.isEmpty()) return name;
    }
    return QString::fromLatin1(w->metaObject()->className());
}

QString SkinClassMapKind(const QStringList &map, const QString &className)
{
    if (className.isEmpty()) return {};
    // The equals sign belongs to the key, so that TRzButton does not match the line for
    // TRzButtonEdit.
    const QString key = className.toLower() + QLatin1Char('=');
    for (const QString &line : map) {
        if (!line.startsWith(key, Qt::CaseInsensitive)) continue;
        // In TPngBitBtn=pngbitbtn the sign is at index 10, so the kind is read from index 11. The
        // cut to the longest length comes before trimming. A line with nothing after the sign
        // returns an empty text, the same as no line at all.
        return line.mid(line.indexOf(QLatin1Char('=')) + 1, SkinDiscoveryUnit::MaxClassMapKind).trimmed().toLower();
    }
    return {};
}

bool InPlainDialog(const QWidget *w)
{
    // Starts at the parent, so the dialog box itself does not count as lying inside one.
    for (const QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (qobject_cast<const QMessageBox *>(p) || qobject_cast<const QFileDialog *>(p) ||
            qobject_cast<const QInputDialog *>(p) || qobject_cast<const QColorDialog *>(p) ||
            qobject_cast<const QFontDialog *>(p) || qobject_cast<const QProgressDialog *>(p) ||
            qobject_cast<const QErrorMessage *>(p))
            return true;
        // Stops at the first window that is not such a box, so a separate window opened on top of
        // a message box is not treated as its content. The test comes after the type test because
        // the box is usually a window itself.
        if (p->isWindow()) return false;
    }
    return false;
}

void SetPainterSkinnedMark(QWidget *w, bool painted)
{
    if (!w) return;
    // Never a moment where the control carries the skinned mark without the painter's.
    if (painted) w->setProperty(PainterMarkProperty, true);
    // When the marks are taken away the order is reversed: the skinned mark goes first and the
    // painter's after it. Otherwise SkinsItself would briefly be true for a control that was only
    // painted. Setting an invalid QVariant removes the dynamic property.
    SetSkinnedMark(w, painted);
    if (!painted) w->setProperty(PainterMarkProperty, QVariant());
}

// Skinned without the painter's mark means the control draws the skin by its own means, and
// DiscoverSkinPainter leaves it alone.
bool SkinsItself(const QWidget *w) { return w && isSkinned(w) && !w->property(PainterMarkProperty).toBool(); }

TSkinPainterKind SkinPainterKindOf(const QWidget *w)
{
    if (!w) return TSkinPainterKind::None;
    SkinDiscoveryUnit::TRuleGate all;
    // With all flags set and the tab picture taken as present, the result shows what the rules ask
    // for, whatever the skin switches off. Callback, class map and tags have no say here.
    all.controls = TSkinControls::FromBits(~0u);
    return SkinDiscoveryUnit::ByRules(w, SkinClassName(w).toUpper(), all).kind;
}

TSkinDiscovery DiscoverSkinPainter(const QWidget *w, TSkinData &skin)
{
    // A widget without a parent gets no painter from here.
    if (!w || !w->parentWidget()) return {};
    if (SkinWidgetTag(w) == skin.DisableTag || SkinDiscoveryUnit::InDisabledGroup(w, skin.DisableTag)) return {};
    if (SkinsItself(w)) return {};
    const QString className = SkinClassName(w);
    const QString upper = className.toUpper();
    SkinDiscoveryUnit::TRuleGate gate;
    gate.controls = skin.SkinControls;
    gate.tabs = skin.Tabs != nullptr;
    if (skin.OnSkinControl) {
        QObject *painter = nullptr;
        // A callback that throws must not stop the painting of the window: the error is logged and
        // discovery goes on as if the callback had declined.
        try {
            skin.OnSkinControl(skin, w->window(), const_cast<QWidget *>(w), upper, painter);
        } catch (const std::exception &e) {
            TryErrLog(QStringLiteral("<SkinDiscovery.OnSkinControl> ") + ExceptionText(e));
            // The callback may have set the pointer before it threw.
            painter = nullptr;
        }
        // The kind stays None while the last field reports that the callback supplied a painter,
        // which keeps this apart from a plain control.
        if (painter) return TSkinDiscovery{TSkinPainterKind::None, false, true};
    }
    const QString mapped = SkinClassMapKind(skin.Skin3rd(), className);
    // A map entry is final even when it gives None, so a line with the kind nil keeps a class
    // plain that the rules would paint.
    if (!mapped.isEmpty()) return SkinDiscoveryUnit::ByClassMap(w, mapped, upper, gate);
    // Stands after the map, so a line for one of these classes still takes effect.
    if (upper == QLatin1String("TDBCOMBOBOXEH") || upper == QLatin1String("TFRDESIGNERPAGE") || upper == QLatin1String("TFRPBOX"))
        return {};
    TSkinDiscovery byGroup;
    if (SkinDiscoveryUnit::ChildOfMappedGroup(w, skin, gate, byGroup)) return byGroup;
    // Comes before the dialog test, so the bars of a control inside a message box also follow
    // their owner.
    if (const QWidget *owner = SkinDiscoveryUnit::PartOwner(w)) return SkinDiscoveryUnit::PartOf(w, owner, skin);
    if (InPlainDialog(w)) return SkinDiscoveryUnit::ByPlainDialogRules(w, gate);
    return SkinDiscoveryUnit::ByRules(w, upper, gate);
}

TSkinDiscovery CachedSkinDiscovery(const QWidget *w, TSkinData &skin)
{
    if (!w) return {};
    auto &cache = SkinDiscoveryUnit::Cache();
    const void *map = skin.Skin3rd().constData();
    const qsizetype mapSize = skin.Skin3rd().size();
    const quint32 controls = skin.SkinControls.Bits();
    const bool callback = bool(skin.OnSkinControl);
    const auto it = cache.constFind(w);
    // The generation and the skin's state are compared along with the widget, so switching a flag
    // makes old entries miss without clearing the cache.
    if (it != cache.constEnd() && it->widget == w && it->skin == &skin && it->generation == SkinDiscoveryUnit::Generation() &&
        it->controls == controls && it->disableTag == skin.DisableTag && it->map == map && it->mapSize == mapSize &&
        it->callback == callback)
        return it->found;
    SkinDiscoveryUnit::PruneCache();
    SkinDiscoveryUnit::TCacheEntry entry;
    entry.widget = w;
    entry.skin = &skin;
    // Read before the discovery runs: if all discoveries are forgotten meanwhile, the entry is
    // stored with the old generation and misses at the next lookup.
    entry.generation = SkinDiscoveryUnit::Generation();
    entry.controls = controls;
    entry.disableTag = skin.DisableTag;
    entry.map = map;
    entry.mapSize = mapSize;
    entry.callback = callback;
    // May re-enter this function for the widget's owner and insert into the same hash, so the
    // iterator from above must not be used from here on.
    entry.found = DiscoverSkinPainter(w, skin);
    cache.insert(w, entry);
    return entry.found;
}

void ForgetSkinDiscovery(const QWidget *w)
{
    if (!w) return;
    auto &cache = SkinDiscoveryUnit::Cache();
    cache.remove(w);
    // The direct children go too, because their answers can depend on this widget as their group
    // or their tab widget. Deeper descendants keep their entries.
    for (const QObject *child : w->children())
        if (child->isWidgetType()) cache.remove(static_cast<const QWidget *>(child));
}

void ForgetAllSkinDiscoveries()
{
    SkinDiscoveryUnit::Cache().clear();
    // Clearing alone would not reach an answer still being worked out, which is inserted
    // afterwards; the higher number makes that one stale as well.
    ++SkinDiscoveryUnit::Generation();
}

// Lines have the form class=kind, as SkinClassMapKind reads them. The lookup ignores case and
// takes the first matching line, so the order counts when a class is added. The list is built once
// and returned as an implicitly shared copy, so a caller can change its own without touching this
// one.
QStringList DefaultSkinClassMap()
{
    // Other vendors' control classes and the painter each one takes.
    static const QStringList map{
        // pngbitbtn
        QStringLiteral("TPngBitBtn=pngbitbtn"),
        // scrollbar
        QStringLiteral("TVirtualStringTree=scrollbar"), QStringLiteral("TVirtualDrawTree=scrollbar"),
        QStringLiteral("TAdvPanelGroup=scrollbar"), QStringLiteral("THTMLViewer=scrollbar"),
        QStringLiteral("TDBCtrlGrid=scrollbar"), QStringLiteral("TImageEnMView=scrollbar"),
        QStringLiteral("TImageEnView=scrollbar"), QStringLiteral("TAdvMemo=scrollbar"), QStringLiteral("TDBAdvMemo=scrollbar"),
        // panel
        QStringLiteral("TTBXDockablePanel=panel"), QStringLiteral("TControlBar=panel"), QStringLiteral("TTBDock=panel"),
        QStringLiteral("TTBToolbar=panel"), QStringLiteral("TRzGroup=panel"), QStringLiteral("TLMDCalculator=panel"),
        QStringLiteral("TLMDGROUPBOX=panel"), QStringLiteral("TLMDSIMPLEPANEL=panel"), QStringLiteral("TLMDDBCalendar=panel"),
        QStringLiteral("TLMDButtonPanel=panel"), QStringLiteral("TLMDLMDCalculator=panel"),
        QStringLiteral("TLMDHeaderPanel=panel"), QStringLiteral("TLMDTechnicalLine=panel"),
        QStringLiteral("TLMDLMDClock=panel"), QStringLiteral("TLMDTrackbar=panel"),
        // combobox
        QStringLiteral("TComboboxex=combobox"), QStringLiteral("TcxDBLookupComboBox=combobox"),
        QStringLiteral("TcxDBComboBox=combobox"), QStringLiteral("TcxDBDateEdit=combobox"),
        QStringLiteral("TcxDBImageComboBox=combobox"), QStringLiteral("TcxDBCalcEdit=combobox"),
        QStringLiteral("TcxDBBlobEdit=combobox"), QStringLiteral("TcxDBPopupEdit=combobox"),
        QStringLiteral("TcxDBFontNameComboBox=combobox"), QStringLiteral("TcxDBShellComboBox=combobox"),
        QStringLiteral("TRxLookupEdit=combobox"), QStringLiteral("TRxDBLookupCombo=combobox"),
        QStringLiteral("TRzDateTimeEdit=combobox"), QStringLiteral("TRzColorEdit=combobox"),
        QStringLiteral("TRzDateTimePicker=combobox"), QStringLiteral("TRzDBDateTimeEdit=combobox"),
        QStringLiteral("TRzDbColorEdit=combobox"), QStringLiteral("TRzDBDateTimePicker=combobox"),
        QStringLiteral("TLMDListCombobox=combobox"), QStringLiteral("TLMDCheckListCombobox=combobox"),
        QStringLiteral("TLMDHeaderListCombobox=combobox"), QStringLiteral("TLMDImageCombobox=combobox"),
        QStringLiteral("TLMDColorCombobox=combobox"), QStringLiteral("TLMDFontCombobox=combobox"),
        QStringLiteral("TLMDFontSizeCombobox=combobox"), QStringLiteral("TLMDPrinterCombobox=combobox"),
        QStringLiteral("TLMDDriveCombobox=combobox"), QStringLiteral("TLMDCalculatorComboBox=combobox"),
        QStringLiteral("TLMDTrackBarComboBox=combobox"), QStringLiteral("TLMDCalendarComboBox=combobox"),
        QStringLiteral("TLMDTreeComboBox=combobox"), QStringLiteral("TDBLookupCombobox=combobox"),
        QStringLiteral("TWWDBCombobox=combobox"), QStringLiteral("TWWDBLookupCombo=combobox"),
        QStringLiteral("TWWKeyCombo=combobox"), QStringLiteral("TWWTempKeyCombo=combobox"),
        QStringLiteral("TWWDBDateTimePicker=combobox"),
        // speedbutton
        QStringLiteral("TRxSpeedButton=speedbutton"), QStringLiteral("TfrSpeedButton=speedbutton"),
        QStringLiteral("TfrTBButton=speedbutton"),
        // button
        QStringLiteral("TRzButton=button"),
        // bitbtn
        QStringLiteral("TRzBitbtn=bitbtn"), QStringLiteral("TLMDButton=bitbtn"), QStringLiteral("TcxButton=bitbtn"),
        // menubtn
        QStringLiteral("TRzMenuButton=menubtn"),
        // checkgroup
        QStringLiteral("TRzCheckGroup=checkgroup"), QStringLiteral("TLMDCheckGroup=checkgroup"),
        QStringLiteral("TLMDDBCheckGroup=checkgroup"),
        // radiogroup
        QStringLiteral("TRzRadioGroup=radiogroup"), QStringLiteral("TRzDBRadioGroup=radiogroup"),
        QStringLiteral("TLMDRADIOGROUP=radiogroup"), QStringLiteral("TLMDDBRADIOGROUP=radiogroup"),
        QStringLiteral("TWWRADIOGROUP=radiogroup"), QStringLiteral("TcxDBRadioGroup=radiogroup"),
        QStringLiteral("TcxRadioGroup=radiogroup"),
        // edit
        QStringLiteral("TRzButtonEdit=edit"), QStringLiteral("TLMDCalculatorEdit=edit"), QStringLiteral("TLMDEDIT=edit"),
        QStringLiteral("TLMDMASKEDIT=edit"), QStringLiteral("TLMDBROWSEEDIT=edit"), QStringLiteral("TLMDEXTSPINEDIT=edit"),
        QStringLiteral("TLMDCALENDAREDIT=edit"), QStringLiteral("TLMDFILEOPENEDIT=edit"),
        QStringLiteral("TLMDFILESAVEEDIT=edit"), QStringLiteral("TLMDCOLOREDIT=edit"), QStringLiteral("TLMDDBEDIT=edit"),
        QStringLiteral("TLMDDBMASKEDIT=edit"), QStringLiteral("TLMDDBEXTSPINEDIT=edit"), QStringLiteral("TLMDDBSPINEDIT=edit"),
        QStringLiteral("TLMDDBEDITDBLookup=edit"), QStringLiteral("TLMDEDITDBLookup=edit"), QStringLiteral("TWWDBEDIT=edit"),
        QStringLiteral("TOVCPICTUREFIELD=edit"), QStringLiteral("TOVCDBPICTUREFIELD=edit"),
        QStringLiteral("TOVCSLIDEREDIT=edit"), QStringLiteral("TOVCDBSLIDEREDIT=edit"), QStringLiteral("TOVCSIMPLEFIELD=edit"),
        QStringLiteral("TOVCDBSIMPLEFIELD=edit"), QStringLiteral("TO32DBFLEXEDIT=edit"),
        QStringLiteral("TOVCNUMERICFIELD=edit"), QStringLiteral("TOVCDBNUMERICFIELD=edit"),
        // radiobutton
        QStringLiteral("TRzDBRadioButton=radiobutton"), QStringLiteral("TLMDRadiobutton=radiobutton"),
        // groupbox
        QStringLiteral("TLMDGroupBox=groupbox"), QStringLiteral("TcxGroupbox=groupbox"),
        // checkbox
        QStringLiteral("TDBCheckboxEh=checkbox"), QStringLiteral("TLMDCHECKBOX=checkbox"),
        QStringLiteral("TLMDDBCHECKBOX=checkbox"),
    };
    return map;
}
