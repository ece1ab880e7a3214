#include "net/station/plug/CommEventsPlug.h"

#include "cards/SqlCardHolders.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/StationLines.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "core/TextScramblers.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "host/PlugContext.h"
#include "net/attendance/CompanionViewSet.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "net/station/CommandLog.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkServer.h"
#include "platform/DurableFile.h"
#include "platform/MessageBox.h"
#include "readers/forms/CmdQForm.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

void InstallCommEvents(TPlugContext &ctx)
{
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    // The transaction look-ups the communication station set work on this main window's
    // database: they go with it, unless a later main window has set its own.
    static int installs = 0;
    const int mine = ++installs;
    ctx.AtEnd([mine] {
        if (mine == installs) SetTransLookupStores(nullptr, nullptr);
    });
    NoteHooks(QStringLiteral("user commands"), commands.Hooks);
    NoteHooks(QStringLiteral("door sender"), commands.Doors().Hooks);
    NoteHooks(QStringLiteral("action queue"), comm.Actions().Hooks);
    NoteHooks(QStringLiteral("comm engine"), comm.Engine().Hooks);
    NoteHooks(QStringLiteral("timer work"), comm.TimerWork().Hooks);
    NoteHooks(QStringLiteral("transaction saver"), comm.Saver().Hooks);
    NoteHooks(QStringLiteral("transaction fan-out"), comm.FanOut().Hooks);
    NoteHooks(QStringLiteral("alarm points"), comm.AlarmPoints().Hooks);
    comm.Engine().Hooks.RunThis = ctx.Main.RunThis;
    commands.SetCommTimer(comm.Timers().CommTimer);
    commands.Hooks.MessageBox = [](const QString &text) { MsgBox::Inform(EditionName, text); };
    commands.Hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    commands.Hooks.CardRowCount = ctx.Main.CardRowCount;
    commands.Hooks.ResultMessagesOn = [&comm] { return comm.TimerWork().SendResultMsgOn; };
    comm.TimerWork().Hooks.SendDateTimeToAll = [&commands] { return commands.SendDateTimeToAll(); };
    // The action queue's device commands: one reader as the target, the card for an install,
    // the output or input table for the point commands.
    comm.Actions().Hooks.sendCommand = [&commands, cardTable = ctx.Main.CardTableName](const QString &tag, int commandNo, const QString &data) {
        TReaderTarget target;
        target.FromReader = tag;
        target.ToReader = tag;
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        if (commandNo == 0) {
            args.FromCard = data;
            args.ToCard = data;
            args.CardTable = cardTable();
        } else if (commandNo == 30 || commandNo == 31) {
            args.CardTable = QStringLiteral("output");
        } else if (commandNo == 33 || commandNo == 34) {
            args.CardTable = QStringLiteral("input");
        }
        return commands.Send_Command(static_cast<quint8>(commandNo), target, args);
    };
    // The panic button's send is a job on the line like every other command.
    commands.Doors().Line = &comm.LineJobs();
    // The line's jobs go while the engine is between steps, no command holds the line and no
    // client holds the converter for a list of its own; a command's end lets the next one go.
    comm.LineJobs().LineFree = [&ctx, &comm, &commands] {
        TStationLinkServer *link = ctx.Part<TStationLinkServer>();
        return !comm.Lines().AnyInTick() && !commands.LineTaken() &&
               !(link && (link->Commands().ClientCmdRunning || link->Commands().ConverterLent()));
    };
    // Long work lets the commands waiting for the line go between two of its sends; a
    // client's command in hand lends its place with the line.
    commands.Jobs = &comm.LineJobs();
    commands.Hooks.LendLine = [&ctx](const std::function<void()> &letThrough) {
        if (TStationLinkServer *link = ctx.Part<TStationLinkServer>()) link->Commands().LendLine(letThrough);
        else letThrough();
    };

    // The engine's host-link exchange through the interchange view.
    comm.Engine().Hooks.WriteInterchange = [&ctx](const QString &text) { WriteViewText(InterchangeView(ctx.Part<TCompanionViewSet>()), text); };
    comm.Engine().Hooks.ReadInterchange = [&ctx] { return QString::fromUtf8(ReadViewText(InterchangeView(ctx.Part<TCompanionViewSet>()))); };

    // Point events the station makes name the operator of the user label.
    const auto operatorLine = ctx.Main.UserLabelText;
    comm.Saver().Hooks.operatorLine = operatorLine;
    comm.Actions().Hooks.userLabelText = operatorLine;
    // A client's acknowledgement makes the server acknowledge its alarms too.
    comm.AlarmPoints().Hooks.sendAcknowledgeToServer = [&ctx] {
        if (TStationLinkClient *link = ctx.Part<TStationLinkClient>(); station_role::clientStation() && link && link->IsConnected())
            link->Send(StationLinkControl("00AK"));
    };
    // A server whose socket failed restarts: the operator goes into the restart file, which
    // the next start reads to log the same operator in, and the window closes.
    const QPointer<QWidget> parent = ctx.Parent;
    comm.TimerWork().Hooks.AutoRestart = [parent, pending = ctx.Main.AutoRestartPending, stop = ctx.Main.StopBySystem, close = ctx.Main.CloseMain] {
        if (!pending()) return false;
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
        stop();
        QTimer::singleShot(0, parent, [close] { close(); });
        return true;
    };
    // The waits of the commands let the station's events run; without them a wait loop
    // would spin without waiting at all.
    comm.Engine().Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    // The command status on the user label, the server a device is reached through, the
    // server's memo and poll panel.
    commands.Hooks.SetUserLabel = ctx.Main.SetUserLabel;
    comm.TimerWork().Hooks.ServerMemoLine = ctx.Main.AddServerMemo;
    comm.Engine().Hooks.ServerPollPanel = [parent](const QString &text) {
        if (!parent) return;
        if (auto *panel = parent->findChild<QLabel *>(QStringLiteral("ServerPoll_Panel"))) panel->setText(text);
    };

    // While the settings ask for controller auto-detection nothing is polled and its window
    // stays up.
    comm.Engine().Hooks.ShowDetectScreen = [parent] {
        if (!parent) return;
        auto *detect = parent->findChild<QDialog *>(QStringLiteral("DetectForm"));
        if (!detect) {
            detect = new QDialog(parent);
            detect->setObjectName(QStringLiteral("DetectForm"));
            detect->setWindowTitle(QStringLiteral("Controller Auto-Detection"));
            auto *layout = new QVBoxLayout(detect);
            layout->addWidget(new QLabel(QStringLiteral("Auto-Detect ..."), detect));
        }
        if (!detect->isVisible()) detect->show();
    };
}
