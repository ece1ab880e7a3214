#pragma once
// Control discovery: which painter, if any, draws a control of a skinned window. The
// answer depends on the control's class, its Tag, the skin's SkinControls flags, its class
// map (Skin3rd) and the OnSkinControl callback, and on whether the skin has the pictures
// the painter needs.
//
// The framework classes the rules were written for stand for these Qt widgets:
//   tab control / page control  QTabWidget            tab set          a QTabBar of its own
//   tab sheet                   a page of a QTabWidget header control   QHeaderView
//   check box                   QCheckBox             track bar        QSlider
//   up-down / spin button       QAbstractSpinBox (not a date/time edit)
//   radio group                 a QGroupBox whose buttons are all radio buttons
//   group box                   QGroupBox             radio button     QRadioButton
//   tool bar                    QToolBar (panel)      status bar       QStatusBar
//   progress bar                QProgressBar          scroll bar       a QScrollBar of its own
//   combo box                   QComboBox
//   date/time picker            QDateTimeEdit: with a calendar pop-up and a date shown a
//                               combo box, else an edit
//   bit button                  QPushButton with an icon or a "Glyph" strip
//   speed button                QToolButton           panel            a QFrame with a frame
//   list view                   QTreeView with its header shown
//   memo                        QTextEdit, QPlainTextEdit
//   grid                        QTableView            other scrolled   QAbstractScrollArea
//   button                      QPushButton           edit             QLineEdit
//   a form inside the form      a QDialog or QMainWindow placed as a child (panel)
// Qt's own dialog boxes (message, file, input, colour, font and progress boxes) are the
// plain windows: only their push, check and radio buttons, combo boxes, edits, tab sets,
// progress bars, size grips and nested dialogs are painted, never their group boxes.
//
// The class name of the class map and of OnSkinControl is the widget's "skinClass"
// property when set, else its Qt class name.

#include <QString>
#include <QStringList>

class QWidget;
class TSkinData;

// The painters a control can get. The first group are buttons and edits, the second bars,
// panels and group boxes, the third tabs and headers, the last scroll bars.
enum class TSkinPainterKind {
    None,
    PushButton, BitButton, MenuButton, ToolButton, CheckBox, RadioButton, ComboBox, Edit, SpinBox,
    StatusBar, ProgressBar, TrackBar, GroupBox, Panel, Dialog, Sizer,
    TabWidget, TabBar, TabSheet, Header,
    ScrollBar, ScrollArea, ListView,
};

struct TSkinDiscovery {
    TSkinPainterKind kind = TSkinPainterKind::None;
    // The control wears the skin's button face as its Window and Button colours while
    // painted.
    bool colourChange = false;
    // OnSkinControl handed over a painter of the application's own.
    bool takenOver = false;
};

// The widget property naming the class the class map and OnSkinControl see.
inline constexpr const char *SkinClassProperty = "skinClass";
QString SkinClassName(const QWidget *widget);

// The painter the control's class asks for with every flag on and every picture present,
// before any skin is consulted; None for a class no rule knows.
TSkinPainterKind SkinPainterKindOf(const QWidget *widget);

// Discovery proper for a control of a window skinned with skin: the OnSkinControl callback,
// the class map and the rule table, in that order, gated by the skin's SkinControls, its
// DisableTag (also on the control's radio or check group) and the control's own answer
// that it skins itself. Whether the skin has the painter's pictures is left to the caller.
TSkinDiscovery DiscoverSkinPainter(const QWidget *widget, TSkinData &skin);

// The same, remembered per widget until the skin changes (ForgetAllSkinDiscoveries), one of
// the widget's properties changes or it moves (ForgetSkinDiscovery).
TSkinDiscovery CachedSkinDiscovery(const QWidget *widget, TSkinData &skin);
// Forgets the widget and its direct children (their choice may depend on the group).
void ForgetSkinDiscovery(const QWidget *widget);
void ForgetAllSkinDiscoveries();

// The kind the first line of map for className gives ("nil", "panel", ...), lower case;
// empty when the map has no line for the class.
QString SkinClassMapKind(const QStringList &map, const QString &className);

// The class map a form's skin component starts with: other vendors' control classes by the
// painter kind each one takes.
QStringList DefaultSkinClassMap();

// A painter marks the controls it paints as skinned; a control carrying isSkinned()'s mark
// without this one answers that it skins itself and gets no painter.
inline constexpr const char *PainterMarkProperty = "skinPainterMark";
void SetPainterSkinnedMark(QWidget *widget, bool painted);
bool SkinsItself(const QWidget *widget);

// True when the widget belongs to one of Qt's own dialog boxes.
bool InPlainDialog(const QWidget *widget);
