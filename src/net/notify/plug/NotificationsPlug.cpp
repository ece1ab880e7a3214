#include "net/notify/plug/NotificationsPlug.h"

#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "host/PlugContext.h"
#include "net/notify/Notifier.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

void InstallNotifications(TPlugContext &ctx)
{
    auto *notifier = new TNotifier(ctx.Parent);
    ctx.SetPart(notifier);
    // The settings' mailer account, read again as the settings are.
    IniHooks().readPoskoAccount = [] { notify_send::LoadMailerAccount(ExeDir + QStringLiteral("_Posko.$$$")); };
    ActionExecutorHooks &actions = ctx.Comm.Actions().Hooks;
    // The action queue only queues its alerts: the sends go on while the queue, the poll and
    // the mini servers run. An alert that did not reach its peer is tried again; its end is
    // logged once, and shown on the status line when it did not surely go.
    const QPointer<TNotifier> alive(notifier);
    TPlugContext *context = &ctx;
    const auto ended = [context](const QString &kind, const QString &target) {
        return [context, kind, target](TNotifyOutcome outcome) {
            const QString text = NotifyOutcomeText(kind, target, outcome);
            if (text.isEmpty()) return;
            DText(outcome ? 10 : 999, QStringLiteral("<TakeAction> ") + text);
            if (!outcome && context->Status.Message) context->Status.Message(QStringLiteral("Alert ") + text);
        };
    };
    actions.sendEMail = [alive, ended](const QString &to, const QString &subject, const QString &body) {
        return alive && alive->PostEMail(to, subject, body, ended(QStringLiteral("e-mail"), to), TNotifier::TTries::Alert);
    };
    actions.sendSMS = [alive, ended](const QString &number, const QString &title, const QString &text) {
        return alive && alive->PostSMS(number, title, text, ended(QStringLiteral("SMS"), number), TNotifier::TTries::Alert);
    };
    ctx.OnStop([alive](const TStopStep &step) {
        if (step.Stage != TStopStage::AfterEngine || !alive) return;
        // The whole stop ends within five seconds: sends still in flight get what the steps
        // before left of them, less three seconds for the steps after (a loaded machine needs
        // them to close the database and tear down: two were once not enough); then they are
        // left, and say nothing more.
        const int bound = int(std::clamp<qint64>(2000 - step.SpentMs, 0, 2000));
        alive->Shutdown(bound);
        step.Did(QStringLiteral("alerts in flight ended"));
    });
}
