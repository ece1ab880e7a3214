#pragma once
// The companion-program links' installer: the three shared views polled by the action timer,
// the attendance database mirror, the re-process requests of saved transactions, the
// attendance programs and the daily first-in/last-out export, the toolbar button "NI_TMS_button"
// and the menu items "TMS1" and "RefreshSulcrin1"; the re-processing and the attendance
// program's close (IAttendanceLinks); the holders' upkeep in the attendance programs
// (IAttendanceUpkeep, core/AttendanceUpkeep.h).
// Its start opens the shared views the companion programs read as the creation reads the
// settings, then at the role start opens the links first of all and switches the time clock's
// reports off when no attendance program is in its folder; its stop closes the programs that
// close with the station, then (the settings saved) writes the last notices and lets the views
// go, and closes the views last. A creation that failed closes and frees the views.

// Publishes the shared views as a TCompanionViewSet (net/attendance/CompanionViewSet.h).

class TPlugContext;

void InstallAttendanceLinks(TPlugContext &context);
