#pragma once
// The main window's entries to the administration windows: one function per window, and
// the actions that the main window's menus and buttons hook up ("SystemSetup1",
// "AuditTrail1", "Backup1", "Restore1", "Reindex1", "ModemTester1", "UtilButton",
// "SystemButton", "DatabaseButton", ...; the commands of app/MainCommands.h among them).

class QAction;
class QWidget;
class TKamuWinMain;

// Whether the logged-in operator holds right Fn (1 to 28).
bool OperatorHasRight(int right);

void ShowUtilityMenu(TKamuWinMain &main);
void ShowSystemMenu(TKamuWinMain &main);
void ShowServerSettings(TKamuWinMain &main);
void ShowSystemSetup(TKamuWinMain &main);
void ShowAuditTrail(TKamuWinMain &main);
void ShowSqlBackRest(TKamuWinMain &main, bool restoreMode);
void ShowReindex(TKamuWinMain &main);
void ShowSystemInformation(TKamuWinMain &main);
void ShowAbout(TKamuWinMain &main);
void ShowModemTester(TKamuWinMain &main);
void ShowConsole(TKamuWinMain &main);
void ShowChangePassword(TKamuWinMain &main);
void ShowPreferences(TKamuWinMain &main);
// The holiday dates, or the holiday sets when they are in use.
void ShowHolidays(TKamuWinMain &main);
void ShowSystemUsers(TKamuWinMain &main);
void ShowPrinterSetup(TKamuWinMain &main);
// The printer chosen in Printer Setup at an earlier run, read back from the settings.
void LoadChosenPrinter();
// Connects the main window's own actions (made with its menus, found by object name) to the
// windows above; it makes none, so each opens only as the operator's rights allow.
void InstallUtilityActions(TKamuWinMain &main);
