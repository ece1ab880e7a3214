#include "reports/access/AccessRows.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "reports/listings/ListingFrame.h"

namespace accessrows {

QString withTieBreak(const QString &sql, const QString &tieBreak)
{
    if (tieBreak.isEmpty()) return sql;
    return sql + (sql.contains(QLatin1String("ORDER BY")) ? QStringLiteral(", ") : QStringLiteral(" ORDER BY ")) + tieBreak;
}

} // namespace accessrows

TAccessRows::TAccessRows(StationDb &db, TBoundStatement statement, QString tieBreak)
    : db_(db), statement_(std::move(statement)), tieBreak_(std::move(tieBreak))
{
}

bool TAccessRows::Open(QString *error)
{
    open_ = false;
    pages_.clear();
    count_ = 0;
    try {
        TQuery q(db_.Database1.DatabaseName);
        // Counting needs no order: the sort clause is left out so the server does not sort twice.
        const qsizetype order = statement_.Sql.indexOf(QLatin1String(" ORDER BY "));
        q.SetSQL(QStringLiteral("select count(*) as n from (") + (order < 0 ? statement_.Sql : statement_.Sql.left(order)) + QStringLiteral(") counted"));
        q.SetParams(statement_.Params);
        q.Open();
        count_ = q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
        open_ = true;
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

bool TAccessRows::readPage(int page)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(accessrows::withTieBreak(statement_.Sql, tieBreak_) + QStringLiteral(" limit %1 offset %2").arg(PageRows).arg(qint64(page) * PageRows));
        q.SetParams(statement_.Params);
        q.Open();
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
        pages_.insert(page, rows);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ViewTR.Page>") + ExceptionText(e));
        return false;
    }
}

TAccessViewRow TAccessRows::Row(int index)
{
    if (!open_ || index < 0 || index >= count_) return {};
    const int page = index / PageRows;
    if (!pages_.contains(page) && !readPage(page)) return {};
    const QList<QStringList> &rows = pages_[page];
    const int at = index % PageRows;
    if (at >= rows.size()) return {};
    return {names_, rows.at(at)};
}

QList<TAccessViewRow> TAccessRows::All()
{
    QList<TAccessViewRow> out;
    out.reserve(count_);
    for (int i = 0; i < count_; ++i) out << Row(i);
    return out;
}

TBandReport AccessTransactionListing(const QList<TAccessViewRow> &rows, const TAccessListingOptions &o)
{
    TListingFrame frame;
    frame.Title = InIntern(66, QStringLiteral("Transaction Listing"));
    frame.Remark = o.Remark;
    frame.Family = TListingFamily::Configuration;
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
    ApplyRestrictedHeader(r, o.Server && o.Restricted, TListingFamily::Configuration);
    if (TReportBand *head = r.FindBand(QStringLiteral("PageHeader")))
        head->Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("CompNameLabel"), QRectF(0, 62, 400, 16), o.CompanyName,
                                            ReportFont(QStringLiteral("Arial"), 10, true));
    QList<QStringList> data;
    data.reserve(rows.size());
    for (const TAccessViewRow &row : rows) {
        QString time;
        QString trans;
        if (o.Server) {
            const QString t = row.Value(QStringLiteral("time")).trimmed();
            time = t.left(2) + QLatin1Char(':') + t.mid(2, 2);
            const QString code = row.Value(QStringLiteral("trans_code")).trimmed();
            trans = code.isEmpty() ? QString() : GetTranStr(code.at(0));
        } else {
            time = row.Value(QStringLiteral("time")).left(5);
            trans = row.Value(QStringLiteral("trans text"));
        }
        data << QStringList{AccessViewCellText(row, 0, o.Server),
                            o.Server ? AccessViewCellText(row, 1, true) : row.Value(QStringLiteral("date")),
                            time,
                            row.Value(o.Server ? QStringLiteral("card_no") : QStringLiteral("card no")),
                            row.Value(QStringLiteral("name")),
                            row.Value(o.Server ? QStringLiteral("staff_no") : QStringLiteral("staff no")),
                            row.Value(QStringLiteral("user1")),
                            row.Value(QStringLiteral("user2")),
                            trans};
    }
    r.Data = std::make_shared<TReportRows>(
        QStringList{"device", "date", "time", "card", "name", "staff", "user1", "user2", "trans"}, data);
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
    if (!db.RunSQL(q, QStringLiteral("select * from Traffic order by Tag_name"), true)) return out;
    for (q.First(); !q.Eof(); q.Next())
        out << QStringList{q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed(), q.FieldByName(QStringLiteral("count1")).AsString().trimmed(),
                           q.FieldByName(QStringLiteral("count2")).AsString().trimmed(), q.FieldByName(QStringLiteral("count3")).AsString().trimmed()};
    return out;
}
