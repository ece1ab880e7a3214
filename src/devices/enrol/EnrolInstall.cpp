/*
 * Creates the driver of the enrolment units and ties it to the station. The units borrow the
 * station's port, engine and timers, the card and door senders reach the units through hooks, and
 * the units' own callbacks leave as signals of the driver. A timer drives Units.Advance, which
 * passes received bytes to the parser. The commands and client objects must outlive the driver,
 * because its destruction writes to their hooks.
 */
#include "devices/enrol/EnrolInstall.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"

#include "core/HookNotes.h"

TEnrolDriver::TEnrolDriver(StationDb &db, const QString &exeDir, QObject *parent) : QObject(parent), Units(db, exeDir)
{
    Units.Hooks.MemoLine = [this](const QString &text) { Q_EMIT MemoLine(text); };
    Units.Hooks.Changed = [this] { Q_EMIT Changed(); };
    Units.Hooks.UpdateScreen = [this](QChar mode) { Q_EMIT ScreenMode(mode); };
    Units.Hooks.CloseForm = [this] { Q_EMIT CloseRequested(); };
    tick_.setInterval(20);
    // Advance is told 20 ms whatever time really passed, so this number has to stay equal to the
    // interval above.
    connect(&tick_, &QTimer::timeout, this, [this] { Units.Advance(20); });
    tick_.start();
}

TEnrolDriver::~TEnrolDriver() = default;

std::unique_ptr<TEnrolDriver> InstallEnrolUnits(StationDb &db, TCommStation &comm, TUserCommands &commands, TClientPoll &client,
                                                const QString &exeDir)
{
    auto driver = std::make_unique<TEnrolDriver>(db, exeDir);
    TEnrolUnits &u = driver->Units;
    // The station's line the units borrow: its wire's serial port and the engine's LAN link.
    u.EnginePort = &comm.CommDrv1();
    u.Engine = &comm.Engine();
    u.Timers = &comm.TimerWork();
    u.Progress = &commands.Cards().Progress;
    u.Commands = &commands;
    u.LoadLists();

    // The empty test comes first because op[0] needs a character; only that first letter is used.
    // The lambda holds a reference into the driver, so it may not be called once the driver is
    // gone.
    commands.Cards().Hooks.QJ804Template = [&u](const QString &reader, const QString &card, const QString &op) {
        return !op.isEmpty() && u.AddDelTemplate(op[0], reader, card);
    };
    commands.Cards().Hooks.QJ804Busy = [&u] { return u.KeepTemplates; };
    commands.Doors().Hooks.QJ804Template = [&u](const QString &reader, const QString &op) {
        return !op.isEmpty() && u.AddDelTemplate(op[0], reader, QString());
    };
    // A client station learns the end of its jobs; other families' results go on as before.
    auto previous = client.Hooks.JobResult;
    // Codes 3U, 3S and 3N stop here. Another code starting with 3 goes to the previous handler and
    // is also shown as a message.
    client.Hooks.JobResult = [d = driver.get(), previous](const QString &code, const QString &result, const QString &device) {
        if (code == QLatin1String("3U")) d->Units.SetTempChangeStatus(QLatin1Char('T'), true);
        else if (code == QLatin1String("3S")) d->Units.SetTempChangeStatus(QLatin1Char('S'), true);
        else if (code == QLatin1String("3N")) d->Units.UpdateFor3NOnly(result, d->UserId);
        else if (previous) previous(code, result, device);
        if (code.startsWith(QLatin1Char('3'))) d->Units.RedirMessage(code + QStringLiteral(": ") + result);
    };
    SetHookFillerOn(EnrolUnitsFiller, true);
    // The destroyed signal comes from the QObject destructor, when Units no longer exists, so this
    // lambda captures the hook owners and not the driver.
    QObject::connect(driver.get(), &QObject::destroyed, [&commands, &client, previous] {
        SetHookFillerOn(EnrolUnitsFiller, false);
        commands.Cards().Hooks.QJ804Template = nullptr;
        commands.Cards().Hooks.QJ804Busy = nullptr;
        commands.Doors().Hooks.QJ804Template = nullptr;
        client.Hooks.JobResult = previous;
    });
    return driver;
}
