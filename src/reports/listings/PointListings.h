#pragma once
// The listings their windows open directly: the sensor (input point) listing, the output
// point listing with its area mode (card holders present in areas), the modem setup
// listing, and the floor plan tags the map's floor plan list offers.

#include "core/StationDb.h"
#include "platform/BandReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

// Letter portrait in design pixels.
inline constexpr double ReportLetterWidth = 8.5 * ReportDesignDpi;
inline constexpr double ReportLetterHeight = 11 * ReportDesignDpi;

// The sensor listing of the input points in tag order.
TBandReport SensorListing(StationDb &db);

// "A" as list mode selects the area mode.
struct TOutputListingOptions {
    QString ListMode;
    QDateTime Now;   // the present moment for the area mode; null: the clock's
};
// The output listing of the rows (the output table's, or an area query's).
TBandReport OutputListing(std::shared_ptr<TReportData> rows, const TOutputListingOptions &o = {});
// The output listing of the output table in tag order.
TBandReport OutputListing(StationDb &db);
// Area mode, the last column: the time since arrival (a_date "yyyymmdd", a_time "hhmm")
// to now, both cut to the minute, as "hh:mm" (more hour digits past 99 hours), then
// " (" + value + ")". An arrival that cannot be read prints the value as stored.
QString AreaStayText(const QString &aDate, const QString &aTime, const QString &value, const QDateTime &now);

// The modem setup listing of the modem table in tag order.
TBandReport ModemListing(StationDb &db);

// The floor plan tags in tag order (without surrounding blanks); empty on failure (logged).
QStringList FloorPlanTags(StationDb &db);
