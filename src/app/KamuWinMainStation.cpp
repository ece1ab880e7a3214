// The main form's part of the station link: the server that answers client stations, its
// hooks into the command layer, the poll engine and the scan list, and its controls on the
// server window.
#include "app/KamuWinMain.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/DBIniSettings.h"
#include "core/StationServices.h"
#include "net/forms/StationLinkPanel.h"
#include "net/station/StationLinkServer.h"
#include "readers/CmdQueue.h"

#include <QAction>
#include <QBoxLayout>

void TKamuWinMain::InstallStationLink()
{
    stationLink_ = new TStationLinkServer(&db_, this);
    TStationLinkHooks &h = stationLink_->Hooks;
    h.ServerMemo = [this](const QString &line) { AddServerMemo(line); };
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
    c.CloseIPSocket = [this] { comm_->Engine().socketClose(); };
    // The engine opens the LAN link again to the next device it polls.
    c.OpenIPSocket = [] {};
    c.UserFilePath = [this] { return comm_->CommDrv1().TmpPath + comm_->CommDrv1().UserCommFileName; };
    commands_->Hooks.ClientKeepAlive = [this] { return stationLink_->Commands().KeepAlive(); };
}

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
    hooks.ShowMiniServer = [] { CallService(QStringLiteral("ShowMiniServerForm")); };
    hooks.ShowLoginList = [] { CallService(QStringLiteral("ShowLoginList")); };
    hooks.ShowCommandLog = [] { PopMsg_Show(); };
    hooks.AuditTrail = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    stationPanel_ = new TStationLinkPanel(hooks, serverPanel_);
    layout->addWidget(stationPanel_);
}
