#pragma once
// The companion-program links' installer: the three shared views polled by the action timer,
// the attendance database mirror, the re-process requests of saved transactions, the
// attendance programs and the daily first-in/last-out export, the toolbar button "NI_TMS_button"
// and the menu items "TMS1" and "RefreshSulcrin1". Named services it answers, besides the
// named calls of the windows ("ReprocessThis", "GenPZPFlagFile", "UpdateSulcrinDB",
// "UpdateZolunDB", "DelAttendanceHolder", "PZPDeleteCard", "CloseAttendanceProgram"):
// "StartAttendanceLinks" (the role start) and "CloseAttendanceLinks" ("views" also lets go of
// the shared views; else only the programs that close with the station).

#include <functional>

class SharedMemoryView;
class TPlugContext;

// The shared views the main window opens at start; each answers nullptr while it is not open.
struct TCompanionViewSet {
    std::function<SharedMemoryView *()> Attendance;
    std::function<SharedMemoryView *()> Interfacer;
    std::function<SharedMemoryView *()> InterChange;
};

void InstallAttendanceLinks(TPlugContext &context);
