#include "net/station/plug/ServerSettingsWindowPlug.h"

#include "core/HookNotes.h"
#include "core/StationServices.h"
#include "core/SystemSetup.h"
#include "core/forms/SettingsForms.h"
#include "host/PlugContext.h"
#include "net/forms/MiniSvrForm.h"
#include "net/notify/Notifier.h"

#include <QWidget>

namespace {

TSvrSettingHooks serverSettingHooks(TPlugContext &ctx)
{
    TSvrSettingHooks hooks;
    hooks.PostEMail = [&ctx](const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done) {
        TNotifier *notifier = ctx.Part<TNotifier>();
        return notifier && notifier->PostEMail(to, subject, body, std::move(done));
    };
    hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    hooks.WSControl = [](QChar kind) { return CallService(QStringLiteral("WebServerControl"), {QString(kind)}).toBool(); };
    hooks.ShowWebStatus = [] { CallService(QStringLiteral("ShowWebServerForm")); };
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
    OnMenuAction(ctx, QStringLiteral("ServerSetting1"), [&ctx, hooks] {
        ShowQVSvrSettingForm(ctx.Parent, hooks, ctx.Part<TMiniSvrForm>() != nullptr);
    });
}
