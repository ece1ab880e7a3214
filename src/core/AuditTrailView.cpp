/*
 * Reads one month of the audit trail into Rows and lays those rows out as a printable report.
 * Refresh chooses the source by database kind: a date range of the single server table, or the
 * month's own local table. It then adds the operator filter and the sort order. FillReport works
 * from the Rows of the last Refresh, so it has to be called after one; dates and times stay as
 * stored until then.
 */
#include "core/AuditTrailView.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PacedRead.h"
#include "core/StationDb.h"
#include "platform/BandReport.h"
#include "platform/Compat.h"

QStringList AuditSortNames()
{
    return {QStringLiteral("Date,Time"), QStringLiteral("Event"), QStringLiteral("Description"), QStringLiteral("UserID")};
}

// The index follows the order of AuditSortNames. Zero and any index outside 1 to 3 sort by date
// and time, so only these fixed names reach the SQL text.
QString AuditSortColumn(int sortIndex)
{
    switch (sortIndex) {
    case 1: return QStringLiteral("ACode");
    case 2: return QStringLiteral("ADesc");
    case 3: return QStringLiteral("AUser");
    default: return QStringLiteral("adate,atime");
    }
}

QString AuditDateText(const QString &adate, bool yearFirst)
{
    const QString d = adate.trimmed();
    // Text that is not eight characters long comes back as it was stored. "20240315" becomes
    // "2024/03/15" with the year first, otherwise "15/03/2024".
    if (d.size() != 8) return adate;
    return yearFirst ? d.left(4) + QLatin1Char('/') + d.mid(4, 2) + QLatin1Char('/') + d.mid(6, 2)
                     : d.mid(6, 2) + QLatin1Char('/') + d.mid(4, 2) + QLatin1Char('/') + d.left(4);
}

QString AuditTimeText(const QString &atime)
{
    const QString t = atime.trimmed();
    // "093005" becomes "09:30:05"; text of another length is returned unchanged.
    if (t.size() != 6) return atime;
    return t.left(2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4, 2);
}

QString AuditMonthTable(int year, int month)
{
    // Both parts are padded to two digits: 2024 and 3 give "AUD2403", the name the writer gives
    // its local tables.
    return QStringLiteral("AUD") + Format(QStringLiteral("%2.2d%2.2d"), year % 100, month);
}

QStringList TAuditTrailView::UserIDs()
{
    // Refresh compares its user argument with this exact word to leave the operator filter out. If
    // the query fails, it is the only entry.
    QStringList ids{QStringLiteral("ALL")};
    TQuery q(db_.Query1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select userID from sysopr order by userID"), true))
        for (q.First(); !q.Eof(); q.Next()) ids << q.Fields(0).AsString().trimmed();
    return ids;
}

// Returns false when the local month table does not exist or when the long work is cancelled. Only
// the missing table fills message, which lets a caller tell the two apart; Rows keeps its earlier
// content in both cases.
bool TAuditTrailView::Refresh(int year, int month, const QString &user, int sortIndex, QString &message, TLongWork *work)
{
    message.clear();
    const QString order = QStringLiteral(" order by ") + AuditSortColumn(sortIndex);
    QVariantMap params;
    QString sql;
    if (db_.Kind() == DbKind::Server) {
        const QString ym = Format(QStringLiteral("%4.4d%2.2d"), year, month);
        params.insert(QStringLiteral("f"), ym + QStringLiteral("01"));
        // Dates are yyyymmdd text, so day 31 serves as the upper bound for short months too:
        // February 2024 runs from "20240201" to "20240231".
        params.insert(QStringLiteral("t"), ym + QStringLiteral("31"));
        sql = QStringLiteral("select * from audit_trail where adate >= :f and adate <= :t");
    } else {
        const QString table = AuditMonthTable(year, month);
        bool found = false;
        for (const QString &t : db_.Database1.Handle().tables())
            if (t.compare(table, Qt::CaseInsensitive) == 0) found = true;
        if (!found) {
            message = QStringLiteral("No Record Found for : ") + QString::number(month) + QLatin1Char('/') + QString::number(year);
            return false;
        }
        sql = QStringLiteral("select * from ") + table;
    }
    // The chosen operator narrows the list on both kinds.
    if (user != QLatin1String("ALL")) {
        // The server statement already has a where clause and the local one has none, so the
        // joining word depends on the text built so far.
        sql += (sql.contains(QLatin1String(" where ")) ? QStringLiteral(" and ") : QStringLiteral(" where ")) + QStringLiteral("auser = :u");
        params.insert(QStringLiteral("u"), user);
    }
    // Rows are gathered here and assigned at the end, so an early return cannot leave a
    // half-filled list.
    QList<TAuditRow> rows;
    TQuery q(db_.Query1.DatabaseName);
    bool opened = false;
    if (!work) {
        opened = db_.RunSQL(q, sql + order, params, true);
    } else {
        // At the long work's pace; a cancel leaves the rows as they were.
        q.SetSQL(sql + order);
        q.SetParams(params);
        try {
            if (!OpenAtPace(q, *work)) return false;
            opened = true;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<AuditT> ") + ExceptionText(e));
        }
    }
    if (opened)
        for (q.First(); !q.Eof(); q.Next())
            rows << TAuditRow{q.FieldByName(QStringLiteral("ADate")).AsString().trimmed(), q.FieldByName(QStringLiteral("ATime")).AsString().trimmed(),
                              q.FieldByName(QStringLiteral("ACode")).AsString().trimmed(), q.FieldByName(QStringLiteral("ADesc")).AsString().trimmed(),
                              q.FieldByName(QStringLiteral("AUser")).AsString().trimmed()};
    Rows = rows;
    return true;
}

void TAuditTrailView::FillReport(TBandReport &report, bool yearFirst) const
{
    report.Columns = {{InIntern(68, QStringLiteral("Date")), 62, Qt::AlignLeft},
                      {InIntern(69, QStringLiteral("Time")), 50, Qt::AlignLeft},
                      {InIntern(74, QStringLiteral("Event")), 105, Qt::AlignLeft},
                      {InIntern(165, QStringLiteral("Description")), 225, Qt::AlignLeft},
                      {InIntern(12, QStringLiteral("UserID")), 64, Qt::AlignLeft}};
    report.Title = InIntern(754, QStringLiteral("Audit Trail Listing"));
    report.PrintedLabel = InIntern(76, QStringLiteral("Printed:"));
    report.PageLabel = InIntern(77, QStringLiteral("Page:"));
    // Cleared first, so filling the same report again does not append the rows twice. The cells of
    // each row must keep the order of Columns above.
    report.Rows.clear();
    for (const TAuditRow &r : Rows) report.Rows << QStringList{AuditDateText(r.ADate, yearFirst), AuditTimeText(r.ATime), r.ACode, r.ADesc, r.AUser};
}
