/*
 * Builds the hooks that the administration windows call back through and connects main-window
 * actions to the functions that open those windows. One shared TAdminWindows object reaches the
 * database, the parent window and the station's parts through the plug context. A triggered action
 * runs a small function that makes fresh hooks where its window takes them, then opens the window.
 * The same hook makers are also registered under readable names, so what is noted and what the
 * windows get come from one place. InstallAdminWindows looks the actions up at once, so the menus
 * must exist before it runs.
 */
#include "core/plug/AdminWindowsPlug.h"

#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/forms/ModemTestForm.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/PriorityLevels.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "core/forms/AuditTForm.h"
#include "core/forms/ChgPwordForm.h"
#include "core/forms/InfoForms.h"
#include "core/forms/PreferForm.h"
#include "core/forms/RAZizoForm.h"
#include "core/forms/ReidxForm.h"
#include "core/forms/SettingsForms.h"
#include "core/forms/SqlBackRestForm.h"
#include "core/forms/SysUserForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "devices/fpctrl/forms/UX8400UploadForm.h"
#include "host/PlugContext.h"
#include "net/forms/MiniSvrForm.h"
#include "net/notify/Notifier.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/SerialPortNames.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "readers/forms/CmdQForm.h"
#include "readers/forms/RdrTransDlg.h"
#include "readers/forms/SelRdrDlg.h"
#include "readers/forms/SettingForms.h"
#include "reports/forms/XpBackupForm.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <memory>

namespace {

// Holds references to the context and its database and a plain pointer to the parent window, and
// owns none of them. All three must outlive every action, noted maker and service that shares this
// object.
class TAdminWindows {
public:
    explicit TAdminWindows(TPlugContext &ctx) : ctx_(ctx), db_(ctx.Db), parent_(ctx.Parent) {}

    // The hooks capture the context rather than this object, so they stay usable after the
    // TAdminWindows that made them is gone, as long as the context lives.
    TSvrSettingHooks ServerSettingHooks() const
    {
        TSvrSettingHooks hooks;
        TPlugContext &ctx = ctx_;
        hooks.PostEMail = [&ctx](const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done) {
            // The notifier is looked up at each call, so one that joins the context later is still
            // found. Without one the answer is false and done is not called from here.
            TNotifier *notifier = ctx.Part<TNotifier>();
            return notifier && notifier->PostEMail(to, subject, body, std::move(done));
        };
        hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
        // The kind travels as a one-character string. An answer that holds no value turns into
        // false through toBool, so it reads as a failed control call.
        hooks.WSControl = [](QChar kind) { return CallService(QStringLiteral("WebServerControl"), {QString(kind)}).toBool(); };
        hooks.ShowWebStatus = [] { CallService(QStringLiteral("ShowWebServerForm")); };
        hooks.SyncMiniServers = [&ctx] {
            // Same late lookup as for the notifier: with no mini-server form in the context the
            // answer is false and nothing is synchronised.
            TMiniSvrForm *form = ctx.Part<TMiniSvrForm>();
            return form && form->Server().SyncServers();
        };
        return hooks;
    }
    // The last argument tells the window whether a mini-server form is present at the moment of
    // opening; it is worked out anew each time.
    void ShowServerSettings() const { ShowQVSvrSettingForm(parent_, ServerSettingHooks(), ctx_.Part<TMiniSvrForm>() != nullptr); }

    // After a restore the reader table may hold other readers than the scan list was built from,
    // so the list is rebuilt before the log line says so.
    TBackupFormHooks TableBackupHooks() const
    {
        TBackupFormHooks local;
        local.WriteToAuditTrail = ctx_.Main.WriteToAuditTrail;
        local.AfterRestore = [&comm = ctx_.Comm] {
            comm.BuildScanList();
            err_log(QStringLiteral("Tables restored: reader scan list rebuilt"));
        };
        return local;
    }
    // Does for the SQL window what TableBackupHooks does for table files, and adds the count
    // display. MapPanel is copied when the hooks are made, so it has to be set in the context by
    // then; a later change does not reach hooks already handed out.
    TBackRestHooks SqlBackRestHooks() const
    {
        TBackRestHooks hooks;
        hooks.WriteToAuditTrail = ctx_.Main.WriteToAuditTrail;
        hooks.AfterDatabaseRestore = [&comm = ctx_.Comm] {
            comm.BuildScanList();
            // The map window and the server's own rebuild come with the console and the station link.
            err_log(QStringLiteral("Database restored: reader scan list rebuilt"));
        };
        // The restored transactions are counted on the map window's status bar.
        hooks.TransCountShown = [mapPanel = ctx_.Status.MapPanel](const QString &text) { mapPanel(4, text); };
        return hooks;
    }
    // The one way into both backup windows, used by the menu items and by the utilities picker.
    // False opens for backup and true for restore; a DBType of "S" picks the SQL window and any
    // other value the table window.
    void ShowSqlBackRest(bool restoreMode) const
    {
        // The local tables are backed up as table files.
        if (DBType != QLatin1String("S")) ShowTableBackupForm(parent_, db_, restoreMode, TableBackupHooks());
        else ShowSQLBackRestForm(parent_, db_, SqlBackRestHooks(), restoreMode);
    }

    TRazizoHooks ConsoleHooks() const
    {
        TRazizoHooks hooks;
        // Command 13 to that one reader.
        hooks.SendPulseOpen = [&commands = ctx_.Commands](const QString &tag) {
            TReaderTarget target;
            // The target is a range of reader tags. Giving the same tag at both ends narrows it to
            // one reader; a different ToReader would send the pulse to more doors.
            target.FromReader = tag;
            target.ToReader = tag;
            TSendCommandArgs args;
            args.ReaderTable = QStringLiteral("rdrmain");
            args.CardTable = QStringLiteral("output");
            return commands.Send_Command(13, target, args);
        };
        hooks.OnLine = LineJobGiver(ctx_.Comm.LineJobs());
        return hooks;
    }

    // Captures local references and the parent pointer instead of this object, so the hooks depend
    // on the station's parts and not on the life of the maker.
    TPreferHooks PreferHooks() const
    {
        TPreferHooks hooks;
        TCommStation &comm = ctx_.Comm;
        TUserCommands &commands = ctx_.Commands;
        StationDb &db = db_;
        QWidget *parent = parent_;
        hooks.UpdBzrPrn = [&comm] { comm.TimerWork().Upd_BzrPrn(); };
        // Reads the global when the dialog asks, not when the hooks are made, so the dialog sees
        // the present state.
        hooks.NoActiveReader = [] { return NoReaderActive; };
        hooks.ScanSelectionChanged = [&comm, &commands] {
            // With DBType "S" the new selection first goes out over the station link, and only
            // then is this program's own scan list rebuilt. The send function is read from the
            // commands at call time, so one set after these hooks were made is used.
            if (DBType == QLatin1String("S")) SendScanReselection(commands.Hooks.StationLinkSend, [](int ms) { ZW_Sleep(ms); });
            comm.BuildScanList();
        };
        hooks.SetPhotoMasks = [&comm](const QString &mask) {
            comm.CommDrv1().ScanList().SetTransMasks(QStringLiteral("*"), QString(), mask, QString(), QString());
        };
        hooks.SwitchLanguage = [] { CallService(QStringLiteral("SwitchLanguage"), {QStringLiteral("1")}); };
        hooks.SelectReaders = [&db, parent](int kind) {
            TSelRdrDlg dlg(db, parent);
            // Kind 1 selects SelActive and kind 2 SelSbar; any other number falls through to
            // SelPhoto. The tag must be set before the dialog is shown.
            dlg.Tag = kind == 1 ? SelActive : kind == 2 ? SelSbar : SelPhoto;
            ShowModal(dlg);
        };
        // The mask of the reader the dialog's reader list stands on: its first reader.
        hooks.EditTransMask = [&db, parent](int mode) {
            TQuery q(db.Database1.DatabaseName);
            // When the query answers false no dialog opens and the caller gets an empty string.
            // Otherwise the order by tag_name makes the first row the lowest tag.
            if (!db.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), {}, true)) return QString();
            TRdrTransDlg dlg(db, parent);
            dlg.ReaderTag = q.Fields(0).AsString().trimmed();
            dlg.ShowValue(mode);
            ShowModal(dlg);
            // Returned after the dialog has closed, so the caller gets the tag the dialog ended
            // on, which need not be the one it was given.
            return dlg.ReaderTag;
        };
        hooks.ReloadOnlineDates = [&comm] { comm.OnlineLines().ConvertDates(); };
        hooks.WebServer = [](bool on) {
            // Turning on sends "S" and turning off sends "E". The call is made in both cases, but
            // the message appears only when a start fails; a stop that answers false passes
            // without a word.
            if (!CallService(QStringLiteral("WebServerControl"), {QString(on ? QLatin1Char('S') : QLatin1Char('E'))}).toBool() && on)
                MsgBox::Inform(EditionName, QStringLiteral("Error starting Tiny Web Server."));
        };
        return hooks;
    }

    // The keys must equal the Key of the menu's buttons, or the button finds no opener. The
    // openers hold a plain pointer to this object, so the hooks must not outlive it; the
    // "UtilButton" action keeps its own shared pointer while the menu is up.
    TMenuHooks UtilityMenuHooks() const
    {
        TMenuHooks hooks;
        hooks.HasRight = OperatorHasRight;
        const TAdminWindows *w = this;
        hooks.Openers.insert(QStringLiteral("Reindex"), [w](QWidget *) { ShowReidxForm(w->parent_, w->db_); return true; });
        hooks.Openers.insert(QStringLiteral("SystemInformation"), [w](QWidget *) { ShowSysInfoForm(w->parent_, w->db_); return true; });
        // CurUserID is read at the click, so the window opens for whoever is logged in then.
        hooks.Openers.insert(QStringLiteral("ChangePassword"), [w](QWidget *) { ShowChgPwordForm(w->parent_, w->db_, CurUserID); return true; });
        // The same windows as the Utilities menu's items.
        hooks.Openers.insert(QStringLiteral("Backup"), [w](QWidget *) { w->ShowSqlBackRest(false); return true; });
        hooks.Openers.insert(QStringLiteral("Restore"), [w](QWidget *) { w->ShowSqlBackRest(true); return true; });
        hooks.Openers.insert(QStringLiteral("Export"), [](QWidget *) { OpenExportTransactions(); return true; });
        return hooks;
    }

    // With holiday sets in use the sets take the place of the one holiday list.
    void ShowHolidays() const
    {
        // Checked at each opening, so a change of the setting counts from the next time the window
        // is opened.
        if (HolidaySetOn) {
            THolidaySetDlg dlg(db_, parent_);
            ShowModal(dlg);
            return;
        }
        THolidayDateDlg dlg(db_, parent_);
        ShowModal(dlg);
    }
    void ShowSystemUsers() const
    {
        TSysUserForm form(db_, parent_);
        ShowModal(form);
    }
    void ShowPrinterSetup() const
    {
        // A cancelled choice leaves here, before anything is written, so the stored printer stays
        // as it was.
        if (!ChoosePrinter(parent_)) return;
        // Kept for the next start too; a choice that cannot be written is said, not lost quietly.
        QString error;
        // The two writes are joined by "or": if the name cannot be written the output file is not
        // tried, and error holds the reason of the first write that failed.
        if (!WritetoZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("Name"), ChosenPrinterName(), &error) ||
            !WritetoZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("OutputFile"), ChosenOutputFile(), &error))
            MsgBox::Inform(EditionName, QStringLiteral("The printer is chosen for this run only: ") + error, MsgBox::Warning);
    }
    void ShowCommSetting() const
    {
        TCommSettingForm dlg(parent_);
        // The ports are listed when the dialog asks for them, so an adapter plugged in since the
        // program started can show up. The hook has to be set before ShowModal, which returns only
        // when the dialog is closed.
        dlg.PCCommList = [] { return PresentComPortNames(); };
        ShowModal(dlg);
    }
    void ShowCommandQueue() const
    {
        TCmdQForm dlg(db_, parent_);
        ShowModal(dlg);
    }

    // Built like UtilityMenuHooks, with the same plain pointer and the same need for matching
    // keys. Its openers answer true except for "Exit", whose answer depends on the main window.
    TMenuHooks SystemMenuHooks() const
    {
        TMenuHooks hooks;
        hooks.HasRight = OperatorHasRight;
        const TAdminWindows *w = this;
        hooks.Openers.insert(QStringLiteral("PrinterSetup"), [w](QWidget *) { w->ShowPrinterSetup(); return true; });
        hooks.Openers.insert(QStringLiteral("SystemUser"), [w](QWidget *) { w->ShowSystemUsers(); return true; });
        // close() answers false when the window refuses to close, for example when the user
        // declines; the picker then stays open along with the program.
        hooks.Openers.insert(QStringLiteral("Exit"), [w](QWidget *) { return w->parent_->close(); });
        hooks.Openers.insert(QStringLiteral("Preferences"), [w](QWidget *) { ShowPreferForm(w->parent_, w->db_, w->PreferHooks()); return true; });
        hooks.Openers.insert(QStringLiteral("Timers"), [](QWidget *) { CallService(QStringLiteral("ShowSysTmrForm"), {QString()}); return true; });
        hooks.Openers.insert(QStringLiteral("TimeZones"), [](QWidget *) { CallService(QStringLiteral("ShowSysTzonesForm")); return true; });
        hooks.Openers.insert(QStringLiteral("Holidays"), [w](QWidget *) { w->ShowHolidays(); return true; });
        hooks.Openers.insert(QStringLiteral("CommSetup"), [w](QWidget *) { w->ShowCommSetting(); return true; });
        return hooks;
    }

    StationDb &Db() const { return db_; }
    QWidget *Parent() const { return parent_; }

private:
    TPlugContext &ctx_;
    StationDb &db_;
    QWidget *parent_;
};

} // namespace

// Notes the hook makers, connects the actions, sets up when the command queue item shows and
// registers the console service. Each stored function holds a copy of the shared pointer, so the
// maker object outlives this call without an owner of its own.
void InstallAdminWindows(TPlugContext &ctx)
{
    // The windows' makers live as long as the last of the actions and calls that use them.
    const std::shared_ptr<const TAdminWindows> w = std::make_shared<TAdminWindows>(ctx);
    // The windows' hooks, made by the same makers their openers use.
    NoteHooksMaker<TSvrSettingHooks>(QStringLiteral("server settings"), [w] { return w->ServerSettingHooks(); });
    NoteHooksMaker<TBackupFormHooks>(QStringLiteral("table backup"), [w] { return w->TableBackupHooks(); });
    NoteHooksMaker<TBackRestHooks>(QStringLiteral("SQL backup and restore"), [w] { return w->SqlBackRestHooks(); });
    NoteHooksMaker<TRazizoHooks>(QStringLiteral("text console"), [w] { return w->ConsoleHooks(); });
    NoteHooksMaker<TPreferHooks>(QStringLiteral("preferences"), [w] { return w->PreferHooks(); });
    // This and the next maker return the same hook type, so only the name tells the two pickers
    // apart.
    NoteHooksMaker<TMenuHooks>(QStringLiteral("utilities picker"), [w] { return w->UtilityMenuHooks(); });
    NoteHooksMaker<TMenuHooks>(QStringLiteral("system picker"), [w] { return w->SystemMenuHooks(); });
    // Pairs an action's object name with what opens its window. The array is local, but connect
    // copies each function, so nothing refers to it after the return.
    const std::pair<const char *, std::function<void()>> actions[] = {
        {"SystemSetup1", [w] { ShowSysSetupForm(w->Parent(), w->Db()); }},
        {"ServerSetting1", [w] { w->ShowServerSettings(); }},
        {"AuditTrail1", [w] { ShowAuditTForm(w->Parent(), w->Db()); }},
        {"Backup1", [w] { w->ShowSqlBackRest(false); }},
        {"Restore1", [w] { w->ShowSqlBackRest(true); }},
        {"Reindex1", [w] { ShowReidxForm(w->Parent(), w->Db()); }},
        {"ModemTester1", [w] { ShowModemTestForm(w->Parent(), PresentComPortNames()); }},
        // The UX8400 terminals' templates, copied into the template folder one user at a time.
        {"UX8400Templates1", [w] {
             TUX8400Form form(w->Db(), ExeDir, ExeDir + QStringLiteral("tasvoll.exe"), w->Parent());
             // Fill runs before the form is shown; when it answers false the form is dropped and
             // no window appears.
             if (form.Fill()) ShowModal(form);
         }},
        {"UtilButton", [w] { ShowUtil1Form(w->Parent(), w->UtilityMenuHooks()); }},
        {"SystemButton", [w] { ShowSystemSelForm(w->Parent(), w->SystemMenuHooks()); }},
        {"SystemInformation1", [w] { ShowSysInfoForm(w->Parent(), w->Db()); }},
        {"ChangePassword1", [w] { ShowChgPwordForm(w->Parent(), w->Db(), CurUserID); }},
        {"Preferences1", [w] { ShowPreferForm(w->Parent(), w->Db(), w->PreferHooks()); }},
        {"Timers1", [] { CallService(QStringLiteral("ShowSysTmrForm"), {QString()}); }},
        {"TimeZones1", [] { CallService(QStringLiteral("ShowSysTzonesForm")); }},
        {"Holiday1", [w] { w->ShowHolidays(); }},
        {"CommunicationSetup1", [w] { w->ShowCommSetting(); }},
        {"CommandQueue1", [w] { w->ShowCommandQueue(); }},
        {"SystemUsers1", [w] { w->ShowSystemUsers(); }},
        {"PrinterSetup1", [w] { w->ShowPrinterSetup(); }},
    };
    for (const auto &[name, open] : actions) {
        // Only the window's own actions, which the rights enable, open these windows.
        QAction *act = ctx.Menus.Find(QLatin1String(name));
        // A name with no action is logged and passed over, so the remaining actions are still
        // connected.
        if (!act) {
            DText(999, QStringLiteral("<Main.Actions> no action ") + QLatin1String(name));
            continue;
        }
        // The parent window is the context object: Qt drops the connection when it is destroyed,
        // so no opener runs with a dead parent.
        QObject::connect(act, &QAction::triggered, ctx.Parent, open);
    }
    // The command queue is there only with the mini-server link or the send-and-forget mode,
    // which the settings (read after the window is made) decide.
    if (QAction *queue = ctx.Menus.Find(QStringLiteral("CommandQueue1"))) {
        // Hidden first, then decided afresh each time the menu is about to open. If no menu named
        // "Utilities1Menu" is found under the parent, nothing shows the item again from here.
        queue->setVisible(false);
        if (auto *menu = ctx.Parent->findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            QObject::connect(menu, &QMenu::aboutToShow, queue, [queue] { queue->setVisible(CmdQueueMode || MiniSvrOn); });
    }
    // The console has no action in the table above and is reached only through this service. The
    // arguments are ignored, and the answer is true once the call to the form returns.
    ctx.SetService(QStringLiteral("ShowConsole"), [w](const QStringList &) {
        ShowRAZizoForm(w->Parent(), w->Db(), w->ConsoleHooks());
        return QVariant(true);
    });
}
