#pragma once
// The station's command list table (cmdlist) as the command queue window shows it.

#include <QList>
#include <QString>

class StationDb;

struct TCmdListRow {
    QString Device, Command, Data, Status;
};

// The rows in sequence order; empty when none or the table cannot be read (logged).
QList<TCmdListRow> ReadCmdList(StationDb &db);
// Deletes the jobs whose status is "Done" or "Failed".
bool ClearCompletedJobs(StationDb &db);
