#include "net/minisrv/plug/MiniServersPlug.h"
#include "core/HostInfo.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/iomodule/IOModules.h"
#include "host/PlugContext.h"
#include "net/forms/MiniSvrForm.h"
#include "net/minisrv/MiniServerWindow.h"
#include "core/ClientMessages.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkServer.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace {

// The monitor window, once a mini server was made.
class TMiniServerWindowAnswer final : public IMiniServerWindow {
public:
    explicit TMiniServerWindowAnswer(std::shared_ptr<QPointer<TMiniSvrForm>> form) : form_(std::move(form)) {}
    bool ShowWindow() override
    {
        if (!*form_) {
            DText(10, QStringLiteral("No mini-server window: [MiniServer] Enable is off"));
            return false;
        }
        (*form_)->show();
        (*form_)->raise();
        return true;
    }

private:
    std::shared_ptr<QPointer<TMiniSvrForm>> form_;
};

// What makes the monitor window and its server, kept as a part for MakeMiniServers.
struct TMiniServersMaker {
    std::function<bool()> Make;
};

void WireMiniServer(TPlugContext &ctx, TMiniSvrForm *form)
{
    TCommStation &comm = ctx.Comm;
    TMiniServer &ms = form->Server();
    TMiniServerHooks &h = ms.Hooks;
    NoteHooks(QStringLiteral("mini server"), h, form);
    // The client jobs' progress goes to the station link's result list.
    if (TServerJobs *jobs = ctx.Part<TServerJobs>()) ms.Done = &jobs->Done;
    // The records go to the store through the station's engine; the door states, the online
    // lines and the alarm points are the station's own.
    ms.Engine = &comm.Engine();
    ms.Online = &comm.OnlineLines();
    ms.Points = &comm.AlarmPoints();
    h.PutUMZStatus = [&ctx](int module, const QString &status) {
        TIOModuleStation *modules = ctx.Part<TIOModuleStation>();
        if (modules && modules->Created()) modules->Modules().PutUMZStatus(module, status);
    };
    h.CountTrans = ctx.Status.CountServerTran;

    if (TStationLinkServer *stationLink = ctx.Part<TStationLinkServer>()) {
        const QPointer<TMiniSvrForm> alive(form);
        stationLink->Commands().Hooks.TellMSvr = [alive](const QString &tag, const QString &code, const QString &data, QString &reply,
                                                         const TStationClient &client) {
            return alive && alive->Server().TellMSvr(tag, code, data, reply, client.Address);
        };
        stationLink->Hooks.DB_PutCmd = [alive](const QString &job) {
            if (!alive || !alive->Server().DB_PutCmd(job)) return false;
            alive->Server().CheckQNow();
            return true;
        };
        stationLink->Hooks.SetMSvr = [alive](const QString &text, std::function<void(const QString &)> done) {
            if (alive) alive->Server().SetMSvr(text, std::move(done));
            else done(QStringLiteral("XX"));
        };
        stationLink->Hooks.TakeMiniServerText = [alive] { return alive ? alive->Server().TakePendingText() : QString(); };
        SetHookFillerOn(MiniServersFiller, true);
        QObject::connect(form, &QObject::destroyed, [] { SetHookFillerOn(MiniServersFiller, false); });
    }
}

} // namespace

void InstallMiniServers(TPlugContext &ctx)
{
    // The monitor window is a child of the main window, made once at the role start.
    auto form = std::make_shared<QPointer<TMiniSvrForm>>();
    ctx.SetPartGetter<TMiniSvrForm>([form] { return form->data(); });
    const auto create = [&ctx, form] {
        if (*form) return false;
        *form = new TMiniSvrForm(ctx.Db, ctx.Parent);
        (*form)->setWindowFlag(Qt::Window);
        WireMiniServer(ctx, *form);
        (*form)->Start();
        return true;
    };
    auto maker = std::make_shared<TMiniServersMaker>(TMiniServersMaker{create});
    ctx.SetPartGetter<TMiniServersMaker>([maker] { return maker.get(); });
    // A server with [MiniServer] Enable on makes them before its operator logs in; they poll
    // the controllers, so the station's own polling and its resume stay off.
    ctx.OnStart([create, takeOver = ctx.Main.PollingTakenOver, flag = ctx.Main.SettingsTableFlag](const TStartStep &step) {
        if (step.Stage != TStartStage::ServerLinks || !flag || !flag(DbIniKey::MiniServerEnable)) return;
        create();
        step.Did(QStringLiteral("mini servers made"));
        if (takeOver) takeOver();
        ScanningOn = false;
        IniCfg.CommSetting.ScanResumeSec = 0;
        DText(20, QStringLiteral("No polling/resume for Plovex"));
    });
    auto window = std::make_shared<TMiniServerWindowAnswer>(form);
    PublishService<IMiniServerWindow>(window.get(), QStringLiteral("mini servers"));
    ctx.AtEnd([window] { WithdrawService<IMiniServerWindow>(window.get()); });
    NeedService<IClientMessages>(QStringLiteral("mini servers"));
}

bool MakeMiniServers(TPlugContext &ctx)
{
    TMiniServersMaker *maker = ctx.Part<TMiniServersMaker>();
    if (!maker) return false;
    maker->Make();
    return true;
}
