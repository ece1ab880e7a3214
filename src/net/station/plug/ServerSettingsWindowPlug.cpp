#include "net/station/plug/ServerSettingsWindowPlug.h"

#include "core/HookNotes.h"
#include "core/SystemSetup.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "core/forms/SettingsForms.h"
#include "host/PlugContext.h"
#include "net/forms/MiniSvrForm.h"
#include "net/notify/Notifier.h"

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace {

TSvrSettingHooks serverSettingHooks(TPlugContext &ctx)
{
    TSvrSettingHooks hooks;
    hooks.PostEMail = [&ctx](const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done) {
        TNotifier *notifier = ctx.Part<TNotifier>();
        return notifier && notifier->PostEMail(to, subject, body, std::move(done));
    };
    hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    hooks.WSControl = [](QChar kind) {
        IWebServerSwitch *web = Service<IWebServerSwitch>();
        if (!web) return false;
        if (kind == QLatin1Char('S')) return web->StartServer();
        return kind == QLatin1Char('E') && web->StopServer();
    };
    hooks.ShowWebStatus = [] {
        if (IWebServerSwitch *web = Service<IWebServerSwitch>()) web->ShowServerWindow();
    };
    hooks.SyncMiniServers = [&ctx] {
        TMiniSvrForm *form = ctx.Part<TMiniSvrForm>();
        return form && form->Server().SyncServers();
    };
    return hooks;
}

} // namespace

void InstallServerSettingsWindow(TPlugContext &ctx)
{
    const TSvrSettingHooks hooks = serverSettingHooks(ctx);
    NoteHooksMaker<TSvrSettingHooks>(QStringLiteral("server settings"), [hooks] { return hooks; });
    NeedService<IWebServerSwitch>(QStringLiteral("server settings window"));
    // The server window's "Settings" button: the window's own action, which the server panel
    // shows and the operator's rights govern. One settings window at a time, beside the
    // station's; it closes when the operator's rights no longer allow it (another operator
    // logged in) and goes with the station.
    auto window = std::make_shared<QPointer<TQVSvrSettingForm>>();
    QAction *settings = ctx.Menus.AddCommand(QString(), QStringLiteral("ServerSetting1"), QStringLiteral("Settings"), [&ctx, hooks, window] {
        ShowQVSvrSettingForm(*window, ctx.Parent, hooks, [&ctx] { return ctx.Part<TMiniSvrForm>() != nullptr; });
    });
    if (settings)
        QObject::connect(settings, &QAction::enabledChanged, settings, [window](bool enabled) {
            if (!enabled && *window) (*window)->close();
        });
    ctx.AtEnd([window] { delete window->data(); });
}
