#pragma once
// The main window's and the monitoring console's services that windows of every library use,
// as plain calls over the typed services they are (core/MainWindowStatus.h,
// core/TransOnlineWindow.h).

#include <QString>

// Nothing where there is no main window (a tool, a unit of its own).
void RefreshMainScreen();
void ShowStatusMessage(const QString &text);
void RestoreStatusMessage();
void ShowMainPanel(bool visible);
// The on-line transaction window while it is "Snapped to floor plan": hidden under a
// configuration window and shown again when it closes. False when it is not snapped.
bool TransOnlineSnapped();
void ShowTransOnline(bool visible);
