#include "net/station/plug/StationLinkPlug.h"
#include "core/HostInfo.h"
#include "core/StatusWindow.h"
#include "core/forms/LoginListForm.h"

#include "access/ScheduledImports.h"
#include "cards/ClientCardSends.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/StationLines.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/StationDb.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/TransOnlineWindow.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "core/forms/LoginListForm.h"
#include "core/forms/NetStsForm.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "host/PlugContext.h"
#include "net/attendance/AttendanceService.h"
#include "net/forms/ClientWaitForm.h"
#include "net/forms/StationLinkPanel.h"
#include "net/minisrv/MiniServerWindow.h"
#include "net/station/ClientCommands.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "readers/CmdQueue.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHostInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTimer>
#include <QWidget>

TStationLinkPlug::TStationLinkPlug(StationDb &db, QObject *parent) : QObject(parent), Jobs(&db), Templates(db) {}
TStationLinkPlug::~TStationLinkPlug() = default;

void TStationLinkPlug::ShowServerState(bool answers, const QString &server)
{
    if (!station_role::clientStation()) return;
    if (!ServerState) {
        auto *main = qobject_cast<QMainWindow *>(parent());
        if (!main) return;
        ServerState = new QLabel(main);
        ServerState->setObjectName(QStringLiteral("ServerStatePanel"));
        ServerState->setFrameShape(QFrame::Panel);
        ServerState->setFrameShadow(QFrame::Sunken);
        ServerState->setAlignment(Qt::AlignCenter);
        main->statusBar()->addPermanentWidget(ServerState);
    }
    const QString text = answers ? InIntern(825, QStringLiteral("Server")) + QStringLiteral(": ") + server : QStringLiteral("Server: DOWN");
    // A server away is red with yellow text, as the scan message shows an error.
    const QString sheet = answers ? QString() : QStringLiteral("background: rgb(255,0,0); color: rgb(255,255,0);");
    if (ServerState->text() == text && ServerState->styleSheet() == sheet) return;
    if (ServerState->text() != text) DText(10, answers ? QStringLiteral("Client: the server answers") : QStringLiteral("Client: the server is away"));
    ServerState->setText(text);
    ServerState->setStyleSheet(sheet);
    ServerState->setToolTip(answers ? QStringLiteral("The server answers this station") : QStringLiteral("The server does not answer this station"));
}

void TStationLinkPlug::FillLoginListForm(const QStringList &lines)
{
    if (auto *form = qobject_cast<TLoginListForm *>(LoginForm.data())) form->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

namespace {

// What the operator is shown of a request the server carries out for this station.
QString serverRequestName(const QString &code)
{
    if (code == QLatin1String("J1") || code == QLatin1String("J3")) return QStringLiteral("Hold the server's polling");
    if (code == QLatin1String("J2") || code == QLatin1String("J4")) return QStringLiteral("Polling on again at the server");
    if (code.startsWith(QLatin1Char('$'))) return QStringLiteral("Card job ") + code + QStringLiteral(" for the server");
    return QStringLiteral("Request ") + code;
}

// The server end: its hooks into the command layer, the engine and the scan list.
void InstallServer(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    plug.Server = new TStationLinkServer(&ctx.Db, ctx.Parent);
    ctx.SetPart(plug.Server);
    TStationLinkServer *server = plug.Server;
    NoteHooks(QStringLiteral("station link"), server->Hooks, server);
    NoteHooks(QStringLiteral("station link commands"), server->Commands().Hooks, server);
    TStationLinkHooks &h = server->Hooks;
    h.ServerMemo = ctx.Main.AddServerMemo;
    // A client's device command is a job on the line; its polls and live lines never wait for it.
    server->Line = &comm.LineJobs();
    h.ClientCountPanel = [&plug](const QString &count) {
        if (plug.Panel) plug.Panel->SetClientCount(count);
    };
    server->ScanList = &comm.CommDrv1().ScanList();
    server->Station = &comm;
    // The system timer hands the requester to the fingerprint family within a second.
    server->TimerWork = &comm.TimerWork();

    // A client's device commands go out through the station's command layer.
    plug.ServerCommandLine = std::make_unique<TStationCommandLine>(commands);
    server->Commands().Commands = plug.ServerCommandLine.get();
    TClientCommandHooks &c = server->Commands().Hooks;
    c.MiniServerOn = [] { return MiniSvrOn; };
    // The card queue, installed before the station link, takes the store-and-forward codes
    // and the client's failed card commands.
    server->Commands().CardQueue = ctx.Part<TCmdQueue>();
    c.CardTableName = ctx.Main.CardTableName;
    commands.Hooks.ClientKeepAlive = [server] { return server->Commands().KeepAlive(); };
}

// The template jobs of the server reach the terminal families' windows.
void InstallTemplateJobs(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TCommStation &comm = ctx.Comm;
    TTemplateJobHooks &t = plug.Templates.Hooks;
    NoteHooks(QStringLiteral("template jobs"), t, &plug);
    t.F8MasterList = ctx.Main.F8MasterList;
    t.SetUserNumber = [&ctx](int number) {
        if (auto *terms = ctx.Part<TFpTermDriver>()) terms->Terms.MachineNo = number;
    };
    // The job's master shows as the chosen one in the templates window when it is open.
    t.ChooseDevice = [parent = ctx.Parent](const QString &tag) {
        for (TFpTemplatesForm *form : parent->findChildren<TFpTemplatesForm *>()) {
            const int i = form->ComboBox1->findText(tag);
            if (i >= 0) form->ComboBox1->setCurrentIndex(i);
        }
    };
    t.SetClient = [&ctx](const QString &client) {
        if (auto *terms = ctx.Part<TFpTermDriver>()) terms->Terms.ClientAddress = client;
    };
    t.UploadAll = [&ctx](const QString &address, int port) {
        auto *terms = ctx.Part<TFpTermDriver>();
        return terms && terms->Terms.UploadAll(address, port);
    };
    t.UploadOne = [&ctx](const QString &address, int port, const QString &card) {
        auto *terms = ctx.Part<TFpTermDriver>();
        return terms && terms->Terms.UploadOne(address, port, card);
    };
    t.JWSetClient = [&ctx](const QString &client) {
        if (auto *terms = ctx.Part<TJwTermDriver>()) terms->Terms.ClientAddress = client;
    };
    // All templates replace the store: the old list is kept as a backup first.
    t.JW_DownloadAll = [&ctx](const QString &address, int port) {
        auto *terms = ctx.Part<TJwTermDriver>();
        return terms && terms->Terms.Store.BackupCardFile(QDateTime::currentDateTime()) && terms->Terms.JW_DownloadAll(address, port);
    };
    t.JW_DownloadOne = [&ctx](const QString &address, int port, const QString &card) {
        auto *terms = ctx.Part<TJwTermDriver>();
        return terms && terms->Terms.JW_DownloadOne(address, port, card);
    };
    plug.Templates.Station = &comm;
    TServerJobHooks &h = plug.Jobs.Hooks;
    h.UploadTemplate = [&jobs = plug.Templates](bool all, const TQueuedJob &j, const QString &address) {
        return jobs.ServerUploadTemplate(all ? QStringLiteral("A") : QStringLiteral("O"), j.Tag, j.ClientIP, j.Card, j.Number, address);
    };
    h.JWUploadTemplate = [&jobs = plug.Templates](bool all, const TQueuedJob &j, const QString &address) {
        return jobs.JW_ServerUploadTemplate(all ? QStringLiteral("A") : QStringLiteral("O"), j.Tag, j.ClientIP, j.Card, j.Number, address);
    };
    h.OV8KSDownload = [&ctx](QChar mode, const TQueuedJob &j, const QString &address) {
        auto *ctrls = ctx.Part<TFpCtrlDriver>();
        return ctrls && ctrls->Ctrl.ServerDownloadATemplate(mode, j.Tag, address, j.Number.toInt(), j.Card, j.ClientIP);
    };
    h.QJ804Download = [&ctx](QChar mode, const TQueuedJob &j) {
        auto *units = ctx.Part<TEnrolDriver>();
        return units && units->Units.ServerDownloadATemplate(mode, j.Card, j.ClientIP);
    };
}

// The command queue and result list and the login list.
void InstallJobs(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    TServerJobs &jobs = plug.Jobs;
    TStationLinkServer *server = plug.Server;
    NoteHooks(QStringLiteral("server jobs"), jobs.Hooks, &plug);
    jobs.Online = &comm.OnlineLines();
    jobs.Logins = &plug.Logins;
    jobs.ScanList = &comm.CommDrv1().ScanList();
    server->Hooks.OnlinePollRequest = [&jobs](const QByteArray &r, const TStationClient &c) { return jobs.OnlinePollRequest(r, c); };
    server->Hooks.QueuedCommandRecord = [&jobs](const QByteArray &r, const TStationClient &c) { return jobs.QueuedCommandRecord(r, c); };
    server->Hooks.WithdrawQueued = [&jobs](const TWithdrawRequest &w, const TStationClient &c) { return jobs.WithdrawQueued(w, c); };
    // The server asks the list only with [Server] UseToken on (read later, with the settings).
    server->SetLogins(&plug.Logins);
    plug.Logins.Changed = [&plug] {
        if (plug.LoginForm) plug.FillLoginListForm(plug.Logins.ServerUserRefresh());
    };
    plug.Logins.CountPanel = [&plug](const QString &count) {
        if (plug.Panel) plug.Panel->SetClientCount(count);
    };

    // The one command queue of the station: a server's received jobs, run at the start of a
    // poll cycle, or a client's outgoing jobs, which its poll hands to the server.
    comm.Engine().Hooks.Queue_GetCommand = [&jobs](QByteArray &record) { return !jobs.Queue.Queue_GetCommand(record); };
    comm.Engine().Hooks.Queue_PeekCommand = [&jobs](QByteArray &record) { return !jobs.Queue.Queue_PeekCommand(record); };
    comm.Engine().Hooks.Queue_ExecNext = [&jobs] { return !jobs.Queue_ExecNext(); };
    commands.Hooks.Queue_PutCommand = [&jobs](const QByteArray &record) { return !jobs.Queue.Queue_PutCommand(record); };

    TServerJobHooks &h = jobs.Hooks;
    InstallTemplateJobs(ctx, plug);
    // Every card to one controller goes out through the station's command layer.
    jobs.Commands = plug.ServerCommandLine.get();
    h.CardTableName = ctx.Main.CardTableName;
    // The request is the link's text: its fixed fields are cut by characters, after a tag in
    // any script.
    h.StoreCardImport = [&ctx](const QByteArray &record) {
        if (auto *imports = ctx.Part<TScheduledImports>()) imports->TakeStoreImport(LinkText(record));
    };
    // The alive countdown of the logged-in stations is a step of the main timer's second,
    // which runs it on the server only.
    comm.TimerWork().Hooks.LoginCountdown = [&plug] { plug.Logins.Countdown(); };
}

// The client end of the link: the poll engine's connection, and the command layer's own.
void InstallClient(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TUserCommands &commands = ctx.Commands;
    TClientPoll &poll = ctx.ClientPoll;
    plug.Client = new TStationLinkClient(&ctx.Db, ctx.Parent);
    ctx.SetPart(plug.Client);
    TStationLinkClient *client = plug.Client;
    NoteHooks(QStringLiteral("station link client"), client->Hooks, client);
    TStationClientHooks &c = client->Hooks;
    // The poll takes the polling link's replies; its wait is a fixed one, which bytes of a
    // reply not yet whole do not lengthen.
    client->Reader = &poll;
    // The server's address, or "Server: DOWN", in the second panel of the map's status bar;
    // a link lost says at once on the main window that the server is away.
    c.MapStatus = [panel = ctx.Status.MapPanel, &plug, client](const QString &text) {
        if (panel) panel(1, text);
        if (!client->IsConnected() && client->Host() == client->ServerHost()) plug.ShowServerState(false, client->ServerHost());
    };
    // The card sends the server never had go to it once it answers.
    poll.Hooks.ServerAnswered = [&plug, client, &ctx](const QString &server, bool answered) {
        if (server.isEmpty()) plug.ShowServerState(answered, client->ServerHost());
        if (!answered) return;
        if (TClientCardSends *kept = ctx.Part<TClientCardSends>()) kept->ServerAnswered();
    };
    c.ShowNetworkStatus = [parent = ctx.Parent] {
        if (parent->findChild<TNetStsForm *>()) return;
        TNetStsForm form(parent);
        form.CloseAttendanceProgram = [] {
            if (IAttendanceLinks *attendance = Service<IAttendanceLinks>()) attendance->CloseAttendanceProgram();
        };
        form.exec();
    };

    // The commands' link: opened for a command, closed after a while without one.
    plug.CommandLink = new TStationLinkClient(&ctx.Db, ctx.Parent);
    TStationLinkClient *link = plug.CommandLink;
    link->Socket()->setObjectName(QStringLiteral("Command_Csocket"));
    link->IdleCloseMs = TStationLinkPlug::CommandLinkIdleMs;
    link->Reader = &commands;
    TUserCommandHooks &u = commands.Hooks;
    u.StationLinkConnected = [link] { return link->IsConnected(); };
    u.StationLinkAddress = [link] { return link->Host(); };
    u.SetStationLinkAddress = [link](const QString &address) { link->SetHost(address); };
    u.OpenStationLink = [link] { return link->Open(); };
    // A switch of the server's polling with no command behind it goes on whichever link is up.
    u.StationLinkSend = [link, client](const QByteArray &bytes) {
        if (link->IsConnected() || !client->IsConnected()) link->SendRaw(bytes);
        else client->SendRaw(bytes);
    };
    u.StationLinkLocalAddress = [client, link] { return client->IsConnected() ? client->LocalAddress() : link->LocalAddress(); };
    u.WarningBox = [](const QString &text) { MsgBox::Inform(EditionName, text, MsgBox::Warning); };
    // A command that waits for the server's answer is shown, with its way to withdraw it.
    const QPointer<QWidget> parent = ctx.Parent;
    u.ClientWaitShown = [&plug, &commands, parent](const TClientWait &wait) {
        if (!plug.WaitForm) {
            QWidget *above = QApplication::activeModalWidget();
            plug.WaitForm = new TClientWaitForm(above ? above : parent.data());
            plug.WaitForm->Withdraw = [&commands] { commands.WithdrawClientCommand(); };
        }
        plug.WaitForm->Show(wait);
    };
    u.ClientWaitEnded = [&plug] {
        if (plug.WaitForm) plug.WaitForm->End();
    };
    poll.Hooks.CloseLink = [client] { client->Close(); };
    poll.Hooks.ShowUserList = [&plug](const QStringList &lines) { plug.FillLoginListForm(lines); };
}

// The server window's station-link controls.
void AddPanel(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TStationPanelHooks hooks;
    hooks.ToggleTransactions = [parent = ctx.Parent] {
        QWidget *online = parent->findChild<QWidget *>(QStringLiteral("TTransOnlineForm"));
        const bool show = !(online && online->isVisible());
        ShowTransOnline(show);
        if (show && (online = parent->findChild<QWidget *>(QStringLiteral("TTransOnlineForm")))) {
            online->raise();
            if (QWidget *panel = online->findChild<QWidget *>(QStringLiteral("Panel1"))) panel->hide();
        }
    };
    hooks.CloseMain = ctx.Main.CloseMain;
    hooks.CommSetting = [find = ctx.Menus.Find] {
        if (QAction *a = find(QStringLiteral("CommunicationSetup1"))) a->trigger();
    };
    // Only a station that runs mini servers has their window.
    hooks.ShowMiniServer = [] {
        if (IMiniServerWindow *window = ServiceIfPublished<IMiniServerWindow>()) window->ShowWindow();
    };
    hooks.ShowLoginList = [] {
        if (IStationLink *link = Service<IStationLink>()) link->ShowLoginList();
    };
    hooks.ShowCommandLog = [] {
        if (IStatusWindow *status = Service<IStatusWindow>()) status->Show();
    };
    hooks.AuditTrail = ctx.Main.WriteToAuditTrail;
    NoteHooksMaker<TStationPanelHooks>(QStringLiteral("server panel"), [hooks] { return hooks; });
    ctx.AddServerPanel([&plug, hooks](QWidget *parent) -> QWidget * {
        if (plug.Panel) return nullptr;
        plug.Panel = new TStationLinkPanel(hooks, parent);
        return plug.Panel;
    });
}

// The station link as the windows and the command layer reach it.
class TStationLinkAnswer final : public IStationLink {
public:
    TStationLinkAnswer(TStationLinkPlug &plug, TUserCommands &commands, QWidget *parent, std::function<void(const QString &)> status)
        : plug_(plug), commands_(commands), parent_(parent), status_(std::move(status)) {}
    // A request the server carries out for this station goes on the commands' link, as a
    // device command does: the station's own link goes on polling while it waits (its answer
    // waits behind it on the server), and its operator sees the wait and may withdraw it.
    // The server ties a polling hold to the connection that asked for it and ends the hold
    // when that connection closes: the commands' link stays open from the hold to its end.
    bool SendToServer(const QString &code, const QString &data) override
    {
        const QString field = TStationLinkClient::DirectRequestField(code, data);
        const TServerRequestEnd end =
            commands_.SendRequestToServer(TStationLinkClient::DirectRequest(code, data), field, LinkBytes(code.left(2)), serverRequestName(code));
        TStationLinkClient *link = plug_.CommandLink;
        const bool holdAsked = code == QLatin1String("J1") || code == QLatin1String("J3");
        if (link && holdAsked && (end == TServerRequestEnd::Ok || end == TServerRequestEnd::NoAnswer)) link->IdleCloseMs = 0;
        else if (link && (code == QLatin1String("J2") || code == QLatin1String("J4"))) link->IdleCloseMs = TStationLinkPlug::CommandLinkIdleMs;
        withdrawn_ = end == TServerRequestEnd::Withdrawn;
        if (end != TServerRequestEnd::Ok && status_)
            status_(InIntern(825, QStringLiteral("Server")) + QStringLiteral(": ") + code + QStringLiteral(" - ") + ServerRequestEndText(end));
        return end == TServerRequestEnd::Ok;
    }
    bool LastRequestWithdrawn() const override { return withdrawn_; }
    QString LastReplyData() const override { return commands_.LastRequestReplyData; }
    bool SendScanOnRequest() override { return plug_.Client->Send(StationLinkControl("00SY")); }
    bool FileJobAnswer(const QString &entry) override { return plug_.Jobs.FileAnswer(entry); }
    void ShowLoginList() override
    {
        // The window is made with the other start-up forms; a main window made without them
        // makes its own.
        if (!plug_.LoginForm) plug_.LoginForm = new TLoginListForm(parent_);
        if (station_role::serverStation()) plug_.FillLoginListForm(plug_.Logins.ServerUserRefresh());
        plug_.LoginForm->show();
        plug_.LoginForm->raise();
    }

private:
    TStationLinkPlug &plug_;
    TUserCommands &commands_;
    QPointer<QWidget> parent_;
    std::function<void(const QString &)> status_;
    bool withdrawn_ = false;
};

void InstallServices(TPlugContext &ctx, TStationLinkPlug &plug)
{
    TStationLinkClient *client = plug.Client;
    TStationLinkServer *server = plug.Server;
    const auto memo = ctx.Main.AddServerMemo;
    auto answer = std::make_shared<TStationLinkAnswer>(plug, ctx.Commands, ctx.Parent, ctx.Status.Message);
    PublishService<IStationLink>(answer.get(), QStringLiteral("station link"));
    ctx.AtEnd([answer] { WithdrawService<IStationLink>(answer.get()); });
    NeedService<IAttendanceLinks>(QStringLiteral("station link"));
    // The server window's transactions button.
    NeedService<ITransOnlineWindow>(QStringLiteral("station link"));
    const auto openJournal = [&plug] {
        plug.Jobs.JournalPath = ExeDir + QStringLiteral("_SVRJOBS.TMP");
        plug.Jobs.LoadJournal();
    };
    const auto openLink = [server, memo, &db = ctx.Db] {
        try {
            if (IniCfg.Server.ServerPort > 0) DText(10, QStringLiteral("ServerPort=") + QString::number(IniCfg.Server.ServerPort));
            server->CommStation = CommStationRole;
            if (!server->Listen()) throw std::runtime_error(server->TcpServer()->errorString().toStdString());
            if (!CommStationRole) {
                const QString address = StationIPAddress(QString());
                memo(InIntern(825, QStringLiteral("Server")) + QStringLiteral(" IP: ") + address);
                StoreServerAddress(db, address);
            }
            return true;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<StationLink> ") + ExceptionText(e));
            memo(QStringLiteral("Failed to listen."));
            return false;
        }
    };
    const auto connectToServer = [client, &comm = ctx.Comm, progress = ctx.Main.SplashProgress, close = ctx.Main.CloseSplash] {
        // The delay timer runs the client's waits for the server.
        if (comm.Timers().DelayTimer) comm.Timers().DelayTimer->start();
        client->Hooks.Progress = progress;
        // The start goes on meanwhile; the splash shows the connection's progress until its
        // outcome comes.
        client->ConnectToServer([client, close](bool) {
            client->Hooks.Progress = nullptr;
            if (close) close();
        });
    };
    plug.ConnectToServer = connectToServer;
    const auto whoAmI = [client](const QString &kind) {
        // The address the server sees this station's link come from (on the server's own
        // computer that is the loopback address, not the computer's first address).
        const QString address = client->LocalAddress();
        client->TellServerWhoAMI(kind, CurUserID, QHostInfo::localHostName(), address.isEmpty() ? StationIPAddress(QString()) : address);
    };
    plug.TellServerWhoAMI = whoAmI;

    // The server fills its list of stations that may log in before its operator is in, and
    // opens its job journal and then its listener once it polls; a client station connects
    // first of all and, with tokens, tells the server it is in once its screen is shown, and
    // that it leaves as its operator confirms the stop. The listener closes once the
    // database is closed.
    ctx.OnStart([&plug, openJournal, openLink, connectToServer, whoAmI](const TStartStep &step) {
        switch (step.Stage) {
        case TStartStage::ServerLinks:
            if (IniCfg.Server.TokenMode == 2 && !IniCfg.Server.TM_IPList.isEmpty()) {
                plug.Logins.FillLoginList(IniCfg.Server.TM_IPList);
                step.Did(QStringLiteral("login list filled"));
            }
            break;
        case TStartStage::ServerRunning:
            openJournal();
            step.Did(QStringLiteral("server job journal opened"));
            openLink();
            step.Did(QStringLiteral("station link listening"));
            break;
        case TStartStage::StationConnect:
            if (step.Edition != heClient) break;
            connectToServer();
            step.Did(QStringLiteral("connecting to the server"));
            break;
        case TStartStage::StationGreeted:
            if (step.Edition != heClient || !TokenLogin) break;
            whoAmI(QStringLiteral("I"));
            step.Did(QStringLiteral("server told the operator is in"));
            break;
        default:
            break;
        }
    });
    ctx.OnStop([server, whoAmI](const TStopStep &step) {
        if (step.Stage == TStopStage::Confirmed && step.Edition == heClient && TokenLogin) {
            whoAmI(QStringLiteral("O"));
            step.Did(QStringLiteral("server told the operator leaves"));
        } else if (step.Stage == TStopStage::FreeingLinks) {
            server->Close();
            step.Did(QStringLiteral("station link closed"));
        }
    });
}

} // namespace

void InstallStationLink(TPlugContext &ctx)
{
    auto *plug = new TStationLinkPlug(ctx.Db, ctx.Parent);
    ctx.SetPart(plug);
    ctx.SetPart(&plug->Jobs);
    ctx.SetPart(&plug->Logins);
    InstallServer(ctx, *plug);
    InstallJobs(ctx, *plug);
    InstallClient(ctx, *plug);
    AddPanel(ctx, *plug);
    InstallServices(ctx, *plug);
    ctx.SetStartupForm(QStringLiteral("TLoginListForm"), [plug] {
        auto *users = new TLoginListForm();
        plug->LoginForm = users;
        return static_cast<QWidget *>(users);
    });
}
