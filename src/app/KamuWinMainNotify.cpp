// The main form's part of the alerts and the web login: the e-mail and SMS senders behind
// the action queue and the server settings' test mail, the mailer's account text, the web
// server's login page, icon states and applet credentials, and the server's template jobs
// reaching the terminal windows.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"

#include <algorithm>
#include <QComboBox>

#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "net/notify/Notifier.h"
#include "net/station/ServerJobs.h"
#include "net/station/ServerUploadTemplate.h"
#include "net/web/FirstPage.h"
#include "net/web/JVWCipher.h"
#include "net/web/WebIconStatus.h"
#include "net/web/WebServer.h"
#include "platform/Paths.h"

namespace kamuwinnotify_detail {
// The icon states live as long as the web server.
class TWebIconHolder : public QObject {
public:
    explicit TWebIconHolder(QObject *parent) : QObject(parent) {}
    TWebIconStatusList List;
};
// The template jobs live as long as the main form.
class TTemplateJobsHolder : public QObject {
public:
    TTemplateJobsHolder(StationDb &db, QObject *parent) : QObject(parent), Jobs(db) {}
    TServerTemplateJobs Jobs;
};
} // namespace kamuwinnotify_detail

bool TKamuWinMain::PostEMail(const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done)
{
    auto *notifier = findChild<TNotifier *>(QString(), Qt::FindDirectChildrenOnly);
    return notifier && notifier->PostEMail(to, subject, body, std::move(done));
}

void TKamuWinMain::InstallNotifications()
{
    new TNotifier(this);
    ActionExecutorHooks &actions = comm_->Actions().Hooks;
    // The action queue only queues its alerts: the sends go on while the queue, the poll and
    // the mini servers run, and a failure is logged when the send has ended.
    actions.sendEMail = [this](const QString &to, const QString &subject, const QString &body) {
        auto *notifier = findChild<TNotifier *>(QString(), Qt::FindDirectChildrenOnly);
        return notifier && notifier->PostEMail(to, subject, body, [to](bool ok) {
                   if (!ok) DText(999, QStringLiteral("<TakeAction> e-mail not sent: ") + to);
               });
    };
    actions.sendSMS = [this](const QString &number, const QString &title, const QString &text) {
        auto *notifier = findChild<TNotifier *>(QString(), Qt::FindDirectChildrenOnly);
        return notifier && notifier->PostSMS(number, title, text, [number](bool ok) {
                   if (!ok) DText(999, QStringLiteral("<TakeAction> SMS not sent: ") + number);
               });
    };

    if (webServer_) {
        InstallFirstPage(*webServer_);
        auto *icons = new kamuwinnotify_detail::TWebIconHolder(webServer_);
        InstallWebIconStatus(*webServer_, icons->List);
        webServer_->Hooks.JVWDecrypt = [](const QString &scrambled) { return JVWDecrypt(scrambled); };
    }
}

void TKamuWinMain::InstallTemplateJobs()
{
    auto *holder = new kamuwinnotify_detail::TTemplateJobsHolder(db_, this);
    TTemplateJobHooks &t = holder->Jobs.Hooks;
    NoteHooks(QStringLiteral("template jobs"), t, holder);
    t.F8MasterList = [this] { return F8MasterList; };
    t.SetUserNumber = [this](int number) {
        if (fpTerms_) fpTerms_->Terms.MachineNo = number;
    };
    // The job's master shows as the chosen one in the templates window when it is open.
    t.ChooseDevice = [this](const QString &tag) {
        for (TFpTemplatesForm *form : findChildren<TFpTemplatesForm *>()) {
            const int i = form->ComboBox1->findText(tag);
            if (i >= 0) form->ComboBox1->setCurrentIndex(i);
        }
    };
    t.SetClient = [this](const QString &client) {
        if (fpTerms_) fpTerms_->Terms.ClientAddress = client;
    };
    t.UploadAll = [this](const QString &address, int port) { return fpTerms_ && fpTerms_->Terms.UploadAll(address, port); };
    t.UploadOne = [this](const QString &address, int port, const QString &card) { return fpTerms_ && fpTerms_->Terms.UploadOne(address, port, card); };
    t.JWSetClient = [this](const QString &client) {
        if (jwTerms_) jwTerms_->Terms.ClientAddress = client;
    };
    // All templates replace the store: the old list is kept as a backup first.
    t.JW_DownloadAll = [this](const QString &address, int port) {
        return jwTerms_ && jwTerms_->Terms.Store.BackupCardFile(QDateTime::currentDateTime()) && jwTerms_->Terms.JW_DownloadAll(address, port);
    };
    t.JW_DownloadOne = [this](const QString &address, int port, const QString &card) {
        return jwTerms_ && jwTerms_->Terms.JW_DownloadOne(address, port, card);
    };
    t.PauseScanning = [this] { return comm_->TimerWork().PauseScanning(); };
    t.SetAbortFlag = [this](bool on) { comm_->Engine().Drv.SetAbortFlag(on); };
    t.Sleep = [](int ms) { ZW_Sleep(ms); };
    TServerJobHooks &h = serverJobs_->Hooks;
    h.UploadTemplate = [&jobs = holder->Jobs](bool all, const TQueuedJob &j, const QString &address) {
        return jobs.ServerUploadTemplate(all ? QStringLiteral("A") : QStringLiteral("O"), j.Tag, j.ClientIP, j.Card, j.Number, address);
    };
    h.JWUploadTemplate = [&jobs = holder->Jobs](bool all, const TQueuedJob &j, const QString &address) {
        return jobs.JW_ServerUploadTemplate(all ? QStringLiteral("A") : QStringLiteral("O"), j.Tag, j.ClientIP, j.Card, j.Number, address);
    };
}

void TKamuWinMain::EndNotifications(qint64 spentMs)
{
    // The whole stop ends within five seconds: sends still in flight get what the steps
    // before left of them, less three seconds for the steps after (a loaded machine needs
    // them to close the database and tear down: two were once not enough); then they are
    // left, and say nothing more.
    const int bound = int(std::clamp<qint64>(2000 - spentMs, 0, 2000));
    if (auto *notifier = findChild<TNotifier *>(QString(), Qt::FindDirectChildrenOnly)) notifier->Shutdown(bound);
}
