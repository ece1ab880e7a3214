/*
 * Builds the main window's menu bar and button bar as named actions, then lets callers find them
 * by name, give them keys and switch them on or off. BuildMainMenus has to run first:
 * GiveButtonBarKeys and ApplyControlStates search the object tree it made, and a name that is not
 * found is passed over silently. The object names are therefore what ties this code to its
 * callers, while the captions are display text that may change. Nothing is connected to the
 * actions here.
 */
#include "console/forms/MainMenus.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

namespace {
// One menu entry or button. A null name stands for a separator, and the caption may carry the &
// that marks its Alt letter.
struct Item {
    const char *name, *caption;
    bool checkable = false;
};

// Gives the pull-down two names: "Setup1" goes to the action in the menu bar and "Setup1Menu" to
// the menu itself. With the names kept apart, a state for "Setup1" reaches the action, and
// disabling or hiding that takes the whole pull-down with it.
QMenu *addMenu(QMainWindow *w, const char *name, const char *caption, std::initializer_list<Item> items)
{
    QMenu *menu = w->menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(QLatin1String(name));
    for (const Item &i : items) {
        if (!i.name) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(QString::fromUtf8(i.caption));
        a->setObjectName(QLatin1String(i.name));
        a->setCheckable(i.checkable);
    }
    return menu;
}
}

// The function keys come last because they are looked up by name among the actions made before
// them. Names must stay distinct over menus and buttons, since a lookup stops at its first match:
// "Controllers2" and "Ctrl_Controller" share a caption but are separate entries.
void BuildMainMenus(QMainWindow *w)
{
    addMenu(w, "Setup1", "&Setup",
            {{"Timers1", "Timers"}, {"TimeZones1", "Time Zones"}, {"Holiday1", "Holidays"},
             {"DoorAccessibility1", "Door Accessibility"}, {"FloorZones1", "Floor Zones"},
             {"FloorAccessibility1", "Floor Accessibility"}, {nullptr, nullptr}, {"SystemUsers1", "System Users"},
             {"SystemSetup1", "System Setup"}, {"PrinterSetup1", "Printer Setup"},
             {"CommunicationSetup1", "Communication Setup"}, {"Preferences1", "Preferences"}, {nullptr, nullptr},
             {"Logout1", "Logout"}, {"Exit1", "Exit"}});
    addMenu(w, "View1", "&View",
            {{"FloorPlanPanel1", "Floor Plan Panel", true}, {"StaffMovement1", "Staff Movement"},
             {"TreeViewPanel1", "Tree View Panel", true}, {"ExpandAll1", "Full Expand"}, {"CollapseAll1", "Full Collapse"},
             {nullptr, nullptr}, {"TransactionPanel1", "Transaction Panel"}, {"ShowLatestPhoto1", "Show Latest Photo"},
             {nullptr, nullptr}, {"ShowDeviceTag1", "Show Device Tag", true}, {"AutoMapSwitch1", "Auto Map Switch", true},
             {"PreviousFloorPlan1", "Previous Floor Plan"}, {"NextFloorPlan1", "Next Floor Plan"}});
    addMenu(w, "Controllers1", "&Control", {{"Ctrl_Controller", "Controllers"}, {"ctrl_sensor", "Sensors"}, {"ctrl_output", "Outputs"},
             {"ctrl_modem", "Dialer"}, {nullptr, nullptr}, {"AcknowledgeAlarm1", "Acknowledge Alarm"}});
    addMenu(w, "Database3", "&Database",
            {{"Cardholders1", "Card Holders"}, {"Controllers2", "Controllers"}, {"Sensors1", "Sensors"}, {"Outputs1", "Outputs"}});
    // The report selection opens straight from the menu bar.
    QAction *report = w->menuBar()->addAction(QStringLiteral("&Report"));
    report->setObjectName(QStringLiteral("Report1"));
    addMenu(w, "Utilities1", "&Utilities",
            // Each item has a letter of its own, also those its libraries add (Web Server W, Car
            // Park Counters K).
            {{"Locate1", "&Locate Card Holder"}, {"AreaTrace1", "&Area Trace"}, {nullptr, nullptr}, {"Backup1", "&Backup"},
             {"Restore1", "&Restore"}, {"ExportTransactions1", "&Export Transactions"}, {nullptr, nullptr},
             {"ChangePassword1", "Change &Password"}, {"Reindex1", "Re&index"}, {"SystemInformation1", "&System Information"},
             {"AuditTrail1", "Au&dit Trail"}, {nullptr, nullptr}, {"ImportCards1", "I&mport Cards"}, {"Expo1", "Export &Cards"},
             {nullptr, nullptr}, {"ModemTester1", "Modem &Tester"}, {"CommandQueue1", "Command &Queue"},
             {"UploadTemplates1", "D&ownload Templates"}, {"UX8400Templates1", "&Upload Templates"}, {"RefreshSulcrin1", "Re&fresh Sulcrin"}});
    // The attendance program starts straight from the menu bar.
    QAction *attendance = w->menuBar()->addAction(QStringLiteral("&Attendance"));
    attendance->setObjectName(QStringLiteral("TMS1"));
    addMenu(w, "Help1", "&Help", {{"Contents1", "Contents"}, {"About1", "About"}});

    QToolBar *bar = w->addToolBar(QStringLiteral("Main"));
    // GiveButtonBarKeys finds the bar by this name and does nothing without it.
    bar->setObjectName(QStringLiteral("MainPanel"));
    for (const Item &i : {Item{"SystemButton", "System"}, Item{"DatabaseButton", "Database"}, Item{"reportbutton", "Report"},
                          Item{"UtilButton", "Utilities"}, Item{"TransMonitorButton", "Transactions"}, Item{"logoutbutton", "Logout"},
                          Item{"mHelpButton", "Help"}}) {
        QAction *a = bar->addAction(QString::fromUtf8(i.caption));
        a->setObjectName(QLatin1String(i.name));
    }
    // The function keys of the menu items.
    const struct {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Contents1", Qt::Key_F1}, {"TransactionPanel1", Qt::Key_F2}, {"AreaTrace1", Qt::Key_F3},
                {"PreviousFloorPlan1", Qt::Key_F4}, {"NextFloorPlan1", Qt::Key_F5}, {"Cardholders1", Qt::Key_F6}, {"Exit1", Qt::Key_F9}};
    for (const auto &k : keys)
        if (QAction *a = FindControlAction(w, QLatin1String(k.name))) a->setShortcut(QKeySequence(k.key));
}

// Writes the icon text and leaves text() alone, so a repeated call starts from the same caption
// and ends with the same result.
void GiveButtonBarKeys(QMainWindow *w)
{
    auto *bar = w->findChild<QToolBar *>(QStringLiteral("MainPanel"));
    if (!bar) return;
    const struct {
        const char *name, *caption;
        Qt::Key key;
    } keys[] = {{"SystemButton", "&System", Qt::Key_unknown},    {"DatabaseButton", "&Database", Qt::Key_unknown},
                {"reportbutton", "&Report", Qt::Key_unknown},    {"UtilButton", "&Utilities", Qt::Key_unknown},
                {"TransMonitorButton", "Transactions", Qt::Key_F2}, {"logoutbutton", "&Logout", Qt::Key_unknown},
                {"mHelpButton", "&Help", Qt::Key_unknown}};
    for (const auto &k : keys) {
        // Searching from the bar instead of the window limits the match to the bar's own actions.
        QAction *a = FindControlAction(bar, QLatin1String(k.name));
        if (!a) continue;
        // A caption the language switch gave keeps its words; its first letter is marked. The
        // Transactions button takes F2 only: Alt+T is the server panel's own Transactions button.
        QString caption = a->text();
        const QString marked = QString::fromUtf8(k.caption);
        // "Utilities" equals the marked caption without its &, so it becomes "&Utilities"; a
        // translated "Dienste" becomes "&Dienste". A caption that already holds an & stays as it
        // is, and so does Transactions, whose table entry has none.
        if (marked.contains(QLatin1Char('&')) && !caption.contains(QLatin1Char('&')))
            caption = caption == QString(marked).remove(QLatin1Char('&')) ? marked : QLatin1Char('&') + caption;
        // The button shows the icon text: with its letter marked the button answers Alt and it.
        a->setIconText(caption);
        // Qt::Key_unknown marks a button that gets no function key.
        if (k.key != Qt::Key_unknown) a->setShortcut(QKeySequence(k.key));
        if (QWidget *button = bar->widgetForAction(a)) button->setFocusPolicy(Qt::StrongFocus);
    }
}

// Searches all levels below root and returns the first match. The comparison is case-sensitive, so
// "ctrl_sensor" must be spelled exactly so; root must not be null.
QAction *FindControlAction(QObject *root, const QString &name)
{
    for (QAction *a : root->findChildren<QAction *>())
        if (a->objectName() == name) return a;
    return nullptr;
}

void ApplyControlStates(QObject *root, const QList<TControlState> &states)
{
    // An action takes precedence: once one is found, a widget of the same name is not touched.
    for (const TControlState &s : states) {
        if (QAction *a = FindControlAction(root, s.name)) {
            // Both states are optional; one that is not set leaves that property as it was.
            if (s.enabled) a->setEnabled(*s.enabled);
            if (s.visible) a->setVisible(*s.visible);
            continue;
        }
        if (QWidget *w = root->findChild<QWidget *>(s.name)) {
            if (s.enabled) w->setEnabled(*s.enabled);
            if (s.visible) w->setVisible(*s.visible);
        }
    }
}
