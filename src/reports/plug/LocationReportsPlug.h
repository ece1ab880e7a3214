#pragma once
// The people-location reports' installer: the named services "OpenAreaTrace" ("1": the area
// trace window kept from its first use; else the map list), "OpenStaffMovement" (staff card
// and caption from the map's staff list, or none) with its kept detail list, and
// "OpenLocateCardHolder" (polling paused; the readers marked on the floor-plan window). The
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
