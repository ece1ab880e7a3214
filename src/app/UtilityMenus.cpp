#include "app/UtilityMenus.h"

#include "net/forms/MiniSvrForm.h"
#include "app/HookWiring.h"
#include "app/StatusLinePanels.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "comm/forms/ModemTestForm.h"
#include "comm/poll/CommStation.h"
#include "console/forms/MainMenus.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "core/StationServices.h"
#include "core/forms/SysUserForm.h"
#include "readers/forms/RdrTransDlg.h"
#include "readers/forms/SelRdrDlg.h"
#include "readers/forms/CmdQForm.h"
#include "readers/forms/SettingForms.h"
#include "readers/forms/ReaderMenuForms.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "core/Logger.h"
#include "comm/commands/ClientPoll.h"
#include "comm/trans/OnlineLines.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/StationSleep.h"
#include "core/forms/AuditTForm.h"
#include "core/forms/ChgPwordForm.h"
#include "core/forms/PreferForm.h"
#include "core/forms/InfoForms.h"
#include "core/forms/RAZizoForm.h"
#include "core/ServiceConsole.h"
#include "comm/poll/LineJobs.h"
#include "core/forms/ReidxForm.h"
#include "core/forms/SettingsForms.h"
#include "core/forms/SqlBackRestForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "core/PriorityLevels.h"
#include "platform/MessageBox.h"
#include "reports/forms/XpBackupForm.h"
#include "devices/fpctrl/forms/UX8400UploadForm.h"

#include <QAction>
#include <QMenu>

// The rights the login registered for the operator (none before the first login).
bool OperatorHasRight(int right) { return PriorityRights[right]; }

namespace {
auto auditWriter(TKamuWinMain &main)
{
    return [&main](const QString &action, const QString &target) { main.WriteToAuditTrail(action, target); };
}
}

TSvrSettingHooks ServerSettingHooks(TKamuWinMain &main)
{
    TSvrSettingHooks hooks;
    hooks.PostEMail = [&main](const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done) {
        return main.PostEMail(to, subject, body, std::move(done));
    };
    hooks.WriteToAuditTrail = auditWriter(main);
    hooks.WSControl = [&main](QChar kind) { return main.WebServerControl(kind); };
    hooks.ShowWebStatus = [&main] { main.ShowWebServerForm(); };
    hooks.SyncMiniServers = [&main] { return main.MiniSvrForm() && main.MiniSvrForm()->Server().SyncServers(); };
    return hooks;
}

void ShowServerSettings(TKamuWinMain &main) { ShowQVSvrSettingForm(&main, ServerSettingHooks(main), main.MiniSvrForm() != nullptr); }

void ShowSystemSetup(TKamuWinMain &main) { ShowSysSetupForm(&main, main.Db()); }

void ShowAuditTrail(TKamuWinMain &main) { ShowAuditTForm(&main, main.Db()); }

TBackupFormHooks TableBackupHooks(TKamuWinMain &main)
{
    TBackupFormHooks local;
    local.WriteToAuditTrail = auditWriter(main);
    local.AfterRestore = [&main] {
        main.Comm().BuildScanList();
        main.err_log(QStringLiteral("Tables restored: reader scan list rebuilt"));
    };
    return local;
}

TBackRestHooks SqlBackRestHooks(TKamuWinMain &main)
{
    TBackRestHooks hooks;
    hooks.WriteToAuditTrail = auditWriter(main);
    hooks.AfterDatabaseRestore = [&main] {
        main.Comm().BuildScanList();
        // The map window and the server's own rebuild come with the console and the station link.
        main.err_log(QStringLiteral("Database restored: reader scan list rebuilt"));
    };
    // The restored transactions are counted on the map window's status bar.
    hooks.TransCountShown = [&main](const QString &text) { SetMapStatusPanel(main, 4, text); };
    return hooks;
}

void ShowSqlBackRest(TKamuWinMain &main, bool restoreMode)
{
    // The local tables are backed up as table files.
    if (DBType != QLatin1String("S")) ShowTableBackupForm(&main, main.Db(), restoreMode, TableBackupHooks(main));
    else ShowSQLBackRestForm(&main, main.Db(), SqlBackRestHooks(main), restoreMode);
}

void ShowReindex(TKamuWinMain &main) { ShowReidxForm(&main, main.Db()); }

void ShowSystemInformation(TKamuWinMain &main) { ShowSysInfoForm(&main, main.Db()); }

void ShowAbout(TKamuWinMain &main)
{
    const QString company = DBType == QLatin1String("S") ? main.DBIni_Read(QStringLiteral("-"), QStringLiteral("OEM"), QStringLiteral("Company"), QString()) : QString();
    ShowAboutBox(&main, company, [&main](const QString &log) { main.RunThis(QStringLiteral("xdg-open"), log); });
}

void ShowModemTester(TKamuWinMain &main)
{
    QStringList ports;
    main.GetPCCommList(ports);
    ShowModemTestForm(&main, ports);
}

TRazizoHooks ConsoleHooks(TKamuWinMain &main)
{
    TRazizoHooks hooks;
    // Command 13 to that one reader.
    hooks.SendPulseOpen = [&main](const QString &tag) {
        TReaderTarget target;
        target.FromReader = tag;
        target.ToReader = tag;
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        args.CardTable = QStringLiteral("output");
        return main.Commands().Send_Command(13, target, args);
    };
    hooks.OnLine = LineJobGiver(main.Comm().LineJobs());
    return hooks;
}

void ShowConsole(TKamuWinMain &main) { ShowRAZizoForm(&main, main.Db(), ConsoleHooks(main)); }

void ShowChangePassword(TKamuWinMain &main) { ShowChgPwordForm(&main, main.Db(), CurUserID); }

TPreferHooks PreferHooks(TKamuWinMain &main)
{
    TPreferHooks hooks;
    hooks.UpdBzrPrn = [&main] { main.Upd_BzrPrn(); };
    hooks.NoActiveReader = [] { return NoReaderActive; };
    hooks.ScanSelectionChanged = [&main] {
        if (DBType == QLatin1String("S"))
            SendScanReselection(main.Commands().Hooks.StationLinkSend, [](int ms) { ZW_Sleep(ms); });
        main.Comm().BuildScanList();
    };
    hooks.SetPhotoMasks = [&main](const QString &mask) {
        main.Comm().CommDrv1().ScanList().SetTransMasks(QStringLiteral("*"), QString(), mask, QString(), QString());
    };
    hooks.SwitchLanguage = [&main] { main.SwitchLanguage(1); };
    hooks.SelectReaders = [&main](int kind) {
        TSelRdrDlg dlg(main.Db(), &main);
        dlg.Tag = kind == 1 ? SelActive : kind == 2 ? SelSbar : SelPhoto;
        ShowModal(dlg);
    };
    // The mask of the reader the dialog's reader list stands on: its first reader.
    hooks.EditTransMask = [&main](int mode) {
        TQuery q(main.Db().Database1.DatabaseName);
        if (!main.Db().RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), {}, true)) return QString();
        TRdrTransDlg dlg(main.Db(), &main);
        dlg.ReaderTag = q.Fields(0).AsString().trimmed();
        dlg.ShowValue(mode);
        ShowModal(dlg);
        return dlg.ReaderTag;
    };
    hooks.ReloadOnlineDates = [&main] { main.Comm().OnlineLines().ConvertDates(); };
    hooks.WebServer = [&main](bool on) {
        if (!main.WebServerControl(on ? QLatin1Char('S') : QLatin1Char('E')) && on)
            MsgBox::Inform(EditionName, QStringLiteral("Error starting Tiny Web Server."));
    };
    return hooks;
}

void ShowPreferences(TKamuWinMain &main) { ShowPreferForm(&main, main.Db(), PreferHooks(main)); }

TMenuHooks UtilityMenuHooks(TKamuWinMain &main)
{
    TMenuHooks hooks;
    hooks.HasRight = OperatorHasRight;
    hooks.Openers.insert(QStringLiteral("Reindex"), [&main](QWidget *) { ShowReindex(main); return true; });
    hooks.Openers.insert(QStringLiteral("SystemInformation"), [&main](QWidget *) { ShowSystemInformation(main); return true; });
    hooks.Openers.insert(QStringLiteral("ChangePassword"), [&main](QWidget *) { ShowChangePassword(main); return true; });
    // The same windows as the Utilities menu's items.
    hooks.Openers.insert(QStringLiteral("Backup"), [&main](QWidget *) { ShowSqlBackRest(main, false); return true; });
    hooks.Openers.insert(QStringLiteral("Restore"), [&main](QWidget *) { ShowSqlBackRest(main, true); return true; });
    hooks.Openers.insert(QStringLiteral("Export"), [](QWidget *) { OpenExportTransactions(); return true; });
    return hooks;
}

void ShowUtilityMenu(TKamuWinMain &main) { ShowUtil1Form(&main, UtilityMenuHooks(main)); }

// With holiday sets in use the sets take the place of the one holiday list.
void ShowHolidays(TKamuWinMain &main)
{
    if (HolidaySetOn) {
        THolidaySetDlg dlg(main.Db(), &main);
        ShowModal(dlg);
        return;
    }
    THolidayDateDlg dlg(main.Db(), &main);
    ShowModal(dlg);
}

void ShowSystemUsers(TKamuWinMain &main)
{
    TSysUserForm form(main.Db(), &main);
    ShowModal(form);
}

void ShowPrinterSetup(TKamuWinMain &main)
{
    if (!ChoosePrinter(&main)) return;
    // Kept for the next start too; a choice that cannot be written is said, not lost quietly.
    QString error;
    if (!WritetoZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("Name"), ChosenPrinterName(), &error) ||
        !WritetoZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("OutputFile"), ChosenOutputFile(), &error))
        MsgBox::Inform(EditionName, QStringLiteral("The printer is chosen for this run only: ") + error, MsgBox::Warning);
}

void LoadChosenPrinter()
{
    KeepChosenPrinter(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("Name"), QString()),
                      ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Printer"), QStringLiteral("OutputFile"), QString()));
}

void ShowCommSetting(TKamuWinMain &main)
{
    TCommSettingForm dlg(&main);
    dlg.PCCommList = [&main] {
        QStringList ports;
        main.GetPCCommList(ports);
        return ports;
    };
    ShowModal(dlg);
}

void ShowCommandQueue(TKamuWinMain &main)
{
    TCmdQForm dlg(main.Db(), &main);
    ShowModal(dlg);
}

TMenuHooks SystemMenuHooks(TKamuWinMain &main)
{
    TMenuHooks hooks;
    hooks.HasRight = OperatorHasRight;
    hooks.Openers.insert(QStringLiteral("PrinterSetup"), [&main](QWidget *) { ShowPrinterSetup(main); return true; });
    hooks.Openers.insert(QStringLiteral("SystemUser"), [&main](QWidget *) { ShowSystemUsers(main); return true; });
    hooks.Openers.insert(QStringLiteral("Exit"), [&main](QWidget *) { return main.close(); });
    hooks.Openers.insert(QStringLiteral("Preferences"), [&main](QWidget *) { ShowPreferences(main); return true; });
    hooks.Openers.insert(QStringLiteral("Timers"), [&main](QWidget *) { main.ShowSysTmrForm(); return true; });
    hooks.Openers.insert(QStringLiteral("TimeZones"), [&main](QWidget *) { main.ShowSysTzonesForm(); return true; });
    hooks.Openers.insert(QStringLiteral("Holidays"), [&main](QWidget *) { ShowHolidays(main); return true; });
    hooks.Openers.insert(QStringLiteral("CommSetup"), [&main](QWidget *) { ShowCommSetting(main); return true; });
    return hooks;
}

void ShowSystemMenu(TKamuWinMain &main) { ShowSystemSelForm(&main, SystemMenuHooks(main)); }

void InstallUtilityActions(TKamuWinMain &main)
{
    // The windows' hooks, made by the same makers their openers use.
    NoteHooksMaker<TSvrSettingHooks>(QStringLiteral("server settings"), [&main] { return ServerSettingHooks(main); });
    NoteHooksMaker<TBackupFormHooks>(QStringLiteral("table backup"), [&main] { return TableBackupHooks(main); });
    NoteHooksMaker<TBackRestHooks>(QStringLiteral("SQL backup and restore"), [&main] { return SqlBackRestHooks(main); });
    NoteHooksMaker<TRazizoHooks>(QStringLiteral("text console"), [&main] { return ConsoleHooks(main); });
    NoteHooksMaker<TPreferHooks>(QStringLiteral("preferences"), [&main] { return PreferHooks(main); });
    NoteHooksMaker<TMenuHooks>(QStringLiteral("utilities picker"), [&main] { return UtilityMenuHooks(main); });
    NoteHooksMaker<TMenuHooks>(QStringLiteral("system picker"), [&main] { return SystemMenuHooks(main); });
    NoteHooksMaker<TReaderDialogHooks>(QStringLiteral("reader command windows"), [&main] { return ReaderDialogHooks(main); });
    const struct {
        const char *name, *text;
        void (*open)(TKamuWinMain &);
    } actions[] = {
        {"SystemSetup1", "System Setup", ShowSystemSetup},
        {"ServerSetting1", "Settings", ShowServerSettings},
        {"AuditTrail1", "Audit Trail", ShowAuditTrail},
        {"Backup1", "Backup", [](TKamuWinMain &m) { ShowSqlBackRest(m, false); }},
        {"Restore1", "Restore", [](TKamuWinMain &m) { ShowSqlBackRest(m, true); }},
        {"Reindex1", "Reindex", ShowReindex},
        {"ModemTester1", "Modem Tester", ShowModemTester},
        // The UX8400 terminals' templates, copied into the template folder one user at a time.
        {"UX8400Templates1", "Upload Templates", [](TKamuWinMain &m) {
             TUX8400Form form(m.Db(), ExeDir, ExeDir + QStringLiteral("tasvoll.exe"), &m);
             if (form.Fill()) ShowModal(form);
         }},
        {"UtilButton", "Utilities", ShowUtilityMenu},
        {"SystemButton", "System", ShowSystemMenu},
        {"SystemInformation1", "System Information", ShowSystemInformation},
        {"About1", "About", ShowAbout},
        {"ChangePassword1", "Change Password", ShowChangePassword},
        {"Preferences1", "Preferences", ShowPreferences},
        {"Timers1", "Timers", [](TKamuWinMain &m) { m.ShowSysTmrForm(); }},
        {"TimeZones1", "Time Zones", [](TKamuWinMain &m) { m.ShowSysTzonesForm(); }},
        {"Holiday1", "Holidays", ShowHolidays},
        {"CommunicationSetup1", "Communication Setup", ShowCommSetting},
        {"CommandQueue1", "Command Queue", ShowCommandQueue},
        {"SystemUsers1", "System Users", ShowSystemUsers},
        {"PrinterSetup1", "Printer Setup", ShowPrinterSetup},
        {"Controllers2", "Controllers", OpenReaderDB},
        {"Sensors1", "Sensors", [](TKamuWinMain &m) { OpenPointDB(m, TPointKind::Sensor); }},
        {"Outputs1", "Outputs", [](TKamuWinMain &m) { OpenPointDB(m, TPointKind::Output); }},
        {"DatabaseButton", "Database", ShowDatabaseChoice},
        {"Ctrl_Controller", "Controllers", ShowReaderCommand},
        {"ctrl_sensor", "Sensors", [](TKamuWinMain &m) { ShowPointControl(m, true); }},
        {"ctrl_modem", "Dialer", [](TKamuWinMain &) { CallService(QStringLiteral("OpenDialer")); }},
        {"ctrl_output", "Outputs", [](TKamuWinMain &m) { ShowPointControl(m, false); }},
        {"reportbutton", "Report", ShowAccessReports},
        {"Report1", "Report", ShowAccessReports},
        {"TransMonitorButton", "Transactions", ShowTransactionWindow},
        {"TransactionPanel1", "Transaction Panel", ShowTransactionWindow},
        {"mHelpButton", "Help", ShowHelpChoice},
        {"Contents1", "Contents", ShowHelpContents},
        // The windows of subsystems still to come, reached by their named calls.
        {"ExportTransactions1", "Export Transactions", [](TKamuWinMain &) { OpenExportTransactions(); }},
        {"StaffMovement1", "Staff Movement", [](TKamuWinMain &) { if (NetEdition) OpenStaffMovement(); }},
        {"ShowLatestPhoto1", "Show Latest Photo", [](TKamuWinMain &) { ShowLatestPhoto(); }},
        {"FloorPlanPanel1", "Floor Plan Panel", [](TKamuWinMain &m) {
             RefreshMainScreen();
             const QAction *a = FindControlAction(&m, QStringLiteral("FloorPlanPanel1"));
             IniCfg.Options.MainScreenMode = a && a->isChecked() ? 1 : 2;
             WritetoZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("MainScreenMode"), QString::number(IniCfg.Options.MainScreenMode));
         }},
        {"Locate1", "Locate Card Holder", [](TKamuWinMain &) { MapCommand(QStringLiteral("Locate2ButtonClick")); }},
        {"AreaTrace1", "Area Trace", [](TKamuWinMain &) { MapCommand(QStringLiteral("List2ButtonClick")); }},
        {"ExpandAll1", "Full Expand", [](TKamuWinMain &) { MapCommand(QStringLiteral("ExpandAll")); }},
        {"CollapseAll1", "Full Collapse", [](TKamuWinMain &) { MapCommand(QStringLiteral("CollapseAll")); }},
        {"TreeViewPanel1", "Tree View Panel", [](TKamuWinMain &m) {
             const QAction *a = FindControlAction(&m, QStringLiteral("TreeViewPanel1"));
             MapCommand(QStringLiteral("TreeViewPanel"), a && a->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"));
         }},
    };
    for (const auto &a : actions) {
        // Only the window's own actions, which the rights enable, open these windows.
        QAction *act = FindControlAction(&main, QString::fromLatin1(a.name));
        if (!act) {
            DText(999, QStringLiteral("<Main.Actions> no action ") + QLatin1String(a.name) + QStringLiteral(" for ") + QLatin1String(a.text));
            continue;
        }
        QObject::connect(act, &QAction::triggered, &main, [&main, open = a.open] { open(main); });
    }
    // A help file installed while the station runs is offered the next time the menu opens.
    if (auto *help = main.findChild<QMenu *>(QStringLiteral("Help1Menu")))
        QObject::connect(help, &QMenu::aboutToShow, &main, [&main] { OfferHelpContents(main); });
    // The command queue is there only with the mini-server link or the send-and-forget mode,
    // which the settings (read after the window is made) decide.
    if (QAction *queue = FindControlAction(&main, QStringLiteral("CommandQueue1"))) {
        queue->setVisible(false);
        if (auto *menu = main.findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            QObject::connect(menu, &QMenu::aboutToShow, queue, [queue] { queue->setVisible(CmdQueueMode || MiniSvrOn); });
    }
}
