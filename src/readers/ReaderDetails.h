#pragma once
// What the read-only reader detail windows show: a reader's ten zone slots and 24 timer
// slots, the periods of a timer, the day timers of a time zone, the time zones for the
// search list, the floor zones a reader gets from floor access levels and the floor ranges
// of one floor zone.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class StationDb;

// A stored time as "hh:mm": four digits "hhmm" (the SQL database) or a time of day.
QString DetailTimeText(const QVariant &stored);
// "hh:mm to hh:mm , hh:mm to hh:mm" of a timer; "No Detail" when it is not found.
QString TimerPeriods(StationDb &db, const QString &timerTag);

// Acc_TZ0 .. Acc_TZ9 and Timer0 .. Timer23 of a reader (empty lists when it is not found).
QStringList ReaderZoneSlots(StationDb &db, const QString &reader);
QStringList ReaderTimerSlots(StationDb &db, const QString &reader);

struct TZoneDay {
    QString Timer, Periods;
};
// The day timers of a time zone, Sunday to Saturday then Holiday; false when the zone is
// not found (the days are then empty).
bool TimeZoneDays(StationDb &db, const QString &zone, QList<TZoneDay> &days);

// One time zone of the finder's list.
struct TZoneListRow {
    QString Tag;
    QStringList Timers; // Sunday .. Saturday, Holiday
};
QList<TZoneListRow> AllTimeZones(StationDb &db);
// The row of the first tag at or after text (letter case ignored); the last row when every
// tag is before it, -1 for an empty list.
int NearestZoneRow(const QList<TZoneListRow> &rows, const QString &text);

// The distinct floor zones and their numbers that floor access levels give a reader.
QList<QPair<QString, QString>> ReaderFloorZones(StationDb &db, const QString &reader);
// From1-To1 .. From4-To4 of a floor zone; false when it is not found.
bool FloorZoneRanges(StationDb &db, const QString &zone, QList<QPair<QString, QString>> &ranges);
