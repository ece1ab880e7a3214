#pragma once
// The server settings window's installer, a networked server's and a communication station's
// ("ServerSetting1", the server window's "Settings" button): the web server switched on or off
// and its status window, a test e-mail through the alerts' sender, the audit trail, and the
// mini servers' sync (shown only with the mini-server link).

class TPlugContext;

void InstallServerSettingsWindow(TPlugContext &context);
