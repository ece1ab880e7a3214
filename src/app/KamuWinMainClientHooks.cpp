// What the windows show of the communication side. A networked client's answers from the
// server: the progress and results of its jobs in the windows they belong to, the forced
// logout, the scan and transaction panels of the map window, the interchange view and the
// input points. Then the operator line of station-made events, a client's alarm
// acknowledgement to its server and a server's auto-restart.

#include "app/KamuWinMain.h"
#include "app/StatusLinePanels.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/forms/SCSCardForm.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/IORunList.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/TextScramblers.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "access/TimeModel.h"
#include "access/TurboDownload.h"
#include "cards/OneCardSender.h"
#include "comm/poll/ReaderScanBuild.h"
#include "net/station/ClientCommands.h"
#include "net/station/StationLinkServer.h"
#include "readers/CmdQueue.h"
#include "comm/commands/StationScrambler.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/TransSaver.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/poll/MainTimerWork.h"
#include "net/station/CommandLog.h"
#include "net/station/StationLinkClient.h"
#include "platform/DurableFile.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/MessageBox.h"
#include "readers/forms/CmdQForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>

void TKamuWinMain::InstallWindowHooks()
{
    TClientPollHooks &h = clientPoll_->Hooks;
    h.ScanPanel = [this](const QString &text) { SetMapStatusPanel(*this, 5, text); };
    h.TranPanel = [this](const QString &text) { SetMapStatusPanel(*this, 6, text); };
    h.ErrorBox = [](const QString &text) { MsgBox::Inform(EditionName, text, MsgBox::Error); };
    h.SetInputAlarm = [](const QString &device, quint8 state) {
        if (IORunList) IORunList->SetInputAlarm(device, state);
    };
    // The server ended this station's login: the exit runs as a normal close without the
    // confirming login, and polling ends with it.
    h.SetupMenuEnabled = [this] {
        QAction *setup = FindControlAction(this, QStringLiteral("Setup1"));
        return setup && setup->isEnabled();
    };
    h.ForcedClose = [this] {
        StopBySystem = true;
        close();
    };
    // Job progress: the "Status" window, the card-install window, the family windows.
    h.StatusWindowLine = [this](const QString &line) {
        CommandLog().AddLine(line);
        CallService(QStringLiteral("PopMsg_Show"));
    };
    TCardProgress &progress = commands_->Cards().Progress;
    h.CardInstallLine = [&progress](const QString &line) {
        progress.AddLines(line);
        progress.Show(true);
    };
    h.CardInstallFields = [&progress](const QString &edit3, const QString &edit2) {
        progress.Edit3 = edit3;
        if (!edit2.isEmpty()) progress.Edit2 = edit2;
        progress.Show(true);
        progress.Refresh();
    };
    h.FamilyProgress = [this](const QString &code, const QString &text) {
        if (code == QLatin1String("8U") && fpTerms_) fpTerms_->AddMemo(text);
        else if (code == QLatin1String("HU") && jwTerms_) jwTerms_->AddMemo(text);
        else if (code == QLatin1String("2U") && fpCtrls_) fpCtrls_->AddMemo(text);
        else if ((code == QLatin1String("3U") || code == QLatin1String("3S")) && EnrolUnits()) {
            const QChar mark = code == QLatin1String("3U") ? QLatin1Char('*') : QLatin1Char('#');
            const QString line = text.startsWith(mark) ? text.mid(1) : text;
            EnrolUnits()->Units.Memo << line;
            if (EnrolUnits()->Units.Hooks.MemoLine) EnrolUnits()->Units.Hooks.MemoLine(line);
        }
    };
    // A job's result: the first terminal family that is on shows it ("3x" results of the
    // enrolment units are taken by their own installer first); the card-install window
    // shows the result of an install-all.
    h.JobResult = [this, &progress](const QString &code, const QString &result, const QString &device) {
        const QString line = QStringLiteral("> ") + result;
        if (IniCfg.ZKFP.Enable && fpTerms_) fpTerms_->AddMemo(line);
        else if (IniCfg.JWFP.Enable && jwTerms_) jwTerms_->AddMemo(line);
        else if (IniCfg.OV8KS.Enable && fpCtrls_) fpCtrls_->AddMemo(line);
        else if (IniCfg.QJ804.Enable && EnrolUnits()) EnrolUnits()->Units.RedirMessage(line);
        if (code == QLatin1String("_C")) {
            progress.AddLines(line + QStringLiteral(" (") + device + QLatin1Char(')'));
            progress.MemoYellow = false;
            progress.Edit3.clear();
            progress.Refresh();
        }
    };
    h.CardsImported = [] { CallService(QStringLiteral("MapRefreshCards")); };
    h.RefreshCmdQueue = [this] {
        for (TCmdQForm *form : findChildren<TCmdQForm *>()) form->Refresh();
    };
    // The companion library's interchange view: the client's entries and exits, the
    // engine's host-link exchange.
    h.WriteInterchange = [this](const QString &text) { WriteView(interChange_.get(), text.toLatin1()); };
    comm_->Engine().Hooks.WriteInterchange = [this](const QString &text) { WriteView(interChange_.get(), text.toLatin1()); };
    comm_->Engine().Hooks.ReadInterchange = [this] { return QString::fromLatin1(ReadViewText(interChange_.get())); };

    // Point events the station makes name the operator of the user label.
    const auto operatorLine = [this] { return User_label ? User_label->text() : QString(); };
    comm_->Saver().Hooks.operatorLine = operatorLine;
    comm_->Actions().Hooks.userLabelText = operatorLine;
    // A client's acknowledgement makes the server acknowledge its alarms too.
    comm_->AlarmPoints().Hooks.sendAcknowledgeToServer = [this] {
        if (TStationLinkClient *link = LinkClient(); station_role::clientStation() && link && link->IsConnected()) link->Send(StationLinkControl("00AK"));
    };
    // A server whose socket failed restarts: the operator goes into the restart file, which
    // the next start reads to log the same operator in, and the window closes.
    comm_->TimerWork().Hooks.AutoRestart = [this] {
        if (!AutoRestartPending) return false;
        const QString file = ExeDir + QStringLiteral("_$$99_");
        const QString line = EncID(QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(99999), 5, 10, QLatin1Char('0')) + CurUserID);
        QString error;
        const bool written = ReplaceDurablyBy(file, [&line](const QString &work, QString *why) {
            QFile f(work);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(line.toLatin1() + "\r\n") < 0) {
                if (why) *why = f.errorString();
                return false;
            }
            return true;
        }, &error);
        if (!written) DText(999, QStringLiteral("<AutoRestart> ") + error);
        DText(999, QStringLiteral("AutoRestarted."));
        StopBySystem = true;
        QTimer::singleShot(0, this, [this] { close(); });
        return true;
    };
    // The waits of the senders and links let the station's events run; without them a wait
    // loop would spin without waiting at all.
    const auto wait = [](int ms) { ZW_Sleep(ms); };
    const auto pump = [] { QCoreApplication::processEvents(); };
    comm_->Engine().Hooks.Sleep = wait;
    oneCard_->Hooks.Sleep = wait;
    oneCard_->Hooks.ProcessMessages = pump;
    commands_->Hooks.ProcessMessages = pump;
    // The command status on the user label, the server a device is reached through, the
    // server's memo and poll panel, a time model error.
    commands_->Hooks.SetUserLabel = [this](const QString &text) {
        if (User_label) User_label->setText(text);
    };
    commands_->Hooks.CommStationAddress = [](const QString &device) { return CommStationAddress(device); };
    comm_->TimerWork().Hooks.ServerMemoLine = [this](const QString &line) { AddServerMemo(line); };
    comm_->Engine().Hooks.ServerPollPanel = [this](const QString &text) {
        if (auto *panel = findChild<QLabel *>(QStringLiteral("ServerPoll_Panel"))) panel->setText(text);
    };

    // While the settings ask for controller auto-detection nothing is polled and its window
    // stays up.
    comm_->Engine().Hooks.ShowDetectScreen = [this] {
        auto *detect = findChild<QDialog *>(QStringLiteral("DetectForm"));
        if (!detect) {
            detect = new QDialog(this);
            detect->setObjectName(QStringLiteral("DetectForm"));
            detect->setWindowTitle(QStringLiteral("Controller Auto-Detection"));
            auto *layout = new QVBoxLayout(detect);
            layout->addWidget(new QLabel(QStringLiteral("Auto-Detect ..."), detect));
        }
        if (!detect->isVisible()) detect->show();
    };
}
