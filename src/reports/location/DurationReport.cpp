/*
 * Turns a duration filter into a count, a row source and a printable report. CountDurationRows and
 * DurationRows both build their conditions through filtered, so the count and the printed rows
 * follow the same ranges. DurationListing knows nothing of the filter: it lays out the columns,
 * attaches the rewrites that turn stored text into printed text, and takes over the rows given to
 * it. The choice functions supply the values for the filter's ranges and share durationChoices.
 */
#include "reports/location/DurationReport.h"

#include "core/LongWork.h"
#include "core/Logger.h"
#include "core/PacedRead.h"
#include "platform/AsideReportRows.h"
#include "platform/AsideRows.h"
#include "platform/QueryFields.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/ListingFrame.h"
#include "reports/location/AreaTraceModel.h"

namespace durationreport {

namespace {
// Adds one inclusive range to a where clause that must already hold a condition, since the text
// starts with " and ". The key keeps the parameter names of the ranges apart: "a" gives :a1 and
// :a2, "s" gives :s1 and :s2. Column and key go into the SQL as they are and must be fixed text
// from the code, while the bounds are bound.
void addRange(QString &where, QVariantMap &params, const char *column, const char *key, const QString &from, const QString &to)
{
    if (from.isEmpty() && to.isEmpty()) return;
    const QString k = QLatin1String(key);
    where += QStringLiteral(" and ") + QLatin1String(column) + QStringLiteral(">=:") + k + QStringLiteral("1 and ") + QLatin1String(column) +
             QStringLiteral("<=:") + k + QStringLiteral("2");
    params.insert(k + QStringLiteral("1"), query_fields::text(from));
    params.insert(k + QStringLiteral("2"), query_fields::text(to));
}

// The column must be one the statement selects. A failure is logged and ends the list with the
// values read so far.
QStringList durationChoices(StationDb &db, const QString &sql, const char *column)
{
    QStringList out;
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(sql);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) out << query_fields::trimmedField(q, QLatin1String(column));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DurFilter> ") + ExceptionText(e));
    }
    return out;
}
} // namespace

namespace {
// The filter's conditions, every value bound.
TBoundStatement filtered(const QString &select, const TDurationFilter &f)
{
    // The date range applies to every report, even with empty bounds, and includes both end days.
    // Text in the form "yyyymmdd" sorts like the dates themselves: "20240131" comes before
    // "20240201".
    QString where = QStringLiteral(" where adate>=:d1 and adate<=:d2");
    QVariantMap params{{QStringLiteral("d1"), query_fields::text(f.DateFrom)}, {QStringLiteral("d2"), query_fields::text(f.DateTo)}};
    addRange(where, params, "area_tag", "a", f.AreaFrom, f.AreaTo);
    addRange(where, params, "staff_number", "s", f.StaffFrom, f.StaffTo);
    addRange(where, params, "user1", "u", f.DeptFrom, f.DeptTo);
    return {select + where, params};
}
} // namespace

TBoundStatement Statement(const TDurationFilter &f)
{
    TBoundStatement s = filtered(QStringLiteral("select * from areaT_trans"), f);
    // The order is added here and not in filtered, because the count shares those conditions and
    // needs no sorting. It keeps the stays of one person together, by date and time.
    s.Sql += QStringLiteral(" order by staff_number,adate,atime");
    return s;
}

QString DurationCell(const QString &stored)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 75 " still gives "01:15". An empty text or "7.5"
    // fails the conversion and is returned unchanged.
    const qint64 minutes = stored.trimmed().toLongLong(&ok);
    return ok ? HoursMinutesText(minutes) : stored;
}

QStringList Columns()
{
    // Apart from letter case, these are the nine fields DurationListing prints, so a change to its
    // columns has to be matched here.
    return {QStringLiteral("adate"),       QStringLiteral("atime"), QStringLiteral("spare1"),       QStringLiteral("staff_number"), QStringLiteral("name"),
            QStringLiteral("card_number"), QStringLiteral("user1"), QStringLiteral("duration_min"), QStringLiteral("area_tag")};
}

QStringList AreaChoices(StationDb &db) { return durationChoices(db, QStringLiteral("select * from rdr_area order by tag_name"), "tag_name"); }
QStringList StaffChoices(StationDb &db)
{
    return durationChoices(db, QStringLiteral("select staff_number from cards order by staff_number"), "staff_number");
}
// Each department once, as the other report filters list them: a site of thousands of
// holders in a few departments would otherwise offer every department once per holder.
QStringList DepartmentChoices(StationDb &db)
{
    return durationChoices(db, QStringLiteral("select distinct user1 from cards order by user1"), "user1");
}

} // namespace durationreport

std::optional<qint64> CountDurationRows(StationDb &db, const TDurationFilter &f, TLongWork *work)
{
    // Counted aside, so that the station goes on while every stay of the table is looked at.
    QString why;
    const std::optional<qint64> n = CountAside(db.Database1.Handle(), durationreport::filtered(QStringLiteral("select * from areaT_trans"), f), work, &why);
    // A cancelled count and a failed one both come back without a value. Only the failure is
    // logged, as cancelling is the person's own choice.
    if (!n && !(work && work->IsCancelled())) DText(999, QStringLiteral("<DurRep> ") + why);
    return n;
}

std::shared_ptr<TReportData> DurationRows(StationDb &db, const TDurationFilter &f, qint64 count)
{
    const TBoundStatement s = durationreport::Statement(f);
    return std::make_shared<TAsideReportRows>(db.Database1.Handle(), s.Sql, s.Params, durationreport::Columns(), count);
}

TBandReport DurationListing(std::shared_ptr<TReportData> rows)
{
    TListingFrame f;
    f.Title = QStringLiteral("Area Trace - Duration Report");
    struct Col {
        const char *caption, *field;
        double left;
    };
    // The start of a stay is printed from Spare1 and its end from ATime. The positions must rise
    // from left to right, because each width is worked out from the next column's left edge.
    const Col cols[] = {{"Area", "area_tag", 0},        {"Date", "ADate", 80},      {"From", "Spare1", 160},
                        {"To", "ATime", 210},           {"Card #", "Card_number", 260}, {"Name", "Name", 330},
                        {"Staff #", "Staff_number", 480}, {"Department", "User1", 560}, {"Duration", "Duration_min", 660}};
    const int n = int(std::size(cols));
    for (int i = 0; i < n; ++i) {
        TListingColumn c;
        // The number is the column's place in the table above, counted from 1. The rewrites below
        // find their columns by it, so inserting or moving a column means renumbering them.
        c.Name = QStringLiteral("DurCol%1").arg(i + 1);
        c.Caption = QLatin1String(cols[i].caption);
        c.Field = QLatin1String(cols[i].field);
        c.Left = cols[i].left;
        // Area gets 80 - 0 - 3 = 77. The last column has no neighbour and runs to the listing's
        // full width, less the same gap of 3.
        c.Width = (i + 1 < n ? cols[i + 1].left : ListingWidth()) - cols[i].left - 3;
        f.Columns << c;
    }
    TBandReport r = MakeListing(f);
    // "0830" and "083015" both print as "08:30", and a text shorter than four characters stays as
    // it is.
    const auto hhmm = [](const TReportRecord &, const QString &t) { return t.size() >= 4 ? t.left(2) + QLatin1Char(':') + t.mid(2, 2) : t; };
    if (TReportElement *e = r.Find(QStringLiteral("DurCol2Field"))) e->Rewrite = [](const TReportRecord &, const QString &t) { return ListingYmdDate(t); };
    if (TReportElement *e = r.Find(QStringLiteral("DurCol3Field"))) e->Rewrite = hhmm;
    if (TReportElement *e = r.Find(QStringLiteral("DurCol4Field"))) e->Rewrite = hhmm;
    if (TReportElement *e = r.Find(QStringLiteral("DurCol9Field")))
        e->Rewrite = [](const TReportRecord &, const QString &t) { return durationreport::DurationCell(t); };
    r.Data = std::move(rows);
    return r;
}
