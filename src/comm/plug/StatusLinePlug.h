#pragma once
// The status line's installer: the communication side's texts reach the main window's status
// line through the context's status-line registry. The timer work's clock, printer and buzzer
// panels and the server's time; the engine's scan message (normal or error colours; on a
// client station the map window's panel 6, on a networked server the poll panel too) and its
// received-transactions counter; the command status (the operator label, the server status
// bar's first panel, the map window's panel 6); the card sender's server panel and the door
// sender's port panels, hidden while a door command run fills the line. The communication
// status viewer ("TCommStsForm") is made with the lasting start-up forms.

class TPlugContext;

void InstallStatusLine(TPlugContext &context);
