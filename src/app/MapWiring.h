#pragma once
// The main window's side of the floor-plan map: the docking of the map window in the work
// area, and the main window's own status messages ("ShowStatusMessage", "RestoreStatusMessage"
// on the operator label) and its Alt+5. The map's own wiring is its installer's.

class QMdiSubWindow;
class TKamuWinMain;
class TMapForm;

void InstallStatusMessages(TKamuWinMain &main);
void RemoveStatusMessages(TKamuWinMain &main);
// Docks the map window as a maximised child or shows it apart (hidden), by the check mark
// of "Floor Plan Panel"; only in the default edition and the networked edition's new UI.
void DockMapWindow(TKamuWinMain &main);
// The map window's MDI frame. Its X never takes the map along: where the map docks, closing
// the frame is "Floor Plan Panel" unticked (the map goes apart, hidden, and comes back by the
// same item); where the map is the main screen, the frame offers no close.
QMdiSubWindow *FrameMapWindow(TKamuWinMain &main, TMapForm *map);
