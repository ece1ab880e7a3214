/*
 * Does the periodic work behind the main form's timers. SystemTimerTimer splits its ticks into
 * minute work and second work; the second work notices a new day, switches polling off and runs
 * the day's tasks once the lines are off. The clock update and the card upkeep go through onLine
 * as jobs, so they may run after their caller has returned. ScanningOn is the shared polling
 * switch: the day change, the SQL retry, the modem hang-up and PauseScanning write it. Windows are
 * reached through Hooks, and an unset hook just skips its step. ReadSettings must run before the
 * timers start.
 */
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransSaver.h"
#include "comm/trans/UserStatus.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/PollState.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <QFile>
#include <exception>
#include "core/StationRole.h"
#include "platform/DurableFile.h"

namespace {

using station_role::serverStation;

// Seconds of transaction counts the rate chart shows.
constexpr int TranRateSeconds = 60;
} // namespace

// The lambdas given to the engine and to Resources capture this object, so it must live as long as
// either may call them. They look at Hooks when called, not now, so the owner can fill the hooks
// in after construction.
TMainTimerWork::TMainTimerWork(TCommEngine &engine) : Engine(engine)
{
    LastDayDone = Date();
    // The history starts as 60 zeros, and secondWork drops one value for each it adds, so its
    // length stays at 60 from here on.
    for (int i = 0; i < TranRateSeconds; ++i) TranRateHistory.append(0);
    Engine.ModemChecks = [this]() { ModemChecks(); };
    // The comm timer and the start state ask about the same dialer window and button.
    Engine.DialerVisible = [this]() { return Hooks.DialerVisible && Hooks.DialerVisible(); };
    Engine.Hooks.ModemSitesShown = [this]() { return Hooks.DialerButtonShown && Hooks.DialerButtonShown(); };
    Resources.Show = [](const QString &text) { ShowUserStatus(text); };
    Resources.Log = [](const QString &text) { TryErrLog(text); };
    // The count shown to the operator joins both places a record can wait: the engine's journal
    // and the records set aside by the saver.
    Resources.RecordsWaiting = [this] { return int(Engine.Journal.Pending().size()) + TTransSaver::SetAsideRecordCount(); };
}

void TMainTimerWork::ReadSettings()
{
    // The station is built before its settings file is read: what the timers take from it
    // is taken here, when they are about to start.
    OnStartSendDT = IniCfg.Options.OnStartSendDTSec;
    // The start made "Trans" the table of today.
    LastDayDone = Date();
}

void TMainTimerWork::CommTimerTimer() { Engine.CommTimerTimer(); }

// ====================================================================== SystemTimer

void TMainTimerWork::SystemTimerTimer()
{
    // The timer is off for the whole tick, so a hook that lets events run cannot start a second
    // tick inside this one. It is switched on again after the catch, on the failing path too; a
    // return added in between would stop the timer for good.
    if (Hooks.SetSystemTimerEnabled) Hooks.SetSystemTimerEnabled(false);
    try {
        const QDateTime now = Now();
        if (Hooks.ShowTime) Hooks.ShowTime(FormatDateTime(QStringLiteral("ddd, mmm dd yyyy hh:nn:ss AM/PM"), now));
        // Counts ticks, not seconds, and goes on while the program is closing, as it stands
        // outside the ClosingFlag test.
        if (PollDelayCountdown > 0) --PollDelayCountdown;
        if (IniCfg.Options.NewInterface && Hooks.ShowNewClock) Hooks.ShowNewClock();
        if (!ClosingFlag) {
            SystemBusy = true;
            const int minute = now.time().minute();
            // LastMinute starts at -1, so the first tick does the minute work at once. It is set
            // only after that work, so if the work throws, the next tick tries the same minute
            // again.
            if (minute != LastMinute) {
                // IntervalCountdown is in minutes and stands still during a connection: it
                // measures the offline time before a site may be dialed again. Sites are numbered
                // from 1, and the size test guards against a list shorter than AutoDialCount says.
                if (!ModemConnected)
                    for (int i = 1; i <= AutoDialCount && i < int(AutoDialList.size()); ++i)
                        if (AutoDialList[i].IntervalCountdown > 0) --AutoDialList[i].IntervalCountdown;
                const QString hhmm = IniCfg.Options.DailyUpdateCtrlHHMM;
                // The setting is compared as four digits, hours then minutes: "0805" matches
                // during 08:05. Being inside the minute block, it sends once in that minute, not
                // on each tick.
                if (!hhmm.isEmpty() && FormatDateTime(QStringLiteral("hhnn"), now) == hhmm) UpdateAllControllerTime();
                LastMinute = minute;
            }
            // secondWork sets LastSecond itself, so further ticks within the same second skip it.
            if (now.time().second() != LastSecond) secondWork(now);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SysT>") + ExceptionText(e));
    }
    SystemBusy = false;
    if (Hooks.SetSystemTimerEnabled) Hooks.SetSystemTimerEnabled(true);
}

// The order matters here: a networked "C" station leaves halfway, after the counters and the map
// tick, so whatever is placed below that return does not run on it.
void TMainTimerWork::secondWork(const QDateTime &now)
{
    if (serverStation() && TokenLogin && Hooks.LoginCountdown) Hooks.LoginCountdown();
    // A setting of 3 counts 3 to 2, then 2 to 1, and sends in the third second; the 0 set
    // afterwards keeps it from being sent again. A setting of 0 sends nothing at the start.
    if (OnStartSendDT == 1) {
        DText(999, QStringLiteral("On start - Send Date/Time."));
        UpdateAllControllerTime();
        OnStartSendDT = 0;
    } else if (OnStartSendDT > 0) {
        --OnStartSendDT;
    }
    // A station that is stopping does not open its database again.
    if (NetEdition && SqlLinkDown && now.time().second() % 10 == 0 && !DeviceWaitsAborted()) {
        DText(20, QStringLiteral("SQLDB Retry ..."));
        try {
            // A retry that returns false or throws leaves SqlLinkDown set, so it is tried again at
            // the next second that divides by ten. Only a true result goes on to the recovery and
            // turns polling on.
            if (Hooks.RetrySqlLink && Hooks.RetrySqlLink()) {
                SqlLinkDown = false;
                DText(999, QStringLiteral("SQLDB Resumed"));
                if (Hooks.ReopenFlrPlanQuery) Hooks.ReopenFlrPlanQuery();
                if (serverStation()) {
                    ShowServerMemo(FormatDateTime(QStringLiteral("dd/mm hh:nn:ss"), now) + QStringLiteral("  SQL Link Up."));
                    if (Hooks.RecoverAllToSQLDB) Hooks.RecoverAllToSQLDB();
                }
                ScanningOn = true;
            }
        } catch (const std::exception &e) {
            DText(20, ExceptionText(e));
        }
    }
    // A full disk, a data file that cannot be written or no descriptors left: the operator
    // sees it, with the records waiting, and sees it clear.
    // (Ten seconds of the steady clock: a timer held up by a store that waits for its lock
    // still looks, and a clock set back does not put it off.)
    if (!(NetEdition && StationRole == QLatin1String("C")) && (resourcesLookedAt_ < 0 || TickCount() - resourcesLookedAt_ >= 10000)) {
        // The time is noted before the check, so a check that throws also waits its ten seconds
        // instead of being repeated every second.
        resourcesLookedAt_ = TickCount();
        Resources.Check();
    }
    // Acknowledged records that the store could neither take nor set aside when they came
    // are still in the journal: they are handed on again until it is done with them.
    if (now.time().second() % 10 == 5 && Engine.JournalRecordsLeft()) Engine.RetryJournal();
    // Records kept while the store refused them go in as soon as it takes rows again, on
    // either kind of database (the networked server's link retry above does it at once).
    if (!SqlLinkDown && now.time().second() % 10 == 5 && !(NetEdition && StationRole == QLatin1String("C")) &&
        Hooks.RecoverAllToSQLDB && TTransSaver::SetAsideWaiting())
        Hooks.RecoverAllToSQLDB();
    // One second adds at most 10 to the chart: a count of 14 goes in as 10. The counter is cleared
    // below, after the chart has taken it, so each value covers the time since the last one.
    TranRateCounter = qMin(TranRateCounter, 10);
    if (!TranRateHistory.isEmpty()) {
        TranRateHistory.removeFirst();
        TranRateHistory.append(TranRateCounter);
    }
    if (Hooks.InitTranChart) Hooks.InitTranChart(TranRateHistory);
    TranRateCounter = 0;
    // The counterpart of the minute countdown: OnlineCountdown is in seconds and runs only while
    // connected. AutoDialOnlineUp reads it to tell when a site's time is up.
    if (ModemConnected)
        for (int i = 1; i <= AutoDialCount && i < int(AutoDialList.size()); ++i)
            if (AutoDialList[i].OnlineCountdown > 0) --AutoDialList[i].OnlineCountdown;
    if (Hooks.MapTick) Hooks.MapTick(now);
    if (NetEdition) {
        if (StationRole == QLatin1String("C")) {
            // Set before the early return as well; otherwise a "C" station would repeat all the
            // work above on each tick of the same second.
            LastSecond = now.time().second();
            return;
        }
        if (Hooks.ShowServerTime) Hooks.ShowServerTime(FormatDateTime(QStringLiteral("hh:nn:ss"), now));
    }
    // Set before the day change, so a failure in the day's tasks is tried again in the next second
    // and not on the next tick.
    LastSecond = now.time().second();
    // The first step of the day change only stops polling and keeps its state. DayChangePending
    // bars a second pass, which would store the already cleared switch as the state to give back.
    // The test is for a different date, not a later one, so a clock set back to another day starts
    // it too.
    if (!DayChangePending && Date() != LastDayDone) {
        DayChangePending = true;
        ScanBeforeDayChange = ScanningOn;
        ScanningOn = false;
    }
    // The tasks wait until no line is in use, which can take several seconds; if the lines are off
    // already, they run in this same call.
    if (DayChangePending && Engine.AllLinesOff()) dayTasks();
    CountDownActionQueue(ActionQueue);
    // ResumeCountdown moves only while polling is off and ScanResumeSec is above zero.
    if (IniCfg.CommSetting.ScanResumeSec > 0 && !ScanningOn && ResumeCountdown > 0) --ResumeCountdown;
    if (!PendingZKTemplates.isEmpty()) {
        const QString t = PendingZKTemplates;
        // Cleared before the hook runs, so templates that arrive during the call are kept for the
        // next second, and a hook that throws is not given the same ones again.
        PendingZKTemplates.clear();
        if (Hooks.HandleZKSCanTemplates) Hooks.HandleZKSCanTemplates(t);
    }
}

// SwitchTrans comes first, before the day is marked as done: if it throws, DayChangePending stays
// set, polling stays off and the next second tries again. The upkeep jobs may still be waiting for
// the line when this returns with polling given back.
void TMainTimerWork::dayTasks()
{
    TryErrLog(QStringLiteral("SysT.AutoTask Started."));
    if (Hooks.SwitchTrans) Hooks.SwitchTrans();
    LastDayDone = Date();
    DayChangePending = false;
    Engine.Drv.ChgRAWFileNow();
    const QString yymm = FormatDateTime(QStringLiteral("yymm"), Now());
    // Characters 5 to 8 of the name hold year and month: "TRC_2403.Log" gives "2403". The name
    // changes only when the month does, so the days of one month share a log.
    if (yymm != Copy(LogFileName, 5, 4)) LogFileName = QStringLiteral("TRC_") + yymm + QStringLiteral(".Log");
    // The card upkeep sends to the controllers: each part waits its turn on the line.
    if (IniCfg.Options.StartExpiryEnforce && Hooks.InsDelStartExpiryCards)
        onLine(QStringLiteral("card start/expiry upkeep"), [this] {
            // The hook is tested again because the job can run well after it was queued.
            if (Hooks.InsDelStartExpiryCards) Hooks.InsDelStartExpiryCards();
            return true;
        });
    // Midnight updates the clocks only when no other schedule is set: with a time in
    // DailyUpdateCtrlHHMM, the minute work of SystemTimerTimer sends it instead.
    if (IniCfg.Server.UpdateCtrlDTMin < 1 && IniCfg.Options.DailyUpdateControllerTime &&
        IniCfg.Options.DailyUpdateCtrlHHMM.isEmpty())
        UpdateAllControllerTime();
    if (CardInactiveOn && Hooks.DeleteInactiveCards)
        onLine(QStringLiteral("inactive card upkeep"), [this] {
            if (Hooks.DeleteInactiveCards) Hooks.DeleteInactiveCards();
            return true;
        });
    if (serverStation() && IniCfg.Options.AutoFILO) {
        if (Hooks.DumpFILOToThatFolder) Hooks.DumpFILOToThatFolder();
        DText(0, QStringLiteral("Enforce scanninng."));
        // With AutoFILO on, a server polls again after the dump even if polling was off before
        // midnight; the kept state is used only in the other branch.
        ScanningOn = true;
    } else {
        ScanningOn = ScanBeforeDayChange;
    }
    TryErrLog(QStringLiteral("SysT.AutoTask Ended."));
}

// The first three characters of an entry are its delay in seconds and the rest is left as it is: a
// delay of 12 becomes 11. The value stops at 0, and a delay that is not a number counts as 0.
void TMainTimerWork::CountDownActionQueue(QStringList &queue)
{
    for (QString &entry : queue) {
        const QString delay = entry.left(3);
        if (delay == QLatin1String("  0")) continue;
        const int secs = StrToIntDef(delay.trimmed(), 0);
        entry = Format(QStringLiteral("%03d"), qMax(secs - 1, 0)) + entry.mid(3);
    }
}

// ====================================================================== other timers

void TMainTimerWork::ActionTimer()
{
    if (restarting_) return;
    struct Step {
        // Holds the caller's own flag by reference, so one guard type serves all three steps and
        // frees the right flag even when the step throws.
        bool &busy;
        TMainTimerWork &w;
        Step(bool &b, TMainTimerWork &work) : busy(b), w(work)
        {
            busy = true;
            w.ActionBusy = true;
        }
        ~Step()
        {
            busy = false;
            // Worked out from the three flags, not simply cleared: a step may end inside the wait
            // of another, and ActionBusy must stay true until the outer one ends too.
            w.ActionBusy = w.CompanionBusy || w.ImportsBusy || w.ActionsBusy;
        }
    };
    const std::pair<bool *, std::function<void()> *> steps[] = {{&CompanionBusy, &Hooks.CompanionRequests},
                                                                 {&ImportsBusy, &Hooks.PendingCardImports}};
    for (const auto &[busy, step] : steps) {
        // A step still waiting further up the call stack is passed over, while the others get
        // their turn. The catch is inside the loop, so a failing step does not keep the next from
        // running.
        if (*busy || !*step) continue;
        Step running(*busy, *this);
        try {
            (*step)();
        } catch (const std::exception &e) {
            TryErrLog(QStringLiteral("<ActionTimer>") + ExceptionText(e));
        }
    }
    // While an action waits, neither the restart nor the queue is looked at, so a restart cannot
    // begin in the middle of an action.
    if (ActionsBusy) return;
    try {
        // A restart closes the program: nothing more runs on this timer.
        if (Hooks.AutoRestart && Hooks.AutoRestart()) {
            // Set without a Step guard, so nothing clears them again: ActionBusy stays true even
            // when an outer step ends later, and restarting_ turns away the ticks that follow.
            restarting_ = ActionsBusy = ActionBusy = true;
            return;
        }
        Step running(ActionsBusy, *this);
        if (Hooks.ExecuteActions) Hooks.ExecuteActions();
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<ActionTimer>") + ExceptionText(e));
    }
}

bool TMainTimerWork::DelayTimerTimer()
{
    if (DelayCount1 > 0) --DelayCount1;
    if (DelayCount2 > 0) --DelayCount2;
    bool sounding = false;
    try {
        sounding = Hooks.AlarmSoundStep && Hooks.AlarmSoundStep();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DelayTimer>") + ExceptionText(e));
        // A failed sound step counts as still sounding, so the timer keeps running and the step is
        // tried again.
        sounding = true;
    }
    return sounding || DelayCount1 > 0 || DelayCount2 > 0;
}

void TMainTimerWork::CtrlDTTimerTimer()
{
    // Switches its own timer off first, which makes the update a single shot.
    if (Hooks.SetCtrlDTTimerEnabled) Hooks.SetCtrlDTTimerEnabled(false);
    UpdateAllControllerTime();
    DText(10, QStringLiteral("Ctrl.DT.update.End"));
}

// The job may run after this call has returned, so it must not capture the caller's locals by
// reference; the jobs here capture only this.
void TMainTimerWork::onLine(const QString &what, std::function<bool()> job)
{
    RunOnLine(Engine.LineJobs, what, std::move(job));
}

void TMainTimerWork::UpdateAllControllerTime()
{
    onLine(QStringLiteral("controller clock update"), [this] {
        bool sent = false;
        try {
            // Switched inside the job, not around onLine, so result messages are off only while
            // the sending runs and not while the job waits its turn. The catch lets the line that
            // turns them on again run after a failure too.
            SendResultMsgOn = false;
            sent = Hooks.SendDateTimeToAll && Hooks.SendDateTimeToAll();
            TryErrLog(sent ? QStringLiteral("Controller time updated.") : QStringLiteral("Problem sending date/time."));
        } catch (const std::exception &e) {
            TryErrLog(QStringLiteral("<UpdateAllControllerTime>") + ExceptionText(e));
        }
        SendResultMsgOn = true;
        return sent;
    });
}

void TMainTimerWork::ShowServerMemo(const QString &text)
{
    if (Hooks.ServerMemoLine) Hooks.ServerMemoLine(text);
}

// Turns polling off and raises the abort flag but restores neither: that is the caller's part, as
// RunWithLinePaused does once the line is free. A networked "C" station changes nothing and still
// returns true, so its window opens.
bool TMainTimerWork::PauseScanning()
{
    if (NetEdition && StationRole == QLatin1String("C")) return true;
    ScanningOn = false;
    Engine.SetAbortFlag(true);
    return true;
}

void TMainTimerWork::ScanMsgDblClick() { ScanningOn = !ScanningOn; }

void TMainTimerWork::Upd_BzrPrn()
{
    try {
        const bool printing = IniCfg.CommSetting.OnLinePrinting;
        const bool buzzer = IniCfg.CommSetting.BuzzerOnAlarm;
        QString prn, bzr;
        if (IntlMode) {
            prn = GetIText(printing ? 413 : 414);
            bzr = GetIText(buzzer ? 415 : 416);
        } else {
            prn = printing ? InIntern(722, QStringLiteral("Prn On")) : InIntern(723, QStringLiteral("Prn Off"));
            bzr = buzzer ? InIntern(724, QStringLiteral("Bzr On")) : InIntern(725, QStringLiteral("Bzr Off"));
        }
        if (Hooks.SetPrinterPanel) Hooks.SetPrinterPanel(prn);
        if (Hooks.SetBuzzerPanel) Hooks.SetBuzzerPanel(bzr);
        // Switching the buzzer off also silences an alarm that is sounding now, though not in
        // IntlMode.
        if (!IntlMode && !buzzer && Hooks.OffAlarmBuzzer) Hooks.OffAlarmBuzzer();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdBuz>") + ExceptionText(e));
    }
}

void TMainTimerWork::PrinterPanelDblClick()
{
    IniCfg.CommSetting.OnLinePrinting = !IniCfg.CommSetting.OnLinePrinting;
    Upd_BzrPrn();
    if (!IniCfg.AccessReport.DirectPrint || !Hooks.DirectPrintFile) return;
    try {
        // Gets the switch after it was turned over. If it throws, the failure is logged and the
        // switch and panels keep their new state.
        Hooks.DirectPrintFile(IniCfg.CommSetting.OnLinePrinting);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<PrnDblClick> : ") + ExceptionText(e));
    }
}

// ====================================================================== modem sites

bool TMainTimerWork::AutoDialOnlineUp() const
{
    // An index that names no site counts as time up, so a connection without a valid entry is not
    // held open.
    if (AutoDialIndex < 1 || AutoDialIndex > AutoDialCount || AutoDialIndex >= int(AutoDialList.size())) return true;
    return AutoDialList[AutoDialIndex].OnlineCountdown < 1;
}

bool TMainTimerWork::ModemSitesIdle() const
{
    try {
        for (const auto &m : ModemReaderList)
            if (m.Activity != 0) return false;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ONlineTransNoMore>") + ExceptionText(e));
        // When the state cannot be read, the sites count as busy, so the connection is not dropped
        // on a guess.
        return false;
    }
}

// Works over several calls: one turns polling off when the online time is up or, for a site that
// does not stay online, when no reader shows activity. The call that finds all lines off hangs up
// and returns true; until then the result is false.
bool TMainTimerWork::CheckIfNeedtoHungUp()
{
    try {
        if (StayOnline) {
            if (AutoDialOnlineUp()) {
                TryErrLog(QStringLiteral("Modem : Time Up - to hang up"));
                ScanningOn = false;
            }
        } else if (ModemSitesIdle()) {
            TryErrLog(QStringLiteral("Modem : No More Trans - to hang up"));
            ScanningOn = false;
        }
        if (Engine.AllLinesOff()) {
            // The index is checked again because it is used for the log and the caption; without a
            // valid site the hang-up still goes ahead with an empty tag.
            const bool valid = AutoDialIndex >= 1 && AutoDialIndex < int(AutoDialList.size());
            const QString tag = valid ? AutoDialList[AutoDialIndex].Tag : QString();
            const QString number = valid ? AutoDialList[AutoDialIndex].TelNo : QString();
            TryErrLog(QStringLiteral("Modem : Auto Hangup Up ") + tag + QLatin1Char(' ') + number);
            if (Hooks.HangUp)
                Hooks.HangUp(tag, IntlMode ? GetIText(419) + QStringLiteral(" ...") : QStringLiteral("Disconnecting Modem ..."));
            return true;
        }
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CheckIfNeedToHungUp>") + ExceptionText(e));
        return false;
    }
}

void TMainTimerWork::ModemChecks()
{
    // Comes before the dialing because it may turn ScanningOn off, and the test below then keeps a
    // new dial from starting in the same call.
    if (ModemConnected && DialerShown) CheckIfNeedtoHungUp();
    const bool dialerVisible = Hooks.DialerVisible && Hooks.DialerVisible();
    const bool buttonShown = Hooks.DialerButtonShown && Hooks.DialerButtonShown();
    if (!ScanningOn || AutoDialCount <= 0 || !buttonShown || ModemConnected || dialerVisible) return;
    // Each call looks at one site, the next in the ring: with three sites the index goes 1, 2, 3
    // and back to 1. A site whose interval still runs is left, and the next call takes the one
    // after it.
    ++AutoDialIndex;
    if (AutoDialIndex > AutoDialCount || AutoDialIndex >= int(AutoDialList.size())) AutoDialIndex = 1;
    AutoDialEntry &site = AutoDialList[AutoDialIndex];
    if (site.IntervalCountdown >= 1) return;
    TryErrLog(QStringLiteral("Modem : Auto Dial Up ") + site.Tag + QLatin1Char(' ') + site.TelNo);
    if (Hooks.Dial) {
        Hooks.Dial(site.Tag, QStringLiteral("Dialing Remote Controller"));
        DialerShown = true;
    }
    StayOnline = site.OnlineStay == QLatin1String("T");
    // Both countdowns are loaded at the dial: the online one then runs by the second while
    // connected, the interval one by the minute once the connection is gone.
    site.OnlineCountdown = site.OnlineSeconds;
    site.IntervalCountdown = site.Interval;
}

// ====================================================================== CSState.tmp

void TMainTimerWork::SaveCSState(StationDb &db)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        // The last batch of each device is read whole before the file is touched: the file
        // is replaced only by a complete new one, and a failure keeps the one there was.
        if (!db.RunSQL(q, QStringLiteral("select * from rdrmain order by spare3,logical_point "), true)) return;
        QByteArray content;
        const TDeviceScanList &list = Engine.Drv.ScanList();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString tag = q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
            const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
            if (!device.OnLink()) continue;
            const QString &type = device.Model;
            if (!(type == QLatin1String("OV4800") || type == QLatin1String("OV8000") || IsCompatModel(type))) continue;
            QByteArray first;
            int count = 0;
            // A device without a last batch gets no line, so a later load leaves its resend mark
            // alone.
            if (!list.GetLastBatch(tag, first, count)) continue;
            // Fixed columns that LoadCSState cuts by position: the tag in 1 to 12, the count in 13
            // to 15, the batch from 16. Tag "GATE1" with count 7 gives seven blanks, "GATE1",
            // "007" and then the bytes. A change of width must be made in both methods.
            content += Format(QStringLiteral("%12s%3.3d"), tag, count).toLatin1() + first + "\r\n";
        }
        QString why;
        if (!ReplaceDurably(ExeDir + QStringLiteral("CSState.tmp"), content, &why)) DText(999, QStringLiteral("<SaveCS>") + why);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveCS>") + ExceptionText(e));
    }
}

void TMainTimerWork::LoadCSState(StationDb &db)
{
    try {
        QFile f(ExeDir + QStringLiteral("CSState.tmp"));
        if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
        TQuery q(db.Database1.DatabaseName);
        while (!f.atEnd()) {
            QByteArray line = f.readLine();
            while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
            const QString tag = QString::fromLatin1(Copy(line, 1, 12)).trimmed();
            const int count = StrToIntDef(QString::fromLatin1(Copy(line, 13, 3)).trimmed(), 0);
            const QByteArray first = Copy(line, 16, line.size());
            if (tag.isEmpty()) continue;
            // A tag no longer in the reader table is skipped. Address and unit come from the row
            // as it is now, not from the file, so a device moved since the save is marked at its
            // present place.
            if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:tag"), {{QStringLiteral("tag"), tag}}, true))
                continue;
            const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
            // The mark and the batch go back together: the flag is set by address and unit, the
            // batch by tag. Lines handled before a failure keep their effect.
            Engine.Drv.SetResendFlag(device.Address, device.Unit, true);
            Engine.Drv.ScanList().SetLastBatch(tag, first, count);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadCS>") + ExceptionText(e));
    }
}
