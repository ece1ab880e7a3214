#include "net/web/plug/WebServerPlug.h"
#include "core/AttendanceUpkeep.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/trans/TransFanOut.h"
#include "comm/wire/WireProtocol.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "host/PlugContext.h"
#include "net/web/FirstPage.h"
#include "net/web/WebControl.h"
#include "net/web/WebIconStatus.h"
#include "net/web/WebPages.h"
#include "net/web/WebReports.h"
#include "net/web/WebServer.h"
#include "net/web/WebTables.h"
#include "net/web/forms/WebCameraPanel.h"
#include "net/web/forms/WebServerForm.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

namespace {
// The generated pages, the controller commands and the icon states of the web server,
// living as long as it.
class TWebPageSet : public QObject {
public:
    explicit TWebPageSet(TWebServer &server) : QObject(&server), Pages(server), Control(server), Tables(server), Reports(server, Pages) {}
    TWebPages Pages;
    TWebControl Control;
    TWebTables Tables;
    TWebReports Reports;
    TWebIconStatusList Icons;
};

void InstallPageSet(TPlugContext &ctx, TWebServer &server)
{
    auto *set = new TWebPageSet(server);
    NoteHooks(QStringLiteral("web controller commands"), set->Control.Hooks, set);
    NoteHooks(QStringLiteral("web camera panel"), TWebCameraPanel::Hooks);
    TCommStation &comm = ctx.Comm;
    set->Pages.ScanList = &comm.Engine().Drv.ScanList();
    // The controller commands and the table actions go out through the station's command
    // layer, each command the browser's to be told: failures are logged instead of shown in
    // boxes nobody answers.
    set->Control.Commands = &ctx.Commands;
    set->Tables.Commands = &ctx.Commands;
    set->Control.Hooks.OffAlarmBuzzer = ctx.Main.OffAlarmBuzzer;
    set->Control.Hooks.PointOffAlarm = ctx.Main.PointOffAlarm;
    InstallWebPages(server, set->Pages, set->Control);
    InstallWebTables(server, set->Tables);
    InstallWebReports(server, set->Reports);
    InstallFirstPage(server);
    InstallWebIconStatus(server, set->Icons);
}

// The server started and stopped at the operator's word, its menu item shown while it
// listens, and its window.
class TWebServerSwitch final : public IWebServerSwitch {
public:
    TWebServerSwitch(TWebServer &server, QAction *item, QWidget *parent) : server_(server), item_(item), parent_(parent) {}
    bool StartServer() override { return control(QLatin1Char('S')); }
    bool StopServer() override { return control(QLatin1Char('E')); }
    void ShowServerWindow() override
    {
        if (!IniCfg.WebServer.WebEnabled) return;
        if (!form_) form_ = new TWebServerForm(server_, parent_);
        form_->show();
        form_->raise();
    }

private:
    bool control(QChar kind)
    {
        const bool ok = server_.WSControl(kind);
        if (item_) item_->setVisible(server_.IsListening());
        return ok;
    }
    TWebServer &server_;
    QPointer<QAction> item_;
    QWidget *parent_;
    QPointer<TWebServerForm> form_;
};
} // namespace

void InstallWebServer(TPlugContext &ctx)
{
    // A holder added on a page is brought into the attendance program.
    NeedService<IAttendanceUpkeep>(QStringLiteral("web server"));
    auto *server = new TWebServer(ctx.Db, ctx.Parent);
    ctx.SetPart(server);
    NoteHooks(QStringLiteral("web server"), server->Hooks, server);
    TCommStation &comm = ctx.Comm;
    server->Hooks.ServerMemo = ctx.Main.AddServerMemo;
    // A browser's door command is a job on the line; pages never wait for it.
    server->Line = &comm.LineJobs();
    InstallPageSet(ctx, *server);
    comm.FanOut().Hooks.insertWebTran = [server](const QString &device, const QString &date, const QString &time, const QString &location,
                                                 const QString &card, const QString &name, const QString &text, bool alarm) {
        server->InsertWebTran(device, date, time, location, card, name, text, alarm);
    };
    comm.Engine().Hooks.RefreshIconStatus = [server](const QString &device, const QString &status) { server->RefreshIconStatus(device, status); };

    // The window, shown while the server runs, behind an item shown while the server listens.
    auto web = std::make_shared<std::unique_ptr<TWebServerSwitch>>();
    QPointer<QAction> item = ctx.Menus.AddCommand(QStringLiteral("Utilities1Menu"), QStringLiteral("WebServer1"), QStringLiteral("&Web Server"),
                                                  [web] {
                                                      if (*web) (*web)->ShowServerWindow();
                                                  });
    if (item) item->setVisible(false);
    *web = std::make_unique<TWebServerSwitch>(*server, item, ctx.Parent);
    PublishService<IWebServerSwitch>(web->get(), QStringLiteral("web server"));
    ctx.AtEnd([web] {
        WithdrawService<IWebServerSwitch>(web->get());
        web->reset();
    });
    // A setting that reads "on" has the server listening once the station runs: the server
    // station's before its operator logs in, the single station's (which offers it in its
    // preferences) at the end of its start. It stops with the exit's last steps.
    ctx.OnStart([web](const TStartStep &step) {
        if (!IniCfg.WebServer.WebEnabled || !*web) return;
        const bool now = (step.Stage == TStartStage::ServerLinks) ||
                         (step.Stage == TStartStage::StationReady && step.Edition == heSingle);
        if (!now) return;
        (*web)->StartServer();
        step.Did(QStringLiteral("web server started"));
    });
    ctx.OnStop([web](const TStopStep &step) {
        if (step.Stage != TStopStage::Closing || !*web) return;
        (*web)->StopServer();
        step.Did(QStringLiteral("web server stopped"));
    });
}
