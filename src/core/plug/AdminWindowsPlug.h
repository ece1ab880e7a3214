#pragma once
// The administration windows' installer: the settings, backup and restore, reindex, audit
// trail, system information, password, preferences, holidays, operators, printer, modem
// tester, communication setup, command queue and template upload windows, and the
// utilities and system pickers, opened by the main window's own menu items and buttons of
// those names ("SystemSetup1", "ServerSetting1", "AuditTrail1", "Backup1", "Restore1",
// "Reindex1", "ModemTester1", "UX8400Templates1", "UtilButton", "SystemButton",
// "SystemInformation1", "ChangePassword1", "Preferences1", "Timers1", "TimeZones1",
// "Holiday1", "CommunicationSetup1", "CommandQueue1", "SystemUsers1", "PrinterSetup1"): each
// opens only as the operator's rights enable its item. It fills the windows' hooks from the
// station's parts, so it is a library of its own above them.
//
// Named services it answers: "ShowConsole" (the text console of the debug level).

class TPlugContext;

void InstallAdminWindows(TPlugContext &context);
