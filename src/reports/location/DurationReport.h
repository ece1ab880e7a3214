#pragma once
// The duration report: the completed stays of card holders in areas (areaT_trans) within
// the ranges of its filter, printed one stay a line with the time spent.

#include "core/StationDb.h"
#include "platform/BandReport.h"

#include <QString>
#include <memory>

struct TLongWork;

// The filter's result: dates as "yyyymmdd", the other bounds as picked (or empty).
struct TDurationFilter {
    QString DateFrom, DateTo, AreaFrom, AreaTo, StaffFrom, StaffTo, DeptFrom, DeptTo;
    bool Accepted = false;
};

namespace durationreport {
// The statement of the stays in the ranges, every value bound. A range whose two bounds
// are both empty is left out, so it selects every value rather than only empty ones.
TBoundStatement Statement(const TDurationFilter &f);
// The stored minutes as "hh:mm" (75 -> "01:15"); a value that is not a whole number prints
// as stored.
QString DurationCell(const QString &stored);
// The look-up values of a range, in order ("tag_name" of rdr_area, staff numbers, departments
// each once).
QStringList AreaChoices(StationDb &db);
QStringList StaffChoices(StationDb &db);
QStringList DepartmentChoices(StationDb &db);
} // namespace durationreport

// The stays of the filter; null when the query failed (logged). With `work` they are read
// at the long work's pace, and null once the person cancelled there.
std::shared_ptr<TReportRows> DurationRows(StationDb &db, const TDurationFilter &f, TLongWork *work = nullptr);
// The report over rows already read.
TBandReport DurationListing(std::shared_ptr<TReportData> rows);
