#pragma once
// The server settings window's installer ("ServerSetting1"): the web server switched on or off
// and its status window, a test e-mail through the alerts' sender, the audit trail, and the
// mini servers' sync (shown only with the mini-server link).

class TPlugContext;

void InstallServerSettingsWindow(TPlugContext &context);
