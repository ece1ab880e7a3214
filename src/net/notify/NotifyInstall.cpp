#include "net/notify/NotifyInstall.h"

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
    // the mini servers run, and a failure is logged when the send has ended.
    const QPointer<TNotifier> alive(notifier);
    actions.sendEMail = [alive](const QString &to, const QString &subject, const QString &body) {
        return alive && alive->PostEMail(to, subject, body, [to](bool ok) {
            if (!ok) DText(999, QStringLiteral("<TakeAction> e-mail not sent: ") + to);
        });
    };
    actions.sendSMS = [alive](const QString &number, const QString &title, const QString &text) {
        return alive && alive->PostSMS(number, title, text, [number](bool ok) {
            if (!ok) DText(999, QStringLiteral("<TakeAction> SMS not sent: ") + number);
        });
    };
    ctx.SetService(QStringLiteral("EndNotifications"), [alive](const QStringList &args) {
        // The whole stop ends within five seconds: sends still in flight get what the steps
        // before left of them, less three seconds for the steps after (a loaded machine needs
        // them to close the database and tear down: two were once not enough); then they are
        // left, and say nothing more.
        const qint64 spentMs = args.value(0).toLongLong();
        const int bound = int(std::clamp<qint64>(2000 - spentMs, 0, 2000));
        if (alive) alive->Shutdown(bound);
        return QVariant(bool(alive));
    });
}
