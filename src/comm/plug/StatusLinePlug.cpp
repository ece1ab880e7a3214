#include "comm/plug/StatusLinePlug.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/forms/CommStsForm.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/UserStatus.h"
#include "core/Globals.h"
#include "core/StationRole.h"
#include "host/PlugContext.h"

void InstallStatusLine(TPlugContext &ctx)
{
    const TStatusLine &status = ctx.Status;
    TMainTimerHooks &timers = ctx.Comm.TimerWork().Hooks;
    timers.ShowTime = [panel = status.Panel](const QString &text) { panel(QStringLiteral("TimePanel"), text); };
    timers.ShowServerTime = [server = status.ServerPanel](const QString &text) { server(3, text); };
    timers.SetPrinterPanel = [panel = status.Panel](const QString &text) { panel(QStringLiteral("PrinterPanel"), text); };
    timers.SetBuzzerPanel = [panel = status.Panel](const QString &text) { panel(QStringLiteral("BuzzerPanel"), text); };

    TCommEngineHooks &engine = ctx.Comm.Engine().Hooks;
    engine.CountServerTran = status.CountServerTran;
    const auto scanMessage = [status](const QString &text, bool error) {
        if (station_role::clientStation()) status.MapPanel(5, text);
        else if (NetEdition) status.Panel(QStringLiteral("ServerPoll_Panel"), text);
        status.ScanMessage(text, error);
    };
    engine.ShowNormalScanMessage = [scanMessage](const QString &text) { scanMessage(text, false); };
    engine.ShowErrorScanMessage = [scanMessage](const QString &text) { scanMessage(text, true); };

    // The command status: the operator label, and the server status bar's first panel.
    UserLabelHook = status.UserLabel;
    ServerStatusPanelHook = [server = status.ServerPanel](const QString &text) { server(0, text); };
    TUserCommandHooks &commands = ctx.Commands.Hooks;
    commands.ShowUserStatus = [](const QString &text) { ShowUserStatus(text); };
    commands.MapStatusPanel = [map = status.MapPanel](const QString &text) { map(5, text); };
    ctx.Commands.Cards().Hooks.ServerStatusPanel = [server = status.ServerPanel](const QString &text) { server(1, text); };
    // A door command run hides the port panel while it goes and shows it again after.
    ctx.Commands.Doors().Hooks.ShowCommPanel = status.CommPanels;
    // The communication status viewer is made with the lasting start-up forms.
    ctx.SetStartupForm(QStringLiteral("TCommStsForm"), [&comm = ctx.Comm, main = ctx.Parent] {
        auto *viewer = new TCommStsForm(&comm.BusPorts());
        viewer->MainWindow = main;
        return static_cast<QWidget *>(viewer);
    });
    // What the reader scan list leaves out, and the station it is filtered by, are told in
    // the server's memo as well as in the log.
    ServerMemoLineHook = ctx.Main.AddServerMemo;
    // The station-wide hooks outlive the main window's status line otherwise.
    ctx.AtEnd([] {
        UserLabelHook = nullptr;
        ServerStatusPanelHook = nullptr;
        ServerMemoLineHook = nullptr;
    });
}
