/*
 * Holds the state behind the area trace view: head counts for each area, the people of one area
 * and the selection a search leaves behind. Refresh is the centre: it recounts the areas, keeps
 * SelectedRow within them, takes CurrentArea from that row and has readPeople load the people.
 * SelectRow, Tick and Remove lead back to it, while Search works the other way, from a person to
 * their area and row. readAreaRows and readPeople let a database exception pass to the try block
 * of their caller. Listing prints from a query of its own and does not use the lists held here.
 */
#include "reports/location/AreaTraceModel.h"

#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/DbTransaction.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/QueryFields.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/PointListings.h"

namespace areatracemodel {
using query_fields::trimmedField;

// Only these fixed names can come out, so callers may put the result straight into an "order by".
// A value outside the enum sorts by name.
const char *searchColumn(TAreaSearchBy by)
{
    switch (by) {
    case TAreaSearchBy::Card: return "card_number";
    case TAreaSearchBy::Staff: return "staff_number";
    case TAreaSearchBy::Name: break;
    }
    return "name";
}

// Must pair each choice with the same field as searchColumn, because SearchValues sorts by the one
// and lists the other.
QString personValue(const TAreaPerson &p, TAreaSearchBy by)
{
    switch (by) {
    case TAreaSearchBy::Card: return p.Card;
    case TAreaSearchBy::Staff: return p.Staff;
    case TAreaSearchBy::Name: break;
    }
    return p.Name;
}

// Names and staff numbers are compared in upper case, card numbers exactly as stored.
bool sameValue(TAreaSearchBy by, const QString &stored, const QString &wanted)
{
    if (by == TAreaSearchBy::Card) return stored == wanted;
    return stored.toUpper() == wanted.toUpper();
}
} // namespace areatracemodel

QString HoursMinutesText(qint64 minutes)
{
    // The precision pads to two digits but does not cut longer numbers. 135 minutes give 135 / 60
    // = 2 and 135 % 60 = 15, so "02:15".
    return QString::asprintf("%2.2lld:%2.2lld", static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
}

TAreaTraceModel::TAreaTraceModel(StationDb &db) : db_(db) {}

QList<TAreaPerson> TAreaTraceModel::readAreaRows(const QString &where, const QVariantMap &params, const QString &order)
{
    using areatracemodel::trimmedField;
    QList<TAreaPerson> out;
    TQuery q(db_.Database1.DatabaseName);
    // The parts are joined as they come, so a caller's where and order text must begin with a
    // blank. Values belong in params, not in the text.
    q.SetSQL(QStringLiteral("select * from areaTRC") + where + order);
    q.SetParams(params);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        TAreaPerson p;
        p.Reader = trimmedField(q, QStringLiteral("reader_tag"));
        p.Date = trimmedField(q, QStringLiteral("a_date"));
        p.Time = trimmedField(q, QStringLiteral("a_time"));
        p.Card = trimmedField(q, QStringLiteral("card_number"));
        p.Code = trimmedField(q, QStringLiteral("trancode"));
        p.Name = trimmedField(q, QStringLiteral("name"));
        p.Staff = trimmedField(q, QStringLiteral("staff_number"));
        p.Department = trimmedField(q, QStringLiteral("department"));
        p.Area = trimmedField(q, QStringLiteral("area_tag"));
        out << p;
    }
    return out;
}

bool TAreaTraceModel::readPeople(const QString &area)
{
    People = readAreaRows(QStringLiteral(" where area_tag=:a"), {{QStringLiteral("a"), query_fields::text(area)}},
                          QStringLiteral(" order by a_date,a_time"));
    // The old index pointed into the list just replaced, so it is dropped before a new one is
    // looked for.
    PersonRow = -1;
    // Back in the area of the last search, the searched person is selected again.
    if (!searchArea_.isEmpty() && area == searchArea_)
        for (int i = 0; i < People.size(); ++i)
            if (areatracemodel::sameValue(TAreaSearchBy::Name, areatracemodel::personValue(People[i], searchBy_), searchValue_)) {
                PersonRow = i;
                break;
            }
    return true;
}

bool TAreaTraceModel::Refresh()
{
    // Stamped before the queries run, so a refresh that fails also waits the full interval before
    // Tick tries again.
    lastRefresh_ = Now();
    try {
        // The new counts are gathered in locals and handed to Areas and Total only when every
        // query has succeeded. An exception on the way leaves both members as they were.
        QList<TAreaHeadCount> areas;
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from rdr_area order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) areas << TAreaHeadCount{query_fields::trimmedField(q, QStringLiteral("tag_name")), 0};
        int total = 0;
        // The same query object runs once for each area with a new value for :a. People whose
        // area_tag is not in rdr_area are therefore not part of the total.
        TQuery count(db_.Database1.DatabaseName);
        count.SetSQL(QStringLiteral("select count(*) from areaTRC where area_tag=:a"));
        for (TAreaHeadCount &a : areas) {
            count.SetParam(QStringLiteral("a"), query_fields::text(a.Tag));
            count.Open();
            a.Count = count.IsEmpty() ? 0 : count.Fields(0).AsInteger();
            total += a.Count;
        }
        Areas = areas;
        Total = total;
        // Without areas the people grid keeps what it showed.
        if (Areas.isEmpty()) return true;
        // The list may have shrunk since the row was chosen: row 5 of what are now 3 areas becomes
        // row 3, index 2. The empty list has already returned, so the upper bound is at least 1
        // and the index is valid.
        SelectedRow = qBound(1, SelectedRow, int(Areas.size()));
        CurrentArea = Areas[SelectedRow - 1].Tag;
        return readPeople(CurrentArea);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RefreshATList> ") + ExceptionText(e));
        return false;
    }
}

bool TAreaTraceModel::SelectRow(int row)
{
    // Row 0 is the heading. A row past the end is let through here and brought back to the last
    // area by Refresh.
    if (row < 1) return false;
    SelectedRow = row;
    return Refresh();
}

bool TAreaTraceModel::Tick()
{
    if (!AutoRefresh) return false;
    // With the last refresh at 10:00:00, a tick at 10:00:07 does nothing and one at 10:00:10
    // refreshes. If the clock has been set back to 09:59:00 the last condition fails, so the view
    // refreshes at once instead of waiting for the clock to catch up. Before the first refresh the
    // stamp is invalid, which also refreshes.
    if (lastRefresh_.isValid() && lastRefresh_.secsTo(Now()) < RefreshSeconds && Now() >= lastRefresh_) return false;
    return Refresh();
}

QString TAreaTraceModel::Caption() const
{
    return InIntern(16, QStringLiteral("Area Trace")) + QStringLiteral(": ") + InIntern(631, QStringLiteral("Viewing")) + QStringLiteral(" [") +
           CurrentArea + QLatin1Char(']');
}

QString TAreaTraceModel::Duration(const TAreaPerson &p, const QDateTime &now)
{
    // Only the first four characters of the time are used, so seconds stored after "hhmm" play no
    // part.
    const QDateTime entry = YmdHmToDateTime(p.Date, p.Time.left(4));
    if (!entry.isValid()) return {};
    // An arrival at 08:15 seen at 10:30:50 is measured to 10:30, which is 8100 seconds or 135
    // minutes and shows as "02:15".
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    return HoursMinutesText(entry.secsTo(minute) / 60);
}

bool TAreaTraceModel::Search(TAreaSearchBy by, const QString &value)
{
    using namespace areatracemodel;
    try {
        // Reads the people of all areas and compares them here, so that sameValue decides about
        // letter case. The first match in the order of the searched column wins.
        const QList<TAreaPerson> all =
            readAreaRows(QString(), {}, QStringLiteral(" order by ") + QLatin1String(searchColumn(by)));
        for (const TAreaPerson &p : all) {
            if (!sameValue(by, personValue(p, by), value)) continue;
            // Remembered only on a match, so a search without a result keeps the earlier one.
            // readPeople uses these three to select the person again after each later refresh of
            // that area.
            searchBy_ = by;
            searchValue_ = value;
            searchArea_ = p.Area;
            CurrentArea = p.Area;
            // Refresh takes CurrentArea from SelectedRow, so the row has to move along, or the
            // next tick would return to the area viewed before. Rows count from 1, hence i + 1.
            for (int i = 0; i < Areas.size(); ++i)
                if (Areas[i].Tag == p.Area) SelectedRow = i + 1;
            readPeople(CurrentArea);
            return true;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ATSearch> ") + ExceptionText(e));
    }
    return false;
}

QStringList TAreaTraceModel::SearchValues(TAreaSearchBy by)
{
    // Gives one entry for each row of areaTRC, repeats included, and an empty list when the read
    // fails.
    QStringList out;
    try {
        for (const TAreaPerson &p : readAreaRows(QString(), {}, QStringLiteral(" order by ") + QLatin1String(areatracemodel::searchColumn(by))))
            out << areatracemodel::personValue(p, by);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ATSearch> ") + ExceptionText(e));
    }
    return out;
}

bool TAreaTraceModel::Remove(const TAreaPerson &p)
{
    // Declared outside the try block because the outcome is judged after the transaction's scope
    // has ended.
    int removed = 0;
    try {
        TDbTransaction tx(db_);
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("delete from areaTRC where staff_number=:s"));
        q.SetParam(QStringLiteral("s"), query_fields::text(p.Staff));
        q.ExecSQL();
        removed = q.RowsAffected();
        if (!tx.TryCommit(QStringLiteral("<ATRemove>"))) return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ATRemove> ") + ExceptionText(e));
        return false;
    }
    // The row was already gone, so the list shown is out of date: it is read again and no audit
    // row is written.
    if (removed <= 0) {
        Refresh();
        return false;
    }
    // Written after the commit, so a removal that failed leaves no audit row. It also has to come
    // before Refresh: p may refer to an element of People, which Refresh replaces.
    WriteToAuditTrail(db_, QStringLiteral("AreaTrace"), QStringLiteral("Remove ") + p.Staff + QLatin1Char(' ') + p.Name);
    Refresh();
    return true;
}

TBandReport TAreaTraceModel::Listing(bool all, const QDateTime &now)
{
    const TBoundStatement s = all ? TBoundStatement{QStringLiteral("select * from areatrc order by area_tag,name"), {}}
                                  : TBoundStatement{QStringLiteral("select * from areaTRC where area_tag=:a order by a_date,a_time"),
                                                    {{QStringLiteral("a"), query_fields::text(CurrentArea)}}};
    TOutputListingOptions o;
    // Area mode makes the last column print the time since arrival, followed by the field's value
    // in brackets. F7 below is bound to area_tag, so the area appears there.
    o.ListMode = QStringLiteral("A");
    o.Now = now;
    TBandReport r = OutputListing(ListingRows(db_, s), o);
    struct Column {
        const char *name, *caption, *field;
        double left;
    };
    const Column columns[] = {{"F1", "Date", "a_date", 10},          {"F2", "Time", "a_time", 100},
                              {"F3", "Card Number", "card_number", 180}, {"F4", "Name", "name", 280},
                              {"F5", "Staff Number", "staff_number", 430}, {"F6", "Department", "department", 540},
                              {"F7", "Duration", "area_tag", 630}};
    const int count = int(std::size(columns));
    for (int i = 0; i < count; ++i) {
        const Column &c = columns[i];
        const QString name = QLatin1String(c.name);
        // Each column runs to the next; the last to the end of the rules above and below the captions.
        const TReportElement *rule = r.Find(QStringLiteral("QRShape1"));
        // F1 gets 100 - 3 - 10 = 87, leaving a gap of 3 before F2. F7 runs to the right end of the
        // rule, or is 140 wide if the report has no QRShape1.
        const double width = (i + 1 < count ? columns[i + 1].left - 3 : (rule ? rule->Rect.right() : c.left + 140)) - c.left;
        // A caption and its field element share the name, with "Field" added for the latter. Both
        // are moved so that they stay aligned, and one the report lacks is skipped.
        for (TReportElement *e : {r.Find(name), r.Find(name + QStringLiteral("Field"))}) {
            if (!e) continue;
            e->Rect = QRectF(c.left, e->Rect.top(), width, e->Rect.height());
        }
        if (TReportElement *head = r.Find(name)) head->Text = QLatin1String(c.caption);
        if (TReportElement *field = r.Find(name + QStringLiteral("Field"))) field->Field = QLatin1String(c.field);
    }
    // The printed title names the document and its preview too.
    r.Title = QStringLiteral("Area Trace: ") + (all ? QStringLiteral("ALL") : CurrentArea);
    if (TReportElement *title = r.Find(QStringLiteral("RepTitle"))) title->Text = r.Title;
    return r;
}
