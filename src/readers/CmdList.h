#pragma once
// The station's command list table (cmdlist) as the command queue window shows it.

#include <QList>
#include <QString>

class StationDb;

struct TCmdListRow {
    QString Device, Command, Data, Status;
    QString Number; // the job's request number
    // A job a client station queued on its server that the server still holds unrun, as far
    // as the station knows: one its operator may withdraw.
    bool Withdrawable() const
    {
        return Status == QLatin1String("Queued") || Status == QLatin1String("Waiting");
    }
};

// The rows in sequence order; empty when none or the table cannot be read (logged).
QList<TCmdListRow> ReadCmdList(StationDb &db);
// Deletes the jobs whose status is "Done", "Failed" or "Withdrawn".
bool ClearCompletedJobs(StationDb &db);
