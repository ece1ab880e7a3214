#pragma once
// The duration report: the completed stays of card holders in areas (areaT_trans) within
// the ranges of its filter, printed one stay a line with the time spent.

#include "core/StationDb.h"
#include "platform/BandReport.h"

#include <QString>
#include <memory>
#include <optional>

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
// The columns of the stays, as the report names them.
QStringList Columns();
// The stored minutes as "hh:mm" (75 -> "01:15"); a value that is not a whole number prints
// as stored.
QString DurationCell(const QString &stored);
// The look-up values of a range, in order ("tag_name" of rdr_area, staff numbers, departments
// each once).
QStringList AreaChoices(StationDb &db);
QStringList StaffChoices(StationDb &db);
QStringList DepartmentChoices(StationDb &db);
} // namespace durationreport

// The count of the stays the filter finds; nothing when the query failed (logged) or, with
// `work`, once the person cancelled while they were counted (the station's events run
// meanwhile at the long work's pace).
std::optional<qint64> CountDurationRows(StationDb &db, const TDurationFilter &f, TLongWork *work = nullptr);
// The stays of the filter in the report's order, read aside each time the report is laid
// out, so that a preview shows its first page as soon as its rows have come; `count` their
// count where it is known (the pages are then known at once).
std::shared_ptr<TReportData> DurationRows(StationDb &db, const TDurationFilter &f, qint64 count = -1);
// The report over rows already read.
TBandReport DurationListing(std::shared_ptr<TReportData> rows);
