#include "app/UtilityMenus.h"

#include "app/KamuWinMain.h"
#include "comm/forms/ModemTestForm.h"
#include "comm/poll/CommStation.h"
#include "console/forms/MainMenus.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "access/forms/HolidayDateDlg.h"
#include "readers/forms/CmdQForm.h"
#include "readers/forms/SettingForms.h"
#include "platform/forms/ModalDialog.h"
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
#include "core/forms/ReidxForm.h"
#include "core/forms/SettingsForms.h"
#include "core/forms/SqlBackRestForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "core/PriorityLevels.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>

// The rights the login registered for the operator (none before the first login).
bool OperatorHasRight(int right) { return PriorityRights[right]; }

namespace {
auto auditWriter(TKamuWinMain &main)
{
    return [&main](const QString &action, const QString &target) { main.WriteToAuditTrail(action, target); };
}
}

void ShowServerSettings(TKamuWinMain &main)
{
    // The web server and the mail sender are not part of this station yet: a start is
    // reported as failed and a test mail as not sent.
    TSvrSettingHooks hooks;
    hooks.WriteToAuditTrail = auditWriter(main);
    ShowQVSvrSettingForm(&main, hooks);
}

void ShowSystemSetup(TKamuWinMain &main) { ShowSysSetupForm(&main, main.Db()); }

void ShowAuditTrail(TKamuWinMain &main) { ShowAuditTForm(&main, main.Db()); }

void ShowSqlBackRest(TKamuWinMain &main, bool restoreMode)
{
    if (DBType != QLatin1String("S")) {
        // The local tables have a backup of their own, which this station does not have yet.
        MsgBox::Inform(restoreMode ? QStringLiteral("Restore") : QStringLiteral("Backup"), QStringLiteral("Not available for local tables."));
        return;
    }
    TBackRestHooks hooks;
    hooks.WriteToAuditTrail = auditWriter(main);
    hooks.AfterDatabaseRestore = [&main] {
        main.Comm().BuildScanList();
        // The map window and the server's own rebuild come with the console and the station link.
        main.err_log(QStringLiteral("Database restored: reader scan list rebuilt"));
    };
    ShowSQLBackRestForm(&main, main.Db(), hooks, restoreMode);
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

void ShowConsole(TKamuWinMain &main)
{
    // Pulse-open and the express mode's connections arrive with the command and device
    // subsystems; until then the console answers "> Failed." and "> No remote connection.".
    ShowRAZizoForm(&main, main.Db(), TRazizoHooks{});
}

void ShowChangePassword(TKamuWinMain &main) { ShowChgPwordForm(&main, main.Db(), CurUserID); }

void ShowPreferences(TKamuWinMain &main)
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
    hooks.ReloadOnlineDates = [&main] { main.Comm().OnlineLines().ConvertDates(); };
    ShowPreferForm(&main, main.Db(), hooks);
}

void ShowUtilityMenu(TKamuWinMain &main)
{
    TMenuHooks hooks;
    hooks.HasRight = OperatorHasRight;
    hooks.Openers.insert(QStringLiteral("Reindex"), [&main](QWidget *) { ShowReindex(main); return true; });
    hooks.Openers.insert(QStringLiteral("SystemInformation"), [&main](QWidget *) { ShowSystemInformation(main); return true; });
    hooks.Openers.insert(QStringLiteral("ChangePassword"), [&main](QWidget *) { ShowChangePassword(main); return true; });
    ShowUtil1Form(&main, hooks);
}

void ShowHolidayDates(TKamuWinMain &main)
{
    THolidayDateDlg dlg(main.Db(), &main);
    ShowModal(dlg);
}

void ShowCommSetting(TKamuWinMain &main)
{
    TCommSettingForm dlg(&main);
    ShowModal(dlg);
}

void ShowCommandQueue(TKamuWinMain &main)
{
    TCmdQForm dlg(main.Db(), &main);
    ShowModal(dlg);
}

void ShowSystemMenu(TKamuWinMain &main)
{
    TMenuHooks hooks;
    hooks.HasRight = OperatorHasRight;
    hooks.Openers.insert(QStringLiteral("PrinterSetup"), [](QWidget *parent) {
        QPrinter printer;
        QPrintDialog dlg(&printer, parent);
        dlg.exec();
        return true;
    });
    hooks.Openers.insert(QStringLiteral("Exit"), [&main](QWidget *) { return main.close(); });
    hooks.Openers.insert(QStringLiteral("Preferences"), [&main](QWidget *) { ShowPreferences(main); return true; });
    hooks.Openers.insert(QStringLiteral("Timers"), [&main](QWidget *) { main.ShowSysTmrForm(); return true; });
    hooks.Openers.insert(QStringLiteral("TimeZones"), [&main](QWidget *) { main.ShowSysTzonesForm(); return true; });
    hooks.Openers.insert(QStringLiteral("Holidays"), [&main](QWidget *) { ShowHolidayDates(main); return true; });
    hooks.Openers.insert(QStringLiteral("CommSetup"), [&main](QWidget *) { ShowCommSetting(main); return true; });
    ShowSystemSelForm(&main, hooks);
}

void InstallUtilityActions(TKamuWinMain &main)
{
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
        {"UtilButton", "Utilities", ShowUtilityMenu},
        {"SystemButton", "System", ShowSystemMenu},
        {"SystemInformation1", "System Information", ShowSystemInformation},
        {"About1", "About", ShowAbout},
        {"ChangePassword1", "Change Password", ShowChangePassword},
        {"Preferences1", "Preferences", ShowPreferences},
        {"Timers1", "Timers", [](TKamuWinMain &m) { m.ShowSysTmrForm(); }},
        {"TimeZones1", "Time Zones", [](TKamuWinMain &m) { m.ShowSysTzonesForm(); }},
        {"Holiday1", "Holidays", ShowHolidayDates},
        {"CommunicationSetup1", "Communication Setup", ShowCommSetting},
        {"CommandQueue1", "Command Queue", ShowCommandQueue},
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
    // The command queue is there only with the mini-server link or the send-and-forget mode,
    // which the settings (read after the window is made) decide.
    if (QAction *queue = FindControlAction(&main, QStringLiteral("CommandQueue1"))) {
        queue->setVisible(false);
        if (auto *menu = main.findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            QObject::connect(menu, &QMenu::aboutToShow, queue, [queue] { queue->setVisible(CmdQueueMode || MiniSvrOn); });
    }
}
