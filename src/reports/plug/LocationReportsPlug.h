#pragma once
// The people-location reports' installer: the reports the map opens (ILocationReports: the
// area trace, the staff movement analysis with its kept detail list, the card holder finder
// with the readers marked on the floor-plan window) and the View menu's "Staff Movement". The
// transaction monitor is made at start while the newer online grid is off. It wires the
// reports' windows to the floor-plan window (console/map/forms), so it is a library of its
// own above both.

#include <memory>

class QWidget;
class TPlugContext;

void InstallLocationReports(TPlugContext &context);

// The transaction monitor, hidden, with the live table's writes refreshing it; the caller
// keeps it for the life of the program. Made once.
std::unique_ptr<QWidget> MakeTransMonitorForm(TPlugContext &context);
// Focuses the monitor when it is showing, shows it otherwise; false when there is none.
bool ShowTransMonitor();
