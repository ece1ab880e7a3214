/*
 * Runs one bound statement in three ways: counted and cut into pages that Row looks up by index,
 * streamed from start to end on the station's connection, and read aside while a listing is laid
 * out. The reads that give rows take their order from withTieBreak, so a row keeps its place from
 * one read to the next. Row needs a successful Open first; ForEach and the listings run the
 * statement themselves and leave the pages alone. For printing, ListingCells turns a raw row of
 * either column layout into nine texts, which the columns of listingFrame pick by field name. The
 * traffic report is separate: it reads a small table whole and adds a total to each row.
 */
#include "reports/access/AccessRows.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/AsideRows.h"
#include "reports/listings/ListingFrame.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <optional>

namespace accessrows {

// Adds `tieBreak` as the last sort key: after "... ORDER BY date" it becomes ", key", and without
// a sort it becomes " ORDER BY key". The search is case-sensitive and the addition goes at the
// very end, so a sorted statement must write ORDER BY in capitals and end with that clause.
QString withTieBreak(const QString &sql, const QString &tieBreak)
{
    if (tieBreak.isEmpty()) return sql;
    return sql + (sql.contains(QLatin1String("ORDER BY")) ? QStringLiteral(", ") : QStringLiteral(" ORDER BY ")) + tieBreak;
}

} // namespace accessrows

// Nothing is read here. The database is held by reference and must outlive this object; the
// statement and its tie-break stay the same for its whole life.
TAccessRows::TAccessRows(StationDb &db, TBoundStatement statement, QString tieBreak)
    : db_(db), statement_(std::move(statement)), tieBreak_(std::move(tieBreak))
{
}

bool TAccessRows::Open(QString *error)
{
    // The state is cleared before anything can fail, so a failed reopening leaves no rows of the
    // earlier one for Row to answer.
    open_ = false;
    pages_.clear();
    count_ = 0;
    try {
        TQuery q(db_.Database1.DatabaseName);
        // Counting needs no order: the sort clause is left out so the server does not sort twice.
        q.SetSQL(QStringLiteral("select count(*) as n from (") + UnorderedSql(statement_.Sql) + QStringLiteral(") counted"));
        q.SetParams(statement_.Params);
        q.Open();
        count_ = q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
        open_ = true;
        // An empty report counts as open with no page read. readPage logs its own exception and
        // answers only false, hence the general text given here.
        if (count_ > 0 && !readPage(0)) {
            open_ = false;
            if (error) *error = QStringLiteral("The report rows could not be read.");
        }
        return open_;
    } catch (const std::exception &e) {
        if (error) *error = ExceptionText(e);
        DText(999, QStringLiteral("<ViewTR.Open>") + ExceptionText(e));
        return false;
    }
}

// Reads one page into pages_: page 2 asks for "limit 500 offset 1000", the rows 1000 to 1499. The
// numbers are put into the tail before it is joined on, so a percent sign in the statement is not
// taken for a placeholder.
bool TAccessRows::readPage(int page)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(accessrows::withTieBreak(statement_.Sql, tieBreak_) + QStringLiteral(" limit %1 offset %2").arg(PageRows).arg(qint64(page) * PageRows));
        q.SetParams(statement_.Params);
        q.Open();
        // The names are taken once, from the first page read, and serve the rows of every page,
        // since the statement does not change.
        if (names_.isEmpty())
            for (const QString &n : q.FieldNames()) names_ << n.toLower();
        QList<QStringList> rows;
        rows.reserve(q.RecordCount());
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            values.reserve(q.FieldCount());
            for (int i = 0; i < q.FieldCount(); ++i) values << q.Fields(i).AsString();
            rows << values;
        }
        // A page stays in memory until the next Open. One that failed is not stored, so the next
        // Row that falls in it tries the read again.
        pages_.insert(page, rows);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ViewTR.Page>") + ExceptionText(e));
        return false;
    }
}

// Index 1234 falls in page 2 at position 234. An index out of range, a report not open or a page
// that cannot be read gives an empty row rather than an error.
TAccessViewRow TAccessRows::Row(int index)
{
    if (!open_ || index < 0 || index >= count_) return {};
    const int page = index / PageRows;
    if (!pages_.contains(page) && !readPage(page)) return {};
    const QList<QStringList> &rows = pages_[page];
    const int at = index % PageRows;
    // A page can hold fewer rows than the count promised, when rows went from the table after Open
    // counted them.
    if (at >= rows.size()) return {};
    return {names_, rows.at(at)};
}

namespace accessrows {

// The report's rows in its order, streamed (forward only) rather than held; the lower-case
// column names into `names`. Throws when the statement fails.
std::unique_ptr<QSqlQuery> openStream(const TAccessRows &rows, QStringList &names)
{
    auto q = std::make_unique<QSqlQuery>(rows.Database().Database1.Handle());
    q->setForwardOnly(true);
    if (!q->prepare(withTieBreak(rows.Statement().Sql, rows.TieBreak()))) throw EDatabaseError(q->lastError().text());
    // The parameter names are kept without their colon, which the placeholders in the statement
    // carry.
    for (auto it = rows.Statement().Params.cbegin(); it != rows.Statement().Params.cend(); ++it) q->bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!q->exec()) throw EDatabaseError(q->lastError().text());
    names.clear();
    const QSqlRecord rec = q->record();
    for (int i = 0; i < rec.count(); ++i) names << rec.fieldName(i).toLower();
    return q;
}

} // namespace accessrows

// Needs no Open and keeps no rows. A stop asked for by `each` still answers true; an exception it
// throws is caught here, logged and answered with false.
bool TAccessRows::ForEach(const std::function<bool(const TAccessViewRow &)> &each) const
{
    try {
        TAccessViewRow row;
        const std::unique_ptr<QSqlQuery> q = accessrows::openStream(*this, row.Names);
        // openStream has just filled row.Names, so the values can be sized once. The same row
        // object is handed over each time and then overwritten: whoever keeps a row must copy it,
        // as All does.
        row.Values.resize(row.Names.size());
        while (q->next()) {
            for (int i = 0; i < row.Names.size(); ++i) row.Values[i] = q->value(i).toString();
            if (!each(row)) break;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ViewTR.Rows>") + ExceptionText(e));
        return false;
    }
}

QList<TAccessViewRow> TAccessRows::All()
{
    QList<TAccessViewRow> out;
    out.reserve(count_);
    ForEach([&out](const TAccessViewRow &r) {
        out << r;
        return true;
    });
    return out;
}

namespace accessrows {

// These names tie three places together: the values made by ListingCells must come in this order,
// and the fields named in listingFrame must be found here.
const QStringList ListingColumns{"device", "date", "time", "card", "name", "staff", "user1", "user2", "trans"};

// The printed values of report rows, in the order of ListingColumns. The columns they are
// read from are found once by name for rows of the same columns.
class ListingCells {
public:
    ListingCells(const QStringList &names, bool server) : server_(server)
    {
        // A cell's position in a report row is looked up once here, so that Values reads by index
        // and not by name.
        const QStringList fields = Fields(server);
        for (int c = 0; c < Cells; ++c) columns_[size_t(c)] = AccessViewColumn(names, fields[c]);
    }
    // The columns the cells are made of, in their order.
    static QStringList Fields(bool server)
    {
        // The two layouts name their columns differently but stand in the same order, that of
        // ListingColumns; a change to one list needs the same change in the other and in Values.
        return server ? QStringList{"device_name", "date", "time", "card_no", "name", "staff_no", "user1", "user2", "trans_code"}
                      : QStringList{"device name", "date", "time", "card no", "name", "staff no", "user1", "user2", "trans text"};
    }
    QStringList Values(const QStringList &row)
    {
        // An index outside the row gives an empty text, so a short row prints blanks.
        const auto at = [&](int cell) { return row.value(columns_[size_t(cell)]); };
        QString time;
        QString trans;
        // The server's time has no separators, so "093015" is printed as "09:30"; the local
        // "09:30:15" is only cut to its first five characters. The server also gives a code, whose
        // first character is turned into text, while the local table holds the text already. The
        // code is tested for empty first, as at(0) must not be called on an empty string.
        if (server_) {
            const QString t = at(2).trimmed();
            time = t.left(2) + QLatin1Char(':') + t.mid(2, 2);
            const QString code = at(8).trimmed();
            trans = code.isEmpty() ? QString() : GetTranStr(code.at(0));
        } else {
            time = at(2).left(5);
            trans = at(8);
        }
        return QStringList{at(0), AccessViewDateText(at(1)), time, at(3), at(4), at(5), at(6), at(7), trans};
    }

private:
    static constexpr int Cells = 9;
    bool server_;
    std::array<int, Cells> columns_{};
};

// The printed values of report rows held in memory.
QList<QStringList> listingValues(const QList<TAccessViewRow> &rows, bool server)
{
    QList<QStringList> out;
    out.reserve(rows.size());
    std::optional<ListingCells> cells;
    QStringList names;
    for (const TAccessViewRow &row : rows) {
        // Rows of one query share their names, so the columns are normally looked up once; a row
        // with other names makes the cells afresh.
        if (!cells || row.Names != names) {
            names = row.Names;
            cells.emplace(names, server);
        }
        out << cells->Values(row.Values);
    }
    return out;
}

// The report's rows for the listing, read by one query each time the listing is laid out.
// The query runs on a thread and connection of its own: a sort of the whole report may stand
// before its first row, and the station goes on meanwhile.
class StreamedRows : public TReportData {
public:
    StreamedRows(const TAccessRows &rows, bool server) : rows_(rows), server_(server) {}
    QStringList Columns() const override { return ListingColumns; }
    void Rewind() override
    {
        // The old reader goes before the new one is made, rather than both standing at once. The
        // cells go too, as started() makes them from the new reader's columns.
        cells_.reset();
        reader_.reset();
        // Only the columns printed are read; the others stay empty.
        // The first read is the preview's first page: its rows come first. A later one (a
        // print, a page further back) reads every row on, the whole read's way.
        reader_ = std::make_unique<TAsideRows>(rows_.Database().Database1.Handle(), withTieBreak(rows_.Statement().Sql, rows_.TieBreak()),
                                               rows_.Statement().Params, ListingCells::Fields(server_), !readBefore_);
        readBefore_ = true;
    }
    bool Next(QStringList &values) override
    {
        // started() comes first because it guards against a missing reader. Once the rows have
        // ended the reader is gone, so further calls answer false until Rewind.
        if (!started() || !reader_->Next(row_)) return ended();
        values = cells_->Values(row_);
        return true;
    }
    // Without a successful Open the count means nothing; -1 keeps that apart from the 0 of an
    // empty report.
    qint64 Count() const override { return rows_.Active() ? rows_.Count() : -1; }
    // Steps over a row without making its printed values.
    bool Skip() override { return started() && reader_->Next(row_) ? true : ended(); }
    qint64 SkipAhead(qint64 n) override
    {
        if (!reader_) return 0;
        reader_->Skip(n);
        // This is the number asked for, not a count of rows found; the end of the rows is left for
        // Next or Skip to meet.
        return n;
    }
    // With no reader there is nothing to wait for: Next answers false at once.
    bool Ready(qint64 n) const override { return !reader_ || reader_->Ready(n); }
    void Await(int ms) override
    {
        if (reader_) reader_->Await(ms);
    }

private:
    // The cells are made once the statement's columns are known.
    bool started()
    {
        if (!reader_) return false;
        if (!cells_) {
            const QStringList names = reader_->Columns();
            // No columns means there is nothing to make cells from; Next and Skip then go to
            // ended(), which logs the reader's error, if it has one.
            if (names.isEmpty()) return false;
            cells_.emplace(names, server_);
        }
        return true;
    }
    // The end of the rows, or of a failed read: a failed read lays out nothing (the preview
    // is drawn inside Qt's own call), and is logged.
    bool ended()
    {
        // The error text belongs to the reader, so it is logged before the reader is dropped.
        if (reader_ && !reader_->Error().isEmpty()) DText(999, QStringLiteral("<ViewTR.Preview>") + reader_->Error());
        reader_.reset();
        return false;
    }
    // Held by reference: the TAccessRows given to AccessTransactionListing must live as long as
    // the report that reads from it.
    const TAccessRows &rows_;
    bool server_;
    std::unique_ptr<TAsideRows> reader_;
    bool readBefore_ = false;
    std::optional<ListingCells> cells_;
    QStringList row_;
};

} // namespace accessrows

namespace accessrows {

// The listing's page frame and columns, without its rows.
TBandReport listingFrame(const TAccessListingOptions &o)
{
    TListingFrame frame;
    frame.Title = InIntern(66, QStringLiteral("Transaction Listing"));
    frame.Remark = o.Remark;
    frame.Family = TListingFamily::Configuration;
    // Ten-digit cards widen the card column by 25 and the name column gives up the same: 254 + 108
    // and 229 + 133 both end at 362, so the columns from Staff on stay where they are.
    const bool ten = TenDigitCard;
    frame.Columns = {
        {QStringLiteral("Device"), InIntern(67, QStringLiteral("Device")), QStringLiteral("device"), 0, 80},
        {QStringLiteral("TDate"), InIntern(68, QStringLiteral("Date")), QStringLiteral("date"), 82, 64},
        {QStringLiteral("TTime"), InIntern(69, QStringLiteral("Time")), QStringLiteral("time"), 147, 36},
        {QStringLiteral("Card"), InIntern(70, QStringLiteral("Card #")), QStringLiteral("card"), 184, ten ? 69.0 : 44.0},
        {QStringLiteral("TName"), InIntern(75, QStringLiteral("Name")), QStringLiteral("name"), ten ? 254.0 : 229.0, ten ? 108.0 : 133.0},
        {QStringLiteral("Staff"), InIntern(71, QStringLiteral("Staff #")), QStringLiteral("staff"), 363, 68},
        {QStringLiteral("Dept"), InIntern(72, QStringLiteral("Department")), QStringLiteral("user1"), 432, 93},
        {QStringLiteral("Pos"), IniCfg.AccessReport.AccessLevelField ? QStringLiteral("Accessibility") : InIntern(73, QStringLiteral("Position")),
         QStringLiteral("user2"), 526, 89},
        {QStringLiteral("Trans"), InIntern(74, QStringLiteral("Transaction")), QStringLiteral("trans"), 616, 100},
    };
    TBandReport r = MakeListing(frame);
    // The restricted header needs both flags; a local report never asks for it, even with
    // Restricted set.
    ApplyRestrictedHeader(r, o.Server && o.Restricted, TListingFamily::Configuration);
    if (TReportBand *head = r.FindBand(QStringLiteral("PageHeader")))
        // Centred under the title, clear of "Printed:" at the right.
        head->Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("CompNameLabel"), QRectF(214, 58, 280, 24), o.CompanyName,
                                            ReportFont(QStringLiteral("Times New Roman"), 14, true), Qt::AlignCenter);
    return r;
}

} // namespace accessrows

TBandReport AccessTransactionListing(const QList<TAccessViewRow> &rows, const TAccessListingOptions &o)
{
    TBandReport r = accessrows::listingFrame(o);
    // The printed values are made here and now, so the report no longer depends on `rows`
    // afterwards.
    r.Data = std::make_shared<TReportRows>(accessrows::ListingColumns, accessrows::listingValues(rows, o.Server));
    return r;
}

TBandReport AccessTransactionListing(const TAccessRows &rows, const TAccessListingOptions &o)
{
    TBandReport r = accessrows::listingFrame(o);
    r.Data = std::make_shared<accessrows::StreamedRows>(rows, o.Server);
    return r;
}

TBandReport TrafficFlowListing(const QList<QStringList> &traffic, const QString &remark)
{
    TListingFrame frame;
    frame.Title = QStringLiteral("Controller Traffic Flow Report");
    frame.Remark = remark;
    const Qt::Alignment centre = Qt::AlignCenter;
    frame.Columns = {
        {QStringLiteral("F1"), QStringLiteral("Controller"), QStringLiteral("tag_name"), 16, 160},
        {QStringLiteral("F2"), QStringLiteral("Valid Entry"), QStringLiteral("count1"), 185, 90, centre},
        {QStringLiteral("F3"), QStringLiteral("Valid Exit"), QStringLiteral("count2"), 321, 90, centre},
        {QStringLiteral("F4"), QStringLiteral("Pulse.Open"), QStringLiteral("count3"), 433, 90, centre},
        {QStringLiteral("F5"), QStringLiteral("Total"), QStringLiteral("total"), 577, 90, centre},
    };
    TBandReport r = MakeListing(frame);
    QList<QStringList> data;
    for (const QStringList &t : traffic) {
        int total = 0;
        // Positions 1 to 3 are the counts. An empty or missing one adds nothing: "12", "7" and ""
        // total 19. Text that is not a number counts as 0.
        for (int i = 1; i <= 3; ++i)
            if (!t.value(i).trimmed().isEmpty()) total += t.value(i).trimmed().toInt();
        data << QStringList{t.value(0), t.value(1), t.value(2), t.value(3), QString::number(total)};
    }
    r.Data = std::make_shared<TReportRows>(QStringList{"tag_name", "count1", "count2", "count3", "total"}, data);
    return r;
}

QList<QStringList> ReadTraffic(StationDb &db)
{
    QList<QStringList> out;
    TQuery q(db.Database1.DatabaseName);
    // A failed query gives the same empty list as an empty table. The order of the four values
    // matters, as TrafficFlowListing reads them by position.
    if (!db.RunSQL(q, QStringLiteral("select * from Traffic order by Tag_name"), true)) return out;
    for (q.First(); !q.Eof(); q.Next())
        out << QStringList{q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed(), q.FieldByName(QStringLiteral("count1")).AsString().trimmed(),
                           q.FieldByName(QStringLiteral("count2")).AsString().trimmed(), q.FieldByName(QStringLiteral("count3")).AsString().trimmed()};
    return out;
}
