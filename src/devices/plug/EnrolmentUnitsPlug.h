#pragma once
// The enrolment units' installer: the driver made at the role start when their family is on
// (MakeEnrolUnits, from the table of device families), its hooks, the "Download Templates"
// window over the units (OpenEnrolUnits) and the "QJ804 Setup" editor of their table;
// EndEnrolUnits frees the driver in the exit; the units' templates for the card holder
// control (the service IEnrolTemplates, readers/EnrolTemplates.h). Publishes the TEnrolDriver
// as a part while it lives. It wires the units to their windows (devices/enrol/forms), so it
// is a library of its own above both.

class TPlugContext;

void InstallEnrolmentUnits(TPlugContext &context);
bool MakeEnrolUnits(TPlugContext &context);
// The units' "Download Templates" window, modal, its operations jobs on the line while
// polling goes on; false while their family is off.
bool OpenEnrolUnits(TPlugContext &context);
void EndEnrolUnits(TPlugContext &context);
