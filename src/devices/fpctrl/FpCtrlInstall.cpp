/*
 * Builds the driver and joins it both ways to the station: the controllers get the timer work,
 * progress display and line jobs, and the card senders' template hook is pointed back at them. The
 * hooks hold references to comm and commands, so both have to outlive the driver.
 */
#include "devices/fpctrl/FpCtrlInstall.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/StationSleep.h"
#include "core/HookNotes.h"

TFpCtrlDriver::TFpCtrlDriver(StationDb &db, const QString &templatesFolder, QObject *parent)
    : TDeviceMemo(parent), Ctrl(db, templatesFolder)
{
    Ctrl.Hooks.MemoLine = [this](const QString &text) { AddMemo(text); };
}

TFpCtrlDriver::~TFpCtrlDriver() = default;

std::unique_ptr<TFpCtrlDriver> InstallFpControllers(StationDb &db, TCommStation &comm, TUserCommands &commands,
                                                    const QString &exeDir, const QStringList &masterList)
{
    // The folder name is appended directly, so exeDir must already end with a slash.
    auto driver = std::make_unique<TFpCtrlDriver>(db, exeDir + QStringLiteral("templates/"));
    TFpControllers &c = driver->Ctrl;
    c.MasterList = masterList;
    c.Progress = &commands.Cards().Progress;
    c.Timers = &comm.TimerWork();
    c.Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    c.Hooks.JobsWaiting = [&comm] { return comm.LineJobs().Waiting() > 0; };
    c.Hooks.LetJobsThrough = [&commands] { commands.LetWaitingJobsThrough(); };
    c.Init8KS();

    // c refers into the heap object and stays valid when the unique_ptr moves to the caller. Any
    // op but "A" becomes 'D', an erase.
    commands.Cards().Hooks.OV8KSTemplate = [&c](const QString &reader, const QString &card, const QString &op) {
        return c.AddDelTemplate(op == QLatin1String("A") ? QLatin1Char('A') : QLatin1Char('D'), reader, card);
    };
    SetHookFillerOn(FpControllersFiller, true);
    // The template hook refers into the driver, so it is emptied when the driver is destroyed.
    QObject::connect(driver.get(), &QObject::destroyed, [&commands] {
        SetHookFillerOn(FpControllersFiller, false);
        commands.Cards().Hooks.OV8KSTemplate = nullptr;
    });
    return driver;
}
