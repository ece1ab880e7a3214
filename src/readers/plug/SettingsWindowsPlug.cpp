/*
 * Connects the preferences, communication setup and command queue dialogs to their menu entries,
 * and offers the first two as a service as well. The preferences dialog reaches the rest of the
 * station through a set of callbacks built once at installation. They hold references to parts of
 * the context but read settings, services and hooks when they are called, so later changes are
 * seen. The menu entries and the service share the same opening code, so both routes show the same
 * dialog.
 */
#include "readers/plug/SettingsWindowsPlug.h"

#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/LanguageSwitchService.h"
#include "core/SetupWindows.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "core/forms/PreferForm.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/SerialPortNames.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/CmdQForm.h"
#include "readers/forms/RdrTransDlg.h"
#include "readers/forms/SelRdrDlg.h"
#include "readers/forms/SettingForms.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The callbacks outlive this function, so they capture references to the parts themselves and
// never to the locals that name them. Those parts must last as long as any copy of the returned
// hooks can still be called.
TPreferHooks preferHooks(TPlugContext &ctx)
{
    TPreferHooks hooks;
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    StationDb &db = ctx.Db;
    QWidget *parent = ctx.Parent;
    hooks.UpdBzrPrn = [&comm] { comm.TimerWork().Upd_BzrPrn(); };
    hooks.NoActiveReader = [] { return NoReaderActive; };
    hooks.ScanSelectionChanged = [&comm, &commands] {
        // With database type "S" the reselection is sent before this station rebuilds its own scan
        // list; with any other type only the rebuild happens. The send hook is read at this
        // moment, so one set after installation is used.
        if (DBType == QLatin1String("S")) SendScanReselection(commands.Hooks.StationLinkSend, [](int ms) { ZW_Sleep(ms); });
        comm.BuildScanList();
    };
    hooks.SetPhotoMasks = [&comm](const QString &mask) {
        comm.CommDrv1().ScanList().SetTransMasks(QStringLiteral("*"), QString(), mask, QString(), QString());
    };
    hooks.SwitchLanguage = [] {
        if (ILanguageSwitch *language = Service<ILanguageSwitch>()) language->SwitchLanguage(true);
    };
    hooks.SelectReaders = [&db, parent](int kind) {
        TSelRdrDlg dlg(db, parent);
        // Kind 1 picks SelActive and 2 picks SelSbar; any other number, 3 or 0 alike, falls
        // through to SelPhoto.
        dlg.Tag = kind == 1 ? SelActive : kind == 2 ? SelSbar : SelPhoto;
        ShowModal(dlg);
    };
    // The mask of the reader the dialog's reader list stands on: its first reader.
    hooks.EditTransMask = [&db, parent](int mode) {
        TQuery q(db.Database1.DatabaseName);
        // When the query returns false no dialog opens and the caller gets an empty tag.
        if (!db.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), {}, true)) return QString();
        TRdrTransDlg dlg(db, parent);
        dlg.ReaderTag = q.Fields(0).AsString().trimmed();
        dlg.ShowValue(mode);
        ShowModal(dlg);
        // Taken from the dialog after it closes, whichever way it was closed, so it is the tag the
        // dialog holds by then and not necessarily the first reader.
        return dlg.ReaderTag;
    };
    hooks.ReloadOnlineDates = [&comm] { comm.OnlineLines().ConvertDates(); };
    hooks.WebServer = [](bool on) {
        IWebServerSwitch *web = Service<IWebServerSwitch>();
        // A missing service counts as not done, and neither call is made.
        const bool done = web && (on ? web->StartServer() : web->StopServer());
        // Only a start that did not succeed is reported; a stop that fails, or finds no service,
        // passes silently.
        if (!done && on)
            MsgBox::Inform(EditionName, QStringLiteral("Error starting Tiny Web Server."));
    };
    return hooks;
}

void showCommSetting(QWidget *parent)
{
    TCommSettingForm dlg(parent);
    // Port names are gathered when the dialog asks for them, not at installation.
    dlg.PCCommList = [] { return PresentComPortNames(); };
    ShowModal(dlg);
}

class TSettingsWindowsAnswer final : public ISettingsWindows {
public:
    // Both functions are called without a check, so neither may be empty.
    TSettingsWindowsAnswer(std::function<void()> preferences, std::function<void()> commSetup)
        : preferences_(std::move(preferences)), commSetup_(std::move(commSetup)) {}
    void EditPreferences() override { preferences_(); }
    void EditCommSetup() override { commSetup_(); }

private:
    std::function<void()> preferences_, commSetup_;
};

} // namespace

void InstallSettingsWindows(TPlugContext &ctx)
{
    const TPreferHooks prefer = preferHooks(ctx);
    NoteHooksMaker<TPreferHooks>(QStringLiteral("preferences"), [prefer] { return prefer; });
    NeedService<ILanguageSwitch>(QStringLiteral("settings windows"));
    NeedService<IWebServerSwitch>(QStringLiteral("settings windows"));
    QWidget *parent = ctx.Parent;
    StationDb &db = ctx.Db;
    // Holds its own copy of the hooks, because the menu connection and the service call it after
    // this function has returned.
    const auto showPreferences = [parent, &db, prefer] { ShowPreferForm(parent, db, prefer); };
    OnMenuAction(ctx, QStringLiteral("Preferences1"), showPreferences);
    OnMenuAction(ctx, QStringLiteral("CommunicationSetup1"), [parent] { showCommSetting(parent); });
    TClientPoll &clientPoll = ctx.ClientPoll;
    OnMenuAction(ctx, QStringLiteral("CommandQueue1"), [parent, &db, &clientPoll] {
        TCmdQForm dlg(db, parent);
        // A client station's list holds its jobs at its server, which it may withdraw there.
        if (station_role::clientStation()) dlg.Withdraw = [&clientPoll](const QString &number) { return clientPoll.WithdrawJob(number); };
        ShowModal(dlg);
    });
    // The system picker's Preferences and Communication Setup.
    auto answer = std::make_shared<TSettingsWindowsAnswer>(showPreferences, [parent] { showCommSetting(parent); });
    PublishService<ISettingsWindows>(answer.get(), QStringLiteral("settings windows"));
    // The service is given a bare pointer, so this captured shared pointer is what keeps the
    // object alive after installation returns, until it has been withdrawn.
    ctx.AtEnd([answer] { WithdrawService<ISettingsWindows>(answer.get()); });
    // The command queue is there only with the mini-server link or the send-and-forget mode,
    // which the settings (read after the window is made) decide, and on a client station
    // for the jobs it queued on its server.
    if (QAction *queue = ctx.Menus.Find(QStringLiteral("CommandQueue1"))) {
        // Hidden until the menu is about to show, when the condition is worked out afresh each
        // time. For example, with CmdQueueMode off and MiniSvrOn set the entry appears; with both
        // off it appears only on a client station.
        queue->setVisible(false);
        if (auto *menu = ctx.Parent->findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            QObject::connect(menu, &QMenu::aboutToShow, queue,
                             [queue] { queue->setVisible(CmdQueueMode || MiniSvrOn || station_role::clientStation()); });
    }
}
