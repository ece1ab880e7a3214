#include "comm/plug/CommSettingsPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "core/IniSettings.h"
#include "core/OperatorLogin.h"
#include "host/PlugContext.h"

#include <QTimer>

void InstallCommSettings(TPlugContext &ctx)
{
    TCommStation &comm = ctx.Comm;
    TIniHooks &settings = IniHooks();
    settings.configureDriver = [&comm](const TCommDriverSettings &s) { comm.ConfigureDriver(s); };
    settings.openCommPort = [&comm] { return comm.OpenCommPort(); };
    const auto portPanels = ctx.Status.ShowPortPanels;
    settings.windowStateChanged = [&comm, portPanels] {
        // The speed setting shortens the poll tick; the panels that show it belong to the console.
        if (comm.Timers().CommTimer) comm.Timers().CommTimer->setInterval(IniWindow.CommTimerInterval);
        if (portPanels) portPanels();
    };
    // An operator's log-in and log-out are transactions of their own.
    OperatorEventHook = [&comm](const QString &userId, QChar code) {
        comm.Saver().SaveTrans(0, QString(), MakeOperatorEvent(userId, code), false, TransModeOperator);
    };
}
