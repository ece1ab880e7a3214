#pragma once
// The main form: owns the shared objects of the station and runs its start-up.

#include "core/forms/FormBase.h"
#include "core/StationDb.h"
#include "host/InstallerRegistry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QMdiArea;
class QMdiSubWindow;
class QLabel;
class QPlainTextEdit;
class TCommStation;
class TSCSCardForm;
class TUserCommands;
class TClientPoll;
class TProgressStatusForm;
struct IMainWindowStatus;

class TKamuWinMain : public TFormBase<QMainWindow> {
    Q_OBJECT
public:
    explicit TKamuWinMain(QWidget *parent = nullptr);
    ~TKamuWinMain() override;

    // Creation handler. False when start-up ended the program: a failed step (after its
    // message box, log line and CloseDown) or the software-update hand-over.
    bool FormCreate(const QStringList &arguments);
    using TFormBase<QMainWindow>::FormCreate;
    int CreateStep() const { return createStep_; }

    void err_log(const QString &message);
    bool RunThis(const QString &fileName, const QString &parameters);
    void AppException(const QObject *sender, const QString &message);
    // Frees the lists, closes the databases; the caller ends the program.
    void CloseDown();
    // The end of a normal run: the engine is let finish, the day table takes its dated
    // name, the databases close and the data files are mirrored.
    void FreeThemUp();
    // The event loop ends once the window has closed (a stop asked by the system).
    bool QuitWhenClosed = false;


    // Services the creation handler calls. Each does its own work where it is built;
    // where the subsystem that owns it is not there yet it does nothing and says so
    // by its result.
    virtual bool SQLDB_Connect(bool showError);
    virtual void LoadPINEntry();
    virtual void LoadDBIni();
    virtual void Queue_InitDone();
    virtual void CheckCardPIN();
    virtual void WriteToAuditTrail(const QString &action, const QString &target);
    virtual void BuildAlarmPointList();
    virtual void BuildOutputPointList();
    virtual void CheckLiftController();
    virtual void GetAutoDialList();
    virtual bool Zantrel_GetStoreCode();
    virtual bool RunSQL(const QString &sql);
    virtual QString CountCards();
    virtual void CreateIORunList();
    // A flag of the settings table (networked edition), false elsewhere.
    virtual bool DbIniFlag(DbIniKey key);
    virtual QString DbIniText(DbIniKey key);
    virtual void CloseDatabases();

    // The splash form stays up until the role start closes it.
    void SetSplash(QWidget *splash) { splash_ = splash; }
    // Show handler: the role start path, logged as "<M.FSh>" when it fails outside its steps.
    void FormShow() override;
    // The role start: disk space, login, scan list, timers and, on a server, the station-link
    // listener. Returns with the station running, or with the program's end asked
    // (ExitRequested) after the start-up objects were freed.
    void ShowStart();
    // The stretch of the role start being run ("1" ... "7"); an exception reports it.
    QString StartStep;

    // The exit sequence of a close request: the confirming login, settings saved, the engine
    // and the timer handlers let finish within their time bounds. The can-close flag is set
    // only when it ran to its end ("Manager Ended.").
    void ExitScr();
    bool CanClose() const { return canClose_; }
    // The close handler: frees what start-up made; a pending auto-restart starts the
    // restarter.
    void FormClose();
    // Set by the server's socket error handling; the next start logs the operator in again.
    bool AutoRestartPending = false;
    // The operator chose the native language; the exit turns the international texts off.
    bool NativeLanguageChosen = false;

    // The alarm points and the alarm sound of the communication side.
    void OnAlarmBuzzer();
    void OffAlarmBuzzer();
    void AcknowledgeAlarm1Click();
    void PointOffAlarm();
    void BuzzerPanelDblClick();

    // What the installers are given, and the installers of the station's libraries.
    TPlugContext &Plug() { return *plug_; }
    const TInstallerRegistry &Installers() const { return installers_; }
    // What an installer published for the others (its server, its job list, its window),
    // nullptr when it did not.
    template <class T> T *Part() const { return plug_ ? plug_->Part<T>() : nullptr; }
    virtual void RefreshMainScreen();
    // The server window's memo and the station-link listener (a server station only).
    QStringList ServerMemoLines() const;

    StationDb &Db() { return db_; }
    // The controller communication: CommDrv1, the poll engine, its timers and the store.
    TCommStation &Comm() { return *comm_; }
    // Commands to controllers (Send_Command) and the user-command states of the engine.
    TUserCommands &Commands() { return *commands_; }
    // The panic button of the map window: "Unlock" or "Lock" every door.
    void PermanentAllDoors(const QString &mode);
    // The card-install progress window the card sender fills.
    TSCSCardForm *SCSCardForm = nullptr;
    // A networked client's poll of the server (the engine's client run).
    TClientPoll &ClientPoller() { return *clientPoll_; }
    // The role start's communication part: the reader scan list, then the timers.
    void StartCommunication();
    // The shared query routine on the shared query Query1.
    bool RunSQL(const QString &sql, const QVariantMap &params, bool open = true);

    QMdiArea *mdiArea() const { return mdi_; }
    // Shows a window (one that frees itself when closed) as an MDI child; when the window
    // closes, its frame goes with it. On the server window, which has no MDI area in view,
    // the window shows on its own and no frame is answered.
    QMdiSubWindow *ShowMdiChild(QWidget *child, bool maximized);
    QString HelpFile() const { return helpFile_; }
    QString ApplicationTitle() const { return appTitle_; }
    QStringList VisibleMenuItems() const { return shownMenuItems_; }
    QStringList HiddenMenuItems() const { return hiddenMenuItems_; }
    bool ExitRequested() const { return exitRequested_; }
    // A stop asked by the system (SIGTERM, SIGINT) is not confirmed by a login: nobody may
    // be there to answer it.
    bool StopBySystem = false;
    QString CardTableName() const { return cardTableName_; }
    bool NewInterfaceOn() const { return newInterfaceOn_; }
    // The operator's rights on the window: the login's rights read and applied, the menu
    // items of the rights table, logout and re-login, and the departmental lists.
    void RegisterUserLogin(const QString &loginPriority);
    void EnablePDMenuItems();
    void DisablePDMenuALLItems();
    void LogoutButtonClick();
    // The "Database" button: the database chooser, then (polling paused) the window chosen.
    void DatabaseButtonClick();
    // Opens the window of a chooser entry: 1 card holders, 2 readers, 3 sensors, 4 outputs.
    void OpenDatabaseChoice(int choice);
    void GetARDeptList(QString &departments, QString &controllers);
    // The login dialog (tag 1 any operator, 2 the current one); true with the level on success.
    virtual bool ShowLogin(int tag, const QString &caption, QString &loginPriority);
    QLabel *User_label = nullptr;
    QStringList F8MasterList, OV8KSMasterList;
    TProgressStatusForm *ProgressStatusForm = nullptr;
    bool AllPinDefault = false;  // no card holder has a PIN other than "0000"
    QString StoreCode;           // store-interface code read from Store.Dat

private:
    void RunCreateSteps(const QStringList &arguments);
    void ApplyCommandLine(const QStringList &arguments);
    void SetAsideDamagedTransTable();
    void BuildRightsControls();
    bool CheckDiskSpace();
    bool StartLoginServer(QString &priority);
    bool StartLoginStation(QString &priority);
    void ShowStartServer();
    void ShowStartStation();
    void AddServerMemo(const QString &line);
    void EndFromStart(const QString &line);
    // One stage of the role start and of the stop, run by every installer of the edition.
    void startStage(TStartStage stage);
    void stopStage(TStopStage stage, qint64 spentMs = 0);
    // What the main window shows for the other libraries' windows (IMainWindowStatus),
    // published while the window is there.
    class TStatusService;
    std::unique_ptr<IMainWindowStatus> statusService_;
    void PublishStatusService();
    void WithdrawStatusService();
    // The configuration windows open that have hidden the speed-button bar, and whether the
    // bar showed before the first of them.
    int mainPanelHiders_ = 0;
    bool mainPanelWasShown_ = true;

    void closeEvent(QCloseEvent *event) override;

    StationDb db_;
    TCommStation *comm_ = nullptr;
    std::unique_ptr<TUserCommands> commands_;
    std::unique_ptr<TClientPoll> clientPoll_;
    QMdiArea *mdi_ = nullptr;
    class TMenuBarLetters *menuLetters_ = nullptr; // the menu bar's Alt letters kept from the work area's windows
    class TWorkAreaWindows *workAreaWindows_ = nullptr; // the work area's windows' close keys and opening sizes
    QPointer<QWidget> splash_;
    bool shown_ = false;
    bool freed_ = false;
    bool canClose_ = false;
    bool operatorIn_ = false; // the role start logged an operator in
    bool starting_ = false;
    bool closeAskedWhileStarting_ = false;
    // Polling as the operator left it, kept when a system stop switches polling off to let a
    // busy engine come to rest: that is what the settings keep for the next start.
    std::optional<bool> scanningBeforeStop_;
    // The stop has begun (confirmed, or asked by the system): the work in hand ends at its
    // next step, and the rest of the exit runs once it has, outside it. stopWaits_: the last
    // exit call returned to let the work in hand end first; exitRunning_: the rest of the
    // exit is under way (its waits let a second close request in).
    static constexpr int WorkInHandBoundMs = 4000;
    bool stopBegun_ = false;
    bool stopWaits_ = false;
    bool exitRunning_ = false;
    QElapsedTimer stopClock_;
    void beginStop();
    bool workStillInHand();
    QPlainTextEdit *serverMemo_ = nullptr;
    QWidget *serverPanel_ = nullptr;
    // The context of the installers (made once the shared parts are) and the installers in
    // the order they run (app/StationInstallers.cpp).
    std::unique_ptr<TPlugContext> plug_;
    TInstallerRegistry installers_;
    void MakePlugContext();
    void RegisterInstallers();
    // The installers of the edition the command line and the settings name install, and the
    // parts the main window takes from them are taken; false (told and logged) when a
    // service one of them asks for is published by none.
    bool installEdition();
    int createStep_ = 0;
    bool exitRequested_ = false;
    QString helpFile_ = QStringLiteral("kamuwin.hlp");
    QString appTitle_;
    QString cardTableName_ = QStringLiteral("cards");
    QStringList shownMenuItems_, hiddenMenuItems_;
    bool newInterfaceOn_ = false;
};

extern TKamuWinMain *KamuWinMain;

// A step of start-up that could not be carried out.
class StationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit StationError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
