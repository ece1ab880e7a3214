#pragma once
// The administration windows' installer: the system setup, audit trail, reindex, system
// information, password, operators and printer windows, and the utilities and system
// pickers, opened by the main window's own menu items and buttons of those names
// ("SystemSetup1", "AuditTrail1", "Reindex1", "UtilButton", "SystemButton",
// "SystemInformation1", "ChangePassword1", "Timers1", "TimeZones1", "SystemUsers1",
// "PrinterSetup1"): each opens only as the operator's rights enable its item. The pickers'
// choices of windows that other libraries own (backup and restore, preferences, holidays,
// communication setup, timers, time zones) are their installers' named calls.

class TPlugContext;

void InstallAdminWindows(TPlugContext &context);
