// The main form's part of the station link: the server that answers client stations, its
// hooks into the command layer, the poll engine and the scan list, and its controls on the
// server window.
#include "app/KamuWinMain.h"
#include "comm/poll/LineJobs.h"
#include "app/HookWiring.h"

#include "app/StationForms.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/DBIniSettings.h"
#include "core/StationServices.h"
#include "access/ScheduledImports.h"
#include "comm/commands/ClientPoll.h"
#include "core/forms/LoginListForm.h"
#include "core/forms/NetStsForm.h"
#include "core/IniSettings.h"
#include "core/StationRole.h"
#include "core/StationSleep.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "net/forms/StationLinkPanel.h"
#include "net/station/ClientLoginList.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "readers/CmdQueue.h"

#include <QAction>
#include <QBoxLayout>
#include <QHostInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

void TKamuWinMain::InstallStationLink()
{
    stationLink_ = new TStationLinkServer(&db_, this);
    TStationLinkHooks &h = stationLink_->Hooks;
    h.ServerMemo = [this](const QString &line) { AddServerMemo(line); };
    // A client's device command is a job on the line; its polls and live lines never wait for it.
    h.LineJob = [this](std::function<void()> run) {
        comm_->LineJobs().Submit(QStringLiteral("client command"), [run] {
            run();
            return true;
        });
    };
    h.ClientCountPanel = [this](const QString &count) {
        if (stationPanel_) stationPanel_->SetClientCount(count);
    };
    h.DoorStatus = [this](const QString &tag, QString &status) { return comm_->CommDrv1().ScanList().GetDoorStatus(tag, status); };
    h.BuildReaderScanList = [this] { comm_->BuildScanList(); };
    h.ClearAlarmMarks = [this] { comm_->CommDrv1().ScanList().ClearAlarmMarks(); };
    h.GetVersion = [this](const QString &tag) { return comm_->CommDrv1().ScanList().GetVersion(tag); };
    // The system timer hands the requester to the fingerprint family within a second.
    h.ZKScanRequested = [this](const QString &address) { comm_->TimerWork().PendingZKTemplates = address; };

    TClientCommandHooks &c = stationLink_->Commands().Hooks;
    c.SendCommand = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) { return commands_->Send_Command(code, t, a); };
    c.LineStopped = [this] { return comm_->Engine().ScanMsgText == TCommEngine::ScanOffText(); };
    c.MiniServerOn = [] { return MiniSvrOn; };
    c.QCommand = [this](const QString &tag, const QString &code, const QString &data, QString &reply, const QString &client) {
        return cmdQueue_ && cmdQueue_->QCommand(tag, code, data, reply, client);
    };
    c.CardTableName = [this] { return CardTableName(); };
    c.ResendCard = [this](const QString &card, bool install) {
        if (cmdQueue_) cmdQueue_->QueueResend(card, install);
    };
    c.CloseIPSocket = [this] { comm_->Engine().socketClose(); };
    // The engine opens the LAN link again to the next device it polls.
    c.OpenIPSocket = [] {};
    c.UserFilePath = [this] { return comm_->CommDrv1().TmpPath + comm_->CommDrv1().UserCommFileName; };
    commands_->Hooks.ClientKeepAlive = [this] { return stationLink_->Commands().KeepAlive(); };
    InstallStationJobs();
}

void TKamuWinMain::InstallStationJobs()
{
    serverJobs_ = std::make_unique<TServerJobs>(&db_);
    loginList_ = std::make_unique<TClientLoginList>();
    TServerJobs &jobs = *serverJobs_;
    jobs.Online = &comm_->OnlineLines();
    jobs.Logins = loginList_.get();
    jobs.DoorStatus = stationLink_->Hooks.DoorStatus;
    stationLink_->Hooks.OnlinePollRequest = [this](const QByteArray &r, const TStationClient &c) { return serverJobs_->OnlinePollRequest(r, c); };
    stationLink_->Hooks.QueuedCommandRecord = [this](const QByteArray &r, const TStationClient &c) { return serverJobs_->QueuedCommandRecord(r, c); };
    // The server asks the list only with [Server] UseToken on (read later, with the settings).
    stationLink_->SetLogins(loginList_.get());
    loginList_->Changed = [this] {
        if (loginForm_) FillLoginListForm(loginList_->ServerUserRefresh());
    };
    loginList_->CountPanel = [this](const QString &count) {
        if (stationPanel_) stationPanel_->SetClientCount(count);
    };

    // The one command queue of the station: a server's received jobs, run at the start of a
    // poll cycle, or a client's outgoing jobs, which its poll hands to the server.
    comm_->Engine().Hooks.Queue_GetCommand = [this](QByteArray &record) { return !serverJobs_->Queue.Queue_GetCommand(record); };
    comm_->Engine().Hooks.Queue_ExecCommand = [this](const QByteArray &record) { serverJobs_->Queue_ExecCommand(record); };
    commands_->Hooks.Queue_PutCommand = [this](const QByteArray &record) { return !serverJobs_->Queue.Queue_PutCommand(record); };

    TServerJobHooks &h = jobs.Hooks;
    h.Sleep = [](int ms) { ZW_Sleep(ms); };
    InstallTemplateJobs();
    h.OV8KSDownload = [this](QChar mode, const TQueuedJob &j, const QString &address) {
        if (!fpCtrls_) return false;
        return fpCtrls_->Ctrl.ServerDownloadATemplate(mode, j.Tag, address, j.Number.toInt(), j.Card, j.ClientIP);
    };
    h.QJ804Download = [this](QChar mode, const TQueuedJob &j) { return enrol_ && enrol_->Units.ServerDownloadATemplate(mode, j.Card, j.ClientIP); };
    h.InstallAllCards = [this](const QString &tag, int, int) {
        TReaderTarget target;
        target.FromReader = tag;
        target.ToReader = tag;
        TSendCommandArgs args;
        args.AllCards = true;
        args.CardTable = CardTableName();
        args.ReaderTable = QStringLiteral("rdrmain");
        return commands_->Send_Command(0, target, args);
    };
    h.StoreCardImport = [this](const QByteArray &record) { imports_->TakeStoreImport(QString::fromLatin1(record)); };

    // The client end of the link, which the poll engine and the command layer share.
    linkClient_ = new TStationLinkClient(this);
    TStationClientHooks &c = linkClient_->Hooks;
    c.ReplyComplete = [this](const QByteArray &reply) {
        clientPoll_->OnReply(reply);
        commands_->OnStationLinkReply(reply);
    };
    c.BytesArrived = [this] { commands_->LinkBytesArrived = true; };
    c.MapStatus = [](const QString &text) { CallService(QStringLiteral("MapModemPanel"), {text}); };
    c.ShowNetworkStatus = [this] {
        if (findChild<TNetStsForm *>()) return;
        TNetStsForm form(this);
        form.CloseAttendanceProgram = [] { CallService(QStringLiteral("CloseAttendanceProgram")); };
        form.exec();
    };
    c.ServerAddressSetting = [this] { return db_.DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1")); };
    // The server and its client stations share the database, and with it the link key.
    c.LinkKey = [this] { return StationLinkKey(db_); };
    TUserCommandHooks &u = commands_->Hooks;
    u.StationLinkConnected = [this] { return linkClient_->IsConnected(); };
    u.StationLinkAddress = [this] { return linkClient_->Host(); };
    u.SetStationLinkAddress = [this](const QString &address) { linkClient_->SetHost(address); };
    u.OpenStationLink = [this] { return linkClient_->Open(); };
    u.StationLinkSend = [this](const QByteArray &bytes) { linkClient_->SendRaw(bytes); };
    u.StationLinkLocalAddress = [this] { return linkClient_->LocalAddress(); };
    clientPoll_->Hooks.CloseLink = [this] { linkClient_->Close(); };
    clientPoll_->Hooks.ShowUserList = [this](const QStringList &lines) {
        FillLoginListForm(lines);
    };

    SetServiceHandler(QStringLiteral("DirectSendtoQVServer"), [this](const QStringList &a) {
        const TStationLinkClient::TSendResult r = linkClient_->DirectSendtoQVServer(a.value(0), a.value(1));
        if (r != TStationLinkClient::TSendResult::Ok)
            statusBar()->showMessage(InIntern(825, QStringLiteral("Server")) + QStringLiteral(": ") + a.value(0) + QStringLiteral(" - ") +
                                     TStationLinkClient::ResultText(r));
        return QVariant(r == TStationLinkClient::TSendResult::Ok);
    });
    SetServiceHandler(QStringLiteral("SendScanOnRequest"), [this](const QStringList &) {
        return QVariant(linkClient_->Send(StationLinkControl("00SY")));
    });
    SetServiceHandler(QStringLiteral("Queue_PutDone"), [this](const QStringList &a) {
        return QVariant(serverJobs_->FileAnswer(a.value(0)));
    });
    SetServiceHandler(QStringLiteral("ShowLoginList"), [this](const QStringList &) {
        ShowLoginList();
        return QVariant(true);
    });

    // The alive countdown of the logged-in stations is a step of the main timer's second,
    // which runs it on the server only.
    if (comm_) comm_->TimerWork().Hooks.LoginCountdown = [this] { loginList_->Countdown(); };
}

namespace station_jobs_wiring {
const char *const Services[] = {"DirectSendtoQVServer", "SendScanOnRequest", "Queue_PutDone", "ShowLoginList"};
}

void TKamuWinMain::RemoveStationJobs()
{
    for (const char *name : station_jobs_wiring::Services) SetServiceHandler(QLatin1String(name), nullptr);
    if (comm_) comm_->TimerWork().Hooks.LoginCountdown = nullptr;
}

void TKamuWinMain::OpenServerJobsJournal()
{
    serverJobs_->JournalPath = ExeDir + QStringLiteral("_SVRJOBS.TMP");
    serverJobs_->LoadJournal();
}

void TKamuWinMain::FillLoginListForm(const QStringList &lines)
{
    if (auto *form = qobject_cast<TLoginListForm *>(loginForm_.data())) form->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TKamuWinMain::ShowLoginList()
{
    // The window is made with the other start-up forms; a main form made without them
    // makes its own.
    if (!loginForm_) loginForm_ = new TLoginListForm(this);
    if (station_role::serverStation()) FillLoginListForm(loginList_->ServerUserRefresh());
    loginForm_->show();
    loginForm_->raise();
}

void TKamuWinMain::Queue_PutDone(const QString &answer) { CallService(QStringLiteral("Queue_PutDone"), {answer}); }

void TKamuWinMain::ConnectToServer()
{
    if (comm_->Timers().DelayTimer) comm_->Timers().DelayTimer->start();
    linkClient_->Hooks.Progress = [this](int percent) {
        if (auto *splash = qobject_cast<TSplashForm *>(splash_.data()); splash && splash->Progress()) splash->Progress()->setValue(percent);
    };
    // The start goes on meanwhile; the splash shows the connection's progress until its
    // outcome comes.
    linkClient_->ConnectToServer([this](bool) {
        linkClient_->Hooks.Progress = nullptr;
        if (splash_) splash_->close();
    });
}

void TKamuWinMain::TellServerWhoAMI(const QString &kind)
{
    // The address the server sees this station's link come from (on the server's own
    // computer that is the loopback address, not the computer's first address).
    const QString address = linkClient_->LocalAddress();
    linkClient_->TellServerWhoAMI(kind, CurUserID, QHostInfo::localHostName(), address.isEmpty() ? GetIPAddress(QString()) : address);
}

void TKamuWinMain::FillLoginList() { loginList_->FillLoginList(IniCfg.Server.TM_IPList); }

void TKamuWinMain::AddStationLinkPanel(QBoxLayout *layout)
{
    if (stationPanel_) return;
    TStationPanelHooks hooks;
    hooks.ToggleTransactions = [this] {
        QWidget *online = findChild<QWidget *>(QStringLiteral("TTransOnlineForm"));
        const bool show = !(online && online->isVisible());
        ShowTransOnline(show);
        if (show && (online = findChild<QWidget *>(QStringLiteral("TTransOnlineForm")))) {
            online->raise();
            if (QWidget *panel = online->findChild<QWidget *>(QStringLiteral("Panel1"))) panel->hide();
        }
    };
    hooks.CloseMain = [this] { close(); };
    hooks.CommSetting = [this] {
        if (QAction *a = FindControlAction(this, QStringLiteral("CommunicationSetup1"))) a->trigger();
    };
    hooks.ShowMiniServer = [this] { ShowMiniServerForm(); };
    hooks.ShowLoginList = [] { CallService(QStringLiteral("ShowLoginList")); };
    hooks.ShowCommandLog = [] { PopMsg_Show(); };
    hooks.AuditTrail = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    stationPanel_ = new TStationLinkPanel(hooks, serverPanel_);
    NoteHooksMaker<TStationPanelHooks>(QStringLiteral("server panel"), [hooks] { return hooks; });
    layout->addWidget(stationPanel_);
}
