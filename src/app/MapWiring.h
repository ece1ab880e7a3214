#pragma once
// The main window's side of the floor-plan map's commands: the map's hooks into the comm
// engine, the rights and the point windows; the named calls of the map, the status line and
// the backdrop; the action queue's camera requests; the docking of the map window; Alt+5.

class QMdiSubWindow;
class TKamuWinMain;
class TMapForm;

void WireMapCommands(TKamuWinMain &main);
void UnwireMapCommands(TKamuWinMain &main);
// Docks the map window as a maximised child or shows it apart (hidden), by the check mark
// of "Floor Plan Panel"; only in the default edition and the networked edition's new UI.
void DockMapWindow(TKamuWinMain &main);
// The map window's MDI frame. Its X never takes the map along: where the map docks, closing
// the frame is "Floor Plan Panel" unticked (the map goes apart, hidden, and comes back by the
// same item); where the map is the main screen, the frame offers no close.
QMdiSubWindow *FrameMapWindow(TKamuWinMain &main, TMapForm *map);
