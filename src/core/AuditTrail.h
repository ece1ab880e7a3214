#pragma once
// The audit trail: one row per operator action that changes data or reaches controllers,
// and for a few system events. WriteToAuditTrail is the single writer of the station.
//
// Rows live in table Audit_Trail on the SQL server; with local tables in one table per
// month, "AUD" + yymm, made by the first row of the month.

#include <QDate>
#include <QString>

class StationDb;

// The operator name every row carries: the logged-in operator's label text cut to 12
// characters, set at login; empty before the first login of the run.
inline QString AuditUserName;

// Widths of the stored texts: the action and the target are cut to these.
constexpr int AuditActionWidth = 20;
constexpr int AuditTargetWidth = 50;
constexpr int AuditUserWidth = 12;

// Appends one row (date "yyyymmdd" and time "hhmmss" of one clock reading, the action and
// target cut to their widths, AuditUserName). Never raises; failures are logged.
void WriteToAuditTrail(StationDb &db, const QString &action, const QString &target);
// Writes a row whose target is prefix followed by the tags of the selected readers; the
// whole list goes to the log as well when the row can hold only its start.
void AddSelecttoAuditTrail(StationDb &db, const QString &action, const QString &prefix);
// Makes the local month table name (for example "AUD2403"). False (logged) on failure.
bool CreateAuditTable(StationDb &db, const QString &name);
// The month table of a date on local tables: "AUD" + yymm.
QString AuditTableName(const QDate &date);
