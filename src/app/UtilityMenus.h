#pragma once
// The main window's own commands on its menus and buttons: the actions that open the
// windows of app/MainCommands.h ("Controllers2", "DatabaseButton", "reportbutton",
// "TransMonitorButton", "mHelpButton", ...), the about box and the help menu. The
// administration windows plug themselves into their items (their libraries' installers).

class QAction;
class QWidget;
class TKamuWinMain;

void ShowAbout(TKamuWinMain &main);
// The text console (its installer's ITextConsole).
void ShowConsole(TKamuWinMain &main);
// The printer chosen in Printer Setup at an earlier run, read back from the settings.
void LoadChosenPrinter();
// Connects the main window's own actions (made with its menus, found by object name) to the
// windows above; it makes none, so each opens only as the operator's rights allow. Alt+5
// answers as the system selection's button.
void InstallUtilityActions(TKamuWinMain &main);
