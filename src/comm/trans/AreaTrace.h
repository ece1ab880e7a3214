#pragma once
// People location: each card holder's current area (areaTRC) and the stays in an area
// that lasted longer than [Area Trace] MaxDuration (AreaT_Trans), counted within the two
// time windows [Area Trace] Timer1 and Timer2 when both are set.

#include <QString>

class StationDb;

// date yyyymmdd, time hhmm; department is the holder's user1.
void UpdateExtAreaT(StationDb &db, const QString &device, const QString &date, const QString &time, const QString &card,
                    const QString &code, const QString &name, const QString &staff, const QString &department,
                    const QString &area);
