#pragma once
// The main window's status line: the port and interface panels, the buzzer and printer
// panels, the clock and the scan message, and the panels of the networked windows (the map
// window's status bar, the server's status bar and poll panel) that the communication side
// writes. Each panel is made once; the installers write them through the context's
// status-line registry (comm/plug/StatusLinePlug fills the communication side's hooks).

#include <QString>

class TKamuWinMain;
struct TStatusLine;

// Makes the panels and connects their double clicks.
void InstallStatusLinePanels(TKamuWinMain &main);
// The status-line registry of the installers' context: the operator label, the panels by
// name, the server window's status bar, the scan message and the port panels.
void FillStatusLine(TKamuWinMain &main, TStatusLine &status);
// Panel n (0 to 7) of the map window's status bar; nothing while there is no map window.
void SetMapStatusPanel(int panel, const QString &text);
// Panel n (0 to 3) of the server window's status bar; nothing before the server window is made.
void SetServerStatusPanel(TKamuWinMain &main, int panel, const QString &text);
// The port and interface panels from the settings as last read or saved.
void ShowPortPanels(TKamuWinMain &main);
// The server window's received-transactions counter beside "Total Trans:" counts one.
void CountServerTran(TKamuWinMain &main);
// The port and interface panels shown or hidden (a command window that fills the line).
void ShowCommPanels(TKamuWinMain &main, bool shown);
// A progress text on the operator label, and the label's text as it was before it.
void ShowStatusText(TKamuWinMain &main, const QString &text);
void RestoreStatusText(TKamuWinMain &main);
