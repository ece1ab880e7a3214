#pragma once
// What the main window gives every library's installer: the shared parts of the station
// (database, communication station, command layer, client poll), the menu and status-line
// registries, the parent of the windows an installer makes, and the few services of the
// main window itself. An installer sees the main window only through this context; what it
// makes for others to reach (its server, its job list) it publishes as a part.

#include "core/DBIniSettings.h"

#include <QString>
#include <QtGlobal>
#include <QStringList>
#include <any>
#include <functional>
#include <map>
#include <typeindex>
#include <vector>


class QAction;
class QBoxLayout;
class QMdiArea;
class QObject;
class QWidget;
class StationDb;
class TCommStation;
class TUserCommands;
class TClientPoll;

// The main window's menus, reached by name: an installer adds its command to the menu
// named (the object name of the menu, "Utilities1Menu", ...). The command's action gets the
// object name given, so the rights and the menu letters find it like the main window's own.
struct TMenuRegistry {
    // Adds an action to the named menu (or to the main window when there is no such menu)
    // and answers it; run is called when it is triggered.
    std::function<QAction *(const QString &menu, const QString &name, const QString &text, std::function<void()> run)> AddCommand;
    // The main window's action of that object name, or nullptr.
    std::function<QAction *(const QString &name)> Find;
};

// The main window's status line.
struct TStatusLine {
    // A message in the status line until the next one.
    std::function<void(const QString &text)> Message;
    // The operator label of the status line, repainted at once.
    std::function<void(const QString &text)> UserLabel;
    // The server window's received-transactions counter counts one.
    std::function<void()> CountServerTran;
    // Panel n (0 to 7) of the map window's status bar; nothing while there is no map window.
    std::function<void(int panel, const QString &text)> MapPanel;
    // The port panels shown or hidden (a command window fills the status line while it runs).
    std::function<void(bool shown)> CommPanels;
    // The port panels show the port settings anew.
    std::function<void()> ShowPortPanels;
    // A panel of the status line by its object name ("TimePanel", "PrinterPanel",
    // "BuzzerPanel", the server window's "ServerPoll_Panel"); nothing where there is none.
    std::function<void(const QString &name, const QString &text)> Panel;
    // Panel n (0 to 3) of the server window's status bar; nothing before it is made.
    std::function<void(int panel, const QString &text)> ServerPanel;
    // The scan message, in its normal or its error colours.
    std::function<void(const QString &text, bool error)> ScanMessage;
};

// The services of the main window itself that installers call back.
struct TMainServices {
    // A line in the server window's memo (nothing on a station without it).
    std::function<void(const QString &line)> AddServerMemo;
    // The layout of the server window's panel, lent to an installer that adds a panel there at
    // the role start (nullptr before the server window is built).
    std::function<QBoxLayout *()> ServerPanelLayout;
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
    // The card holder table of the edition.
    std::function<QString()> CardTableName;
    // No card holder has a PIN other than "0000" (read at the role start).
    std::function<bool()> AllPinsDefault;
    // The alarm sound off, and the alarm points acknowledged.
    std::function<void()> OffAlarmBuzzer;
    std::function<void()> PointOffAlarm;
    // The splash's progress bar while a start step runs (nothing when no splash shows).
    std::function<void(int percent)> SplashProgress;
    // The splash closed (nothing when none shows).
    std::function<void()> CloseSplash;
    // The main window closed as by the operator.
    std::function<void()> CloseMain;
    // The next close of the main window is a stop the system asked: no login confirms it.
    std::function<void()> StopBySystem;
    // A switch of the installation's settings table, read now as the main window reads it.
    std::function<bool(DbIniKey key)> SettingsTableFlag;
    // Another part polls the controllers (the mini servers): the station's own polling stays
    // off once its engine runs. Given by the controller line's installer, which starts the engine.
    std::function<void()> PollingTakenOver;
    // A server whose socket failed asked to be started again.
    std::function<bool()> AutoRestartPending;
    // The operator line under the menus: the logged-in operator and the command status.
    std::function<QString()> UserLabelText;
    std::function<void(const QString &text)> SetUserLabel;
    // No rights-driven menu item stays usable (the server ended this station's login).
    std::function<void()> DisableAllMenus;
    // Starts a program with its parameters; false when it could not be started.
    std::function<bool(const QString &fileName, const QString &parameters)> RunThis;
    // The card holders in the card table.
    std::function<int()> CardRowCount;
    // A card file imported without a window; false when nothing could be imported.
    std::function<bool(const QString &fileName)> ImportCardFile;
    // The map window's panel: every door unlocked or locked ("Unlock", "Lock").
    std::function<void(const QString &mode)> PermanentAllDoors;
    // The main window's work area, where its child windows are framed (nullptr without one).
    std::function<QMdiArea *()> WorkArea;
    // A window (one that frees itself when closed) shown in the main window's work area
    // (maximized or not); on the server window, which has no work area in view, on its own.
    std::function<void(QWidget *child, bool maximized)> ShowChild;
    // The first fingerprint family's master units ([ZKFP] MasterF8List, split as written).
    std::function<QStringList()> F8MasterList;
    // The fingerprint controllers' master units ([OV8KS] Master8KSList, as written).
    std::function<QStringList()> OV8KSMasterList;
    // A fingerprint family's master units, read from its settings (the controllers' family
    // when fingerprintControllers, else the terminals').
    std::function<void(bool fingerprintControllers, const QStringList &units)> SetMasterUnits;
    // The logged-in operator's departmental lists: departments and controllers (quoted,
    // comma-separated, or "_ALL_").
    std::function<void(QString &departments, QString &controllers)> GetARDeptList;
};

// The points of the creation and of the role start at which the libraries start their parts,
// in the order the main window reaches them. Between them the main window does its own steps
// (the settings and databases read, the operator's login, the windows of its role).
// Every station passes the Created and the first three start stages; then a server passes the
// Server stages, every other station the Station ones.
enum class TStartStage {
    CreatedViews,    // creation: the settings and databases are read (the companions' shared views)
    CreatedSkin,     // creation: the window takes the skin the settings choose
    CreatedLinks,    // creation: the station's own links open (the message channel)
    CreatedWindows,  // creation: the lasting windows are made (the map, the latest photos)
    Opening,         // the start's first step, before the disk-space question
    DiskChecked,     // the disk space is there
    QueuesRead,      // the jobs kept over a restart are read (not on a client station)
    ServerWindow,    // the server window is built, before its splash closes and its links open
    ServerLinks,     // the server's links open; its operator is not yet in
    ServerLoggedIn,  // the server's operator is in, before the scan list is built
    ServerPolling,   // the server's engine runs
    ServerRunning,   // the server's parts polling needs are up
    StationConnect,  // a station that is not a server, first of all
    StationScanned,  // its scan list is built, before its operator logs in
    StationLoggedIn, // its operator is in, before the engine runs
    StationEngine,   // its engine's timers run, polling held until the rest of the start is made
    StationPolling,  // its engine runs
    StationShown,    // its main screen is shown
    StationGreeted,  // its server has been told it is in
    StationReady,    // the last step of its start
};

// The points of the stop, in the order the exit reaches them; the libraries stop there in the
// reverse order of their installers.
enum class TStopStage {
    Confirmed,     // the operator confirmed the stop; nothing has stopped yet
    Stopping,      // the stop has begun: every wait for a device has ended
    Leaving,       // the exit's own steps begin, before the operator's exit is written
    SettingsSaved, // the settings are saved and polling is off
    BeforeEngine,  // the day's upkeep is done; the engine still runs
    AfterEngine,   // the engine has finished the batch in hand
    DevicesEnd,    // the alerts in flight have had their time
    Closing,       // the last step of the exit
    Unwinding,     // the freeing begins; an end without the exit's steps still has its engine running
    Freeing,       // what start-up made is freed, before the database closes
    FreeingLinks,  // the database is closed
    Abandoned,     // a creation that failed ends: what its steps opened is closed and freed
};

// One point of a phase as an installer's start or stop sees it: the stage, the edition the
// station runs as (a THookEdition), and, for the stop, the milliseconds it has spent so far
// (the whole stop stays within its bound). Ran names a step the library took, for the log.
struct TStartStep {
    TStartStage Stage;
    unsigned Edition;
    std::function<void(const QString &what)> Ran;
    void Did(const QString &what) const
    {
        if (Ran) Ran(what);
    }
};
struct TStopStep {
    TStopStage Stage;
    unsigned Edition;
    qint64 SpentMs = 0;
    std::function<void(const QString &what)> Ran;
    void Did(const QString &what) const
    {
        if (Ran) Ran(what);
    }
};
using TStartRoutine = std::function<void(const TStartStep &)>;
using TStopRoutine = std::function<void(const TStopStep &)>;

class TPlugContext;
// Connects the main window's action of that object name to run (the action's own rights
// enable it); false, with a log line, where the main window has no such action.
bool OnMenuAction(TPlugContext &context, const QString &name, std::function<void()> run);

class TPlugContext {
public:
    TPlugContext(StationDb &db, TCommStation &comm, TUserCommands &commands, TClientPoll &clientPoll, QWidget *parent)
        : Db(db), Comm(comm), Commands(commands), ClientPoll(clientPoll), Parent(parent) {}
    TPlugContext(const TPlugContext &) = delete;
    TPlugContext &operator=(const TPlugContext &) = delete;

    StationDb &Db;
    TCommStation &Comm; // the engine, its timers and the line's job queue (Comm.LineJobs())
    TUserCommands &Commands;
    TClientPoll &ClientPoll;
    // The parent of the windows and objects an installer makes (the main window).
    QWidget *const Parent;
    TMenuRegistry Menus;
    TStatusLine Status;
    TMainServices Main;
    // Panels the server window shows below its memo, in the order added: each maker makes
    // its panel with the parent given when the server window is built.
    void AddServerPanel(std::function<QWidget *(QWidget *parent)> make) { serverPanels_.push_back(std::move(make)); }
    const std::vector<std::function<QWidget *(QWidget *)>> &ServerPanels() const { return serverPanels_; }

    // A window made with the lasting start-up forms, by its class name: its installer makes it,
    // the program's entry owns it; nullptr for a name no installer makes.
    void SetStartupForm(const QString &className, std::function<QWidget *()> make) { startupForms_[className] = std::move(make); }
    QWidget *MakeStartupForm(const QString &className) const
    {
        const auto it = startupForms_.find(className);
        return it == startupForms_.end() ? nullptr : it->second();
    }

    // What an installer frees before the main window's own parts go (a driver whose end
    // clears hooks of the command layer); run once, latest first, as the main window goes.
    void AtEnd(std::function<void()> step) { ends_.push_back(std::move(step)); }
    void RunEnd()
    {
        while (!ends_.empty()) {
            const std::function<void()> step = std::move(ends_.back());
            ends_.pop_back();
            step();
        }
    }

    // The installer's start and stop, given while it installs: the registry runs them at each
    // stage of the role start and of the stop, for the editions the installer serves.
    void OnStart(TStartRoutine start) { start_ = std::move(start); }
    void OnStop(TStopRoutine stop) { stop_ = std::move(stop); }
    // What the installer that just ran gave (the registry takes it).
    void TakeLifecycle(TStartRoutine &start, TStopRoutine &stop)
    {
        start = std::move(start_);
        stop = std::move(stop_);
        start_ = nullptr;
        stop_ = nullptr;
    }

    // The parts installers publish for each other and for the main window, one of a type:
    // a part made once, or a part that comes and goes (answered by get when asked).
    template <class T> void SetPart(T *part)
    {
        if (part) parts_[std::type_index(typeid(T))] = std::function<T *()>([part] { return part; });
        else parts_.erase(std::type_index(typeid(T)));
    }
    template <class T> void SetPartGetter(std::function<T *()> get) { parts_[std::type_index(typeid(T))] = std::move(get); }
    template <class T> T *Part() const
    {
        const auto it = parts_.find(std::type_index(typeid(T)));
        return it == parts_.end() ? nullptr : std::any_cast<const std::function<T *()> &>(it->second)();
    }
    // A part its caller uses without asking whether it is there: declared (with the name the
    // message gives it and who needs it) before or while installing, and checked once every
    // installer has run, so that a station missing it refuses to start instead of failing at
    // its first use. A part that comes and goes counts as there once its getter is set.
    template <class T> void NeedPart(const QString &part, const QString &by)
    {
        neededParts_.push_back({std::type_index(typeid(T)), part + QStringLiteral(" (needed by ") + by + QLatin1Char(')')});
    }
    // The needed parts no installer published, each named with who needs it.
    QStringList MissingParts() const
    {
        QStringList missing;
        for (const TNeededPart &need : neededParts_)
            if (parts_.count(need.Type) == 0 && !missing.contains(need.Named)) missing << need.Named;
        missing.sort();
        return missing;
    }

private:
    struct TNeededPart {
        std::type_index Type;
        QString Named;
    };
    std::map<std::type_index, std::any> parts_;
    std::vector<TNeededPart> neededParts_;
    std::vector<std::function<QWidget *(QWidget *)>> serverPanels_;
    std::map<QString, std::function<QWidget *()>> startupForms_;
    std::vector<std::function<void()>> ends_;
    TStartRoutine start_;
    TStopRoutine stop_;
};
