#pragma once
// The periodic work of the main form's timers, without the window: SystemTimer (clocks,
// counters, the change of day and its tasks, the SQL-link retry, the modem countdowns,
// the action-queue delays), the action timer and the short delay timer with their busy
// guards, the one-shot controller clock update, the pause of scanning, the modem
// auto-dial and hang-up checks of the start state and the controllers' resend marks kept
// over a restart (CSState.tmp).
//
// The form owns a TCommTimers that calls these methods; tests call them directly with
// the test clock. Work that belongs to windows and later subsystems goes through hooks.

#include "comm/poll/ResourceWatch.h"
#include "comm/trans/ActionQueue.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TCommEngine;
class StationDb;


struct TMainTimerHooks {
    // Panels of the main window.
    std::function<void(const QString &)> ShowTime;           // TimePanel
    std::function<void()> ShowNewClock;
    std::function<void(const QString &)> ShowServerTime;     // panel 3 of the server status bar
    std::function<void(const QList<int> &)> InitTranChart;
    std::function<void(const QDateTime &)> MapTick;          // the map window's one-second tick
    // Send the date and time to every controller; true when it went out.
    std::function<bool()> SendDateTimeToAll;
    // The day's tasks.
    std::function<void()> SwitchTrans;
    std::function<void()> InsDelStartExpiryCards;
    std::function<void()> DeleteInactiveCards;
    std::function<void()> DumpFILOToThatFolder;
    // Token logins: one second of the logged-in stations' alive countdown; a station whose
    // time is up is logged out.
    std::function<void()> LoginCountdown;
    // The SQL link retry: reopens the main form's query on "select * from user1"; throws
    // or returns false while the server is still away.
    std::function<bool()> RetrySqlLink;
    std::function<void()> ReopenFlrPlanQuery;
    std::function<void(const QString &)> ServerMemoLine;
    std::function<void()> RecoverAllToSQLDB;
    std::function<void(const QString &)> HandleZKSCanTemplates;
    // The action timer's work, in its order: companion-program requests (the interfacer,
    // the DLL interchange view, the attendance map buffer), pending SQL card imports, then
    // one of: the auto-restart when due (true: the program is closing and the timer stays
    // busy), the action queue.
    std::function<void()> CompanionRequests;
    std::function<void()> PendingCardImports;
    std::function<bool()> AutoRestart;
    std::function<void()> ExecuteActions;
    // The delay timer's alarm sound step; true while the sound goes on.
    std::function<bool()> AlarmSoundStep;
    // The dialer window: visible; dial a site; hang up a site.
    std::function<bool()> DialerVisible;
    std::function<bool()> DialerButtonShown; // the map window's dialer button
    std::function<void(const QString &tag, const QString &caption)> Dial;
    std::function<void(const QString &tag, const QString &caption)> HangUp;
    // The printer and buzzer panels, the silencing of a sounding alarm and the direct
    // printing file (opened on the printer when on, closed when off; throws on failure).
    std::function<void(const QString &)> SetPrinterPanel;
    std::function<void(const QString &)> SetBuzzerPanel;
    std::function<void()> OffAlarmBuzzer;
    std::function<void(bool on)> DirectPrintFile;
    // Enable or disable the timers the owner runs.
    std::function<void(bool)> SetSystemTimerEnabled;
    std::function<void(bool)> SetCtrlDTTimerEnabled;
};

class TMainTimerWork {
public:
    explicit TMainTimerWork(TCommEngine &engine);

    TCommEngine &Engine;
    TMainTimerHooks Hooks;

    bool SystemBusy = false;
    // A step of the action timer is running (any of them: the exit waits for all).
    bool ActionBusy = false;
    int LastMinute = -1;
    int LastSecond = -1;
    QDate LastDayDone;
    bool DayChangePending = false;
    bool ScanBeforeDayChange = false;
    int OnStartSendDT = 0;
    QList<int> TranRateHistory;
    // Each step of the action timer keeps only itself from running again inside one of its
    // own waits: the companion programs' views are served on the ticks that come while an
    // action waits for its command, and the actions go on while a companion request waits.
    bool CompanionBusy = false;
    bool ImportsBusy = false;
    bool ActionsBusy = false;
    bool SendResultMsgOn = true;
    int AutoDialIndex = 1;
    bool StayOnline = false;
    bool DialerShown = false;
    // Logged-in client stations of a token-login server (alive countdown in characters 2
    // to 4, IP address in 32 to 46).
    // Fingerprint templates handed over by the enrolment path.
    QString PendingZKTemplates;
    // The two general wait countdowns of the delay timer (10 ms ticks).
    int DelayCount1 = 0;
    int DelayCount2 = 0;
    // The disk, the data file and the descriptors, looked at every ten seconds.
    TResourceWatch Resources;

    // Takes the settings the timers work with (the start-up date and time countdown) and
    // today as the day the transaction table holds; called as the timers start, once the
    // settings file is loaded.
    void ReadSettings();

    void SystemTimerTimer();
    void ActionTimer();
    // One 10 ms step of the wait countdowns and the alarm sound; false when nothing is left
    // to count, so the timer can rest until a countdown or a sound starts.
    bool DelayTimerTimer();
    void CtrlDTTimerTimer();
    void CommTimerTimer();

    // A line of the main window's server memo, raised once through Hooks.ServerMemoLine.
    void ShowServerMemo(const QString &text);

    bool PauseScanning();
    void ScanMsgDblClick();
    // The printer and buzzer panels show the on-line printing and alarm buzzer switches.
    void Upd_BzrPrn();
    void PrinterPanelDblClick();
    void UpdateAllControllerTime();
    bool CheckIfNeedtoHungUp();
    bool AutoDialOnlineUp() const;
    bool ModemSitesIdle() const;
    // The modem checks the comm timer runs at the start state.
    void ModemChecks();

    // Counts every delay that is not "  0" down by one second, written back blank-padded.
    static void CountDownActionQueue(QStringList &queue);

    // The controllers' pending resend marks, kept in ExeDir + "CSState.tmp".
    void SaveCSState(StationDb &db);
    void LoadCSState(StationDb &db);

private:
    // Work that uses the line (the clock update, the day's card upkeep), as a job on the
    // engine's line queue: at once when the line is free, else in its turn; at once when the
    // engine has no queue.
    void onLine(const QString &what, std::function<bool()> job);
    bool restarting_ = false;
    qint64 resourcesLookedAt_ = -1; // TickCount of the last look at the machine
    void dayTasks();
    void secondWork(const QDateTime &now);
};
