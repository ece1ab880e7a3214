#include "net/station/plug/ClientPollPlug.h"

#include "cards/SqlCardHolders.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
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
#include "core/MapWindow.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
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

void InstallClientPoll(TPlugContext &ctx)
{
    TClientPoll &poll = ctx.ClientPoll;
    TUserCommands &commands = ctx.Commands;
    TCommStation &comm = ctx.Comm;
    TClientPollHooks &h = poll.Hooks;
    NoteHooks(QStringLiteral("client poll"), h);
    NeedService<IMapWindow>(QStringLiteral("client poll"));
    NeedService<IStatusWindow>(QStringLiteral("client poll"));
    // The client poll has the station's own link (the commands have one of theirs).
    const auto link = [&ctx] { return ctx.Part<TStationLinkClient>(); };
    h.LinkConnected = [link] { return link() && link()->IsConnected(); };
    h.LinkAddress = [link] { return link() ? link()->Host() : QString(); };
    h.SetLinkAddress = [link](const QString &a) {
        if (link()) link()->SetHost(a);
    };
    h.OpenLink = [link] {
        if (link()) link()->Open();
    };
    h.LinkSend = [link](const QByteArray &b) {
        if (link()) link()->SendRaw(b);
    };
    h.Queue_GetCommand = [&comm](QByteArray &r) { return comm.Engine().Hooks.Queue_GetCommand && comm.Engine().Hooks.Queue_GetCommand(r); };
    h.InfoBox = [](const QString &text) { MsgBox::Inform(EditionName, text); };
    h.ErrorBox = [](const QString &text) { MsgBox::Inform(EditionName, text, MsgBox::Error); };
    h.LocalAddress = [link] { return link() ? link()->LocalAddress() : QString(); };
    // The server ended this station's login: no rights-driven menu item stays usable.
    h.DisableAllMenus = ctx.Main.DisableAllMenus;
    // The server reports a client's removal job ("$5") done: the holder goes, editor or not.
    h.DeleteCardHolder = [&db = ctx.Db](const QString &staff, const QString &card) { HolderRemovalDone(db, staff, card); };
    comm.Engine().Hooks.ClientPoll = [&poll] { poll.Run(); };
    // The engine sends the poll in one step and takes its answer in later ones.
    comm.Engine().Hooks.ClientPollStart = [&poll] { return poll.Begin(); };
    comm.Engine().Hooks.ClientPollStep = [&poll] { return poll.Step(); };

    // The answers from the server, in the windows they belong to.
    const auto mapPanel = ctx.Status.MapPanel;
    h.ScanPanel = [mapPanel](const QString &text) { mapPanel(5, text); };
    h.TranPanel = [mapPanel](const QString &text) { mapPanel(6, text); };
    h.SetInputAlarm = [](const QString &device, quint8 state) {
        if (IORunList) IORunList->SetInputAlarm(device, state);
    };
    // The server ended this station's login: the exit runs as a normal close without the
    // confirming login, and polling ends with it.
    h.SetupMenuEnabled = [find = ctx.Menus.Find] {
        QAction *setup = find(QStringLiteral("Setup1"));
        return setup && setup->isEnabled();
    };
    h.ForcedClose = [stop = ctx.Main.StopBySystem, close = ctx.Main.CloseMain] {
        stop();
        close();
    };
    // Job progress: the "Status" window, the card-install window, the family windows.
    h.StatusWindowLine = [&ctx](const QString &line) {
        if (TCommandLog *log = ctx.Part<TCommandLog>()) log->AddLine(line);
        if (IStatusWindow *status = Service<IStatusWindow>()) status->Show();
    };
    TCardProgress &progress = commands.Cards().Progress;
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
    h.FamilyProgress = [&ctx](const QString &code, const QString &text) {
        TFpTermDriver *fpTerms = ctx.Part<TFpTermDriver>();
        TJwTermDriver *jwTerms = ctx.Part<TJwTermDriver>();
        TFpCtrlDriver *fpCtrls = ctx.Part<TFpCtrlDriver>();
        TEnrolDriver *enrol = ctx.Part<TEnrolDriver>();
        if (code == QLatin1String("8U") && fpTerms) fpTerms->AddMemo(text);
        else if (code == QLatin1String("HU") && jwTerms) jwTerms->AddMemo(text);
        else if (code == QLatin1String("2U") && fpCtrls) fpCtrls->AddMemo(text);
        else if ((code == QLatin1String("3U") || code == QLatin1String("3S")) && enrol) {
            const QChar mark = code == QLatin1String("3U") ? QLatin1Char('*') : QLatin1Char('#');
            const QString line = text.startsWith(mark) ? text.mid(1) : text;
            enrol->Units.Memo << line;
            if (enrol->Units.Hooks.MemoLine) enrol->Units.Hooks.MemoLine(line);
        }
    };
    // A job's result: the first terminal family that is on shows it ("3x" results of the
    // enrolment units are taken by their own installer first); the card-install window
    // shows the result of an install-all.
    h.JobResult = [&ctx, &progress](const QString &code, const QString &result, const QString &device) {
        const QString line = QStringLiteral("> ") + result;
        TFpTermDriver *fpTerms = ctx.Part<TFpTermDriver>();
        TJwTermDriver *jwTerms = ctx.Part<TJwTermDriver>();
        TFpCtrlDriver *fpCtrls = ctx.Part<TFpCtrlDriver>();
        TEnrolDriver *enrol = ctx.Part<TEnrolDriver>();
        if (IniCfg.ZKFP.Enable && fpTerms) fpTerms->AddMemo(line);
        else if (IniCfg.JWFP.Enable && jwTerms) jwTerms->AddMemo(line);
        else if (IniCfg.OV8KS.Enable && fpCtrls) fpCtrls->AddMemo(line);
        else if (IniCfg.QJ804.Enable && enrol) enrol->Units.RedirMessage(line);
        if (code == QLatin1String("_C")) {
            progress.AddLines(line + QStringLiteral(" (") + device + QLatin1Char(')'));
            progress.MemoYellow = false;
            progress.Edit3.clear();
            progress.Refresh();
        }
    };
    h.CardsImported = [] {
        if (IMapWindow *map = Service<IMapWindow>()) map->RefreshCards();
    };
    const QPointer<QWidget> parent = ctx.Parent;
    h.RefreshCmdQueue = [parent] {
        if (!parent) return;
        for (TCmdQForm *form : parent->findChildren<TCmdQForm *>()) form->Refresh();
    };
    // The companion library's interchange view: the client's entries and exits.
    h.WriteInterchange = [&ctx](const QString &text) { WriteViewText(InterchangeView(ctx.Part<TCompanionViewSet>()), text); };
}
