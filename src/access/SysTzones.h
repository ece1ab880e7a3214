#pragma once
// The time-zone records behind "System Time Zones": the list, the day timer details, the
// save of one zone (the local tables edit a row in place and send it; the SQL database adds
// new zones unsent and updates and sends existing ones), the delete with its in-use check,
// and the Sunday timer filling the empty days of a new zone. The built-in zones "Free Acc"
// and "No Acc" are locked.

#include "access/SysTimers.h"

#include <QList>
#include <QString>
#include <array>

class TTimeModel;

struct TZoneRow {
    QString Tag;
    // Timer tags, Sunday to Saturday, then Holiday.
    std::array<QString, 8> Days;
};

class TSysTzones {
public:
    explicit TSysTzones(TTimeModel &model);

    QList<TZoneRow> Rows();
    QStringList TimerTags();
    static bool IsBuiltIn(const QString &tag);
    // A new zone's Sunday timer fills every day still empty.
    static void FillFromSunday(TZoneRow &row);
    // start 1 + " to " + end 1 + " , " + start 2 + " to " + end 2 ("hh:mm"), or "No Detail".
    QString DayDetail(const QString &timerTag);

    TEditResult Save(const TZoneRow &row, bool adding);
    // The in-use check (access levels and readers, on both kinds), the confirmation, the
    // delete and its audit row. True when the zone was deleted.
    bool Delete(const QString &tag);
    // The zone finder preset with tag; the tag chosen, or empty when none was.
    QString Browse(const QString &tag);
    void Report();

private:
    bool exists(const QString &tag);
    TTimeModel &model_;
};
