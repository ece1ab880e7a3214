#pragma once
// The report windows' installer: the report windows' calls and the transaction export's, with
// the operator's departmental lists of the main window and the scan list's unit numbers;
// removed as the main window goes.

class TPlugContext;

void InstallReportWindows(TPlugContext &context);
