/*
 * Creates the driver of the JW terminal family and connects it to the poll engine and to the card
 * and door senders. The driver's timer runs the terminals' retry countdown, while the installer
 * hands over the engine and the timer work, loads the units and then sets the hooks. The hooks
 * hold a reference into the driver, so its destruction sets them back to null.
 */
#include "devices/fpterm/JwInstall.h"

#include "devices/fpterm/FpTermInstall.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "core/StationServices.h"
#include "core/HookNotes.h"

TJwTermDriver::TJwTermDriver(StationDb &db, const QString &templatesFolder, QObject *parent)
    : TDeviceMemo(parent), Terms(db, templatesFolder)
{
    Terms.Hooks.MemoLine = [this](const QString &text) { AddMemo(text); };
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, [this] { Terms.Timer1Timer(); });
    timer1_.start();
}

TJwTermDriver::~TJwTermDriver() = default;

std::unique_ptr<TJwTermDriver> InstallJwTerminals(StationDb &db, TCommStation &comm, TUserCommands &commands, const QString &exeDir)
{
    // The folder name is appended without a separator, so exeDir has to end with one.
    auto driver = std::make_unique<TJwTermDriver>(db, exeDir + QStringLiteral("templates/"));
    TJwTerminals &t = driver->Terms;
    // Each record goes through the poll engine's journal to the store (see the first family).
    t.Poll = &comm.Engine();
    t.Timers = &comm.TimerWork();
    TCommEngineHooks &engine = comm.Engine().Hooks;
    t.FormCreate();

    engine.JWGetTran = [&t](int unit, const QString &name, const QString &address, std::function<void(bool)> done) {
        t.StartGetTran(unit, name, address, std::move(done));
    };
    // The hook delivers time zone, card and command; JW_Send takes them in the order command,
    // card, time zone.
    commands.Cards().Hooks.JWSend = [&t](const TAddressedDevice &d, const QString &tz, const QString &card, const QString &op) {
        return t.JW_Send(d.Name, d.Address, QString::number(d.Unit), op, card, tz, d.Model);
    };
    commands.Doors().Hooks.JWSend = [&t](const TAddressedDevice &d, const QString &op) {
        return t.JW_Send(d.Name, d.Address, QString::number(d.Unit), op, QString(), QString(), QStringLiteral("JW764"));
    };
    SetHookFillerOn(JwTerminalsFiller, true);
    // engine and commands are used again when the driver is destroyed, so both have to outlive it.
    QObject::connect(driver.get(), &QObject::destroyed, [&engine, &commands] {
        SetHookFillerOn(JwTerminalsFiller, false);
        engine.JWGetTran = nullptr;
        commands.Cards().Hooks.JWSend = nullptr;
        commands.Doors().Hooks.JWSend = nullptr;
    });
    return driver;
}
