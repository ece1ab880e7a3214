#include "devices/fpterm/FpTermInstall.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/HookNotes.h"

TFpTermDriver::TFpTermDriver(StationDb &db, const QString &templatesFolder, QObject *parent)
    : TDeviceMemo(parent), Terms(db, templatesFolder)
{
    Terms.Hooks.MemoLine = [this](const QString &text) { AddMemo(text); };
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, [this] { Terms.Timer1Timer(); });
    // The countdown runs whatever the table held, so a unit that failed once is tried again.
    timer1_.start();
}

TFpTermDriver::~TFpTermDriver() = default;

std::unique_ptr<TFpTermDriver> InstallFpTerminals(StationDb &db, TCommStation &comm, TUserCommands &commands,
                                                  const QString &exeDir, const QStringList &masterList)
{
    auto driver = std::make_unique<TFpTermDriver>(db, exeDir + QStringLiteral("templates/"));
    TFpTerminals &t = driver->Terms;
    t.MasterList = masterList;
    // A terminal forgets its log once read to the end, as a network controller forgets what
    // it reported: each record goes through the poll engine's journal, so one read and not
    // yet stored when the station stops is stored at the next start.
    t.Poll = &comm.Engine();
    t.Timers = &comm.TimerWork();
    TCommEngineHooks &engine = comm.Engine().Hooks;
    TMainTimerHooks &timers = comm.TimerWork().Hooks;
    t.FormCreate();

    engine.ZKGetTransactions = [&t](int unit, const QString &name, const QString &address, std::function<void(bool)> done) {
        t.StartGetTransactions(unit, name, address, std::move(done));
    };
    commands.Cards().Hooks.ZKF7Send = [&t](const TAddressedDevice &d, const QString &tz, const QString &card, const QString &op) {
        return t.Send(d.Name, d.Address, QString::number(d.Unit), op, card, tz, d.Model);
    };
    commands.Doors().Hooks.ZKF7Send = [&t](const TAddressedDevice &d, const QString &op, const QString &value) {
        return t.Send(d.Name, d.Address, QString::number(d.Unit), op, value, QString(), QString());
    };
    timers.HandleZKSCanTemplates = [&t](const QString &client) { t.HandleZKSCanTemplates(client); };
    SetHookFillerOn(FpTerminalsFiller, true);
    QObject::connect(driver.get(), &QObject::destroyed, [&engine, &commands, &timers] {
        SetHookFillerOn(FpTerminalsFiller, false);
        engine.ZKGetTransactions = nullptr;
        commands.Cards().Hooks.ZKF7Send = nullptr;
        commands.Doors().Hooks.ZKF7Send = nullptr;
        timers.HandleZKSCanTemplates = nullptr;
    });
    return driver;
}
