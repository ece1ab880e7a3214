/*
 * Ties actions that already exist on the main window to the functions that open their windows. A
 * local table pairs object names with functions, and one loop finds the action for each name and
 * connects it, so enabling or disabling an action also governs its window. The small functions
 * above the installer are handlers or start-up helpers that reach other subsystems through
 * services, and a service that is not registered makes the command do nothing. The installer needs
 * the menus to be made before it runs.
 */
#include "app/UtilityMenus.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TextConsole.h"
#include "core/TypedServices.h"
#include "core/forms/InfoForms.h"
#include "platform/forms/PrinterChoice.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

void ShowAbout(TKamuWinMain &main)
{
    const QString company = DBType == QLatin1String("S") ? main.DbIniText(DbIniKey::Company) : QString();
    ShowAboutBox(&main, company, [&main](const QString &log) { main.RunThis(QStringLiteral("xdg-open"), log); });
}

void ShowConsole(TKamuWinMain &)
{
    if (ITextConsole *console = Service<ITextConsole>()) console->ShowConsole();
}

void LoadChosenPrinter()
{
    KeepChosenPrinter(IniKeyText(IniKey::PrinterName), IniKeyText(IniKey::PrinterOutputFile));
}

void InstallUtilityActions(TKamuWinMain &main)
{
    // The second text of a row goes only into the log line for a missing action; the caption on
    // screen is not set from here.
    const struct {
        const char *name, *text;
        void (*open)(TKamuWinMain &);
    } actions[] = {
        {"About1", "About", ShowAbout},
        {"DatabaseButton", "Database", ShowDatabaseChoice},
        {"reportbutton", "Report", ShowAccessReports},
        {"Report1", "Report", ShowAccessReports},
        {"TransMonitorButton", "Transactions", ShowTransactionWindow},
        {"TransactionPanel1", "Transaction Panel", ShowTransactionWindow},
        {"mHelpButton", "Help", ShowHelpChoice},
        {"Contents1", "Contents", ShowHelpContents},
        // The windows of subsystems still to come, reached by their named calls.
        {"ExportTransactions1", "Export Transactions", [](TKamuWinMain &) {
             if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenExportTransactions({}, {});
         }},
    };
    for (const auto &a : actions) {
        // Only the window's own actions, which the rights enable, open these windows.
        QAction *act = FindControlAction(&main, QString::fromLatin1(a.name));
        // A missing action is logged and passed over, so the remaining rows are still connected.
        if (!act) {
            DText(999, QStringLiteral("<Main.Actions> no action ") + QLatin1String(a.name) + QStringLiteral(" for ") + QLatin1String(a.text));
            continue;
        }
        // The function pointer is copied into the lambda because the table is gone once this
        // function returns.
        QObject::connect(act, &QAction::triggered, &main, [&main, open = a.open] { open(main); });
    }
    // Alt+5 opens the system selection, as its button does; no other modifier does.
    auto *alt5 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_5), &main);
    alt5->setObjectName(QStringLiteral("SystemShortcut"));
    QObject::connect(alt5, &QShortcut::activated, &main, [&main] {
        // The action is looked up at each key press, so its enabled state at that moment decides.
        if (QAction *a = FindControlAction(&main, QStringLiteral("SystemButton")); a && a->isEnabled()) a->trigger();
    });
    // A help file installed while the station runs is offered the next time the menu opens.
    if (auto *help = main.findChild<QMenu *>(QStringLiteral("Help1Menu")))
        QObject::connect(help, &QMenu::aboutToShow, &main, [&main] { OfferHelpContents(main); });
}
