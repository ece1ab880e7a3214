#pragma once
// Shift rows of the attendance program's shift groups and the re-process requests the
// station queues for it after an in or out transaction or a changed leave row.

#include <QDate>
#include <QString>
#include <optional>

class StationDb;
class TAttendanceMapBuffer;

// The number of days of the month of a yyyymmdd text (Gregorian calendar); 0 for a text
// that is not such a date.
int DaysInMonthText(const QString &date);

// The re-process request for one employee and day, as the attendance program reads it.
QString AttendanceMapRecord(const QString &staff, const QString &date);

// The weekday's key of the Vandrel schedule file for a group ("Tue" for "G0", "Tue2" for
// "G2").
QString VandrelScheduleKey(const QDate &day, const QString &group);

// Makes sure the employee's shift group has a shift row for the day (Vandrel, ZarvTime and
// Sulcrin links), then queues the re-process request when an attendance link is on. False
// when the employee is unknown there, the request could not be queued, or a step threw.
// date is yyyymmdd.
bool ReprocessThis(StationDb &db, TAttendanceMapBuffer &queue, const QString &staff, const QString &date);

// Fills the missing days of the month of today for the default shift groups G0 to G4
// from the weekly schedule; rows already there are kept.
void UpdateDefShiftGroup(StationDb &db, const QDate &today);
