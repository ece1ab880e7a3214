#include "reports/access/AccessReport.h"

#include "core/Conversions.h"
#include "core/DbTransaction.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "platform/AsideRows.h"
#include "platform/Compat.h"

#include <QHash>

namespace accessreport {

// The columns of the sort keys in the local report table (the date and time key has two),
// and the field lists of the server's transaction table.
const char *const SortColumnsLocal[ReportSortKeyCount] = {"Device Name", "Date,Time", "Staff No", "Card No", "Name", "Trans Text", "User1", "User2"};
const char *const SortFieldsServer[ReportSortKeyCount] = {"Device_Name", "Date,Time", "Staff_No", "Card_No",
                                                           "Name",        "Trans_Text", "User1",   "User2"};

// The server columns of the six ranges.
const char *const RangeColumns[AccessRangeCount] = {"device_name", "staff_no", "card_no", "name", "user1", "user2"};

// The nine viewer columns.
const char *const ViewLocal[9] = {"Device Name", "Date", "Time", "Card No", "Name", "Trans text", "Staff No", "User1", "User2"};
const char *const ViewServer[9] = {"Device_Name", "Date", "Time", "Card_No", "Name", "Trans_text", "Staff_No", "User1", "User2"};
const int ViewTitleTexts[9] = {67, 68, 69, 70, 75, 74, 102, 72, 73};
const char *const ViewTitleDefaults[9] = {"Device Name", "Date", "Time", "Card No", "Name", "Trans text", "Staff No", "User1", "User2"};

// The report table's columns of a key; the extended table's date and time key ends with the
// sequence number.
QStringList localSortColumns(int key, bool extended)
{
    if (key < 0 || key >= ReportSortKeyCount) return {};
    QStringList columns = QString::fromUtf8(SortColumnsLocal[key]).split(QLatin1Char(','));
    if (extended && key == int(TReportSortKey::DateTime)) columns << QStringLiteral("SeqNo");
    return columns;
}

// The keys of the three lists that make the order: each key once, invalid ones left out.
QList<int> orderKeys(const std::array<int, 3> &keys)
{
    QList<int> out;
    for (const int key : keys)
        if (key >= 0 && key < ReportSortKeyCount && !out.contains(key)) out << key;
    return out;
}

QString sortFields(int key, bool server, bool extended)
{
    if (key < 0 || key >= ReportSortKeyCount) return {};
    if (server) return QLatin1String(SortFieldsServer[key]);
    QStringList fields;
    for (const QString &c : localSortColumns(key, extended)) fields << QStringLiteral("TRVIEW.\"") + c + QLatin1Char('"');
    return fields.join(QStringLiteral(", "));
}

} // namespace accessreport

QString SelectedTransCodes(const QString &transSelect)
{
    QString out;
    for (int i = 0; i < 29 && i < transSelect.size(); ++i)
        if (transSelect.at(i) == QLatin1Char('1')) out += TransCodeLetters.at(i);
    if (transSelect.mid(29, 1) == QLatin1String("1")) out += QStringLiteral("abcdgRSTU[]\\/");
    if (transSelect.mid(0, 1) == QLatin1String("1")) out += QStringLiteral("mnop");
    if (transSelect.mid(9, 1) == QLatin1String("1")) out += QStringLiteral("qrst");
    return out;
}

QString ReportSortOrder(const std::array<int, 3> &keys, bool server, bool extended)
{
    QStringList parts;
    for (const int key : accessreport::orderKeys(keys)) parts << accessreport::sortFields(key, server, extended);
    if (parts.isEmpty()) return {};
    return QStringLiteral("ORDER BY ") + parts.join(QStringLiteral(", "));
}

QStringList ReportSortColumns(const std::array<int, 3> &keys, bool extended)
{
    QStringList columns;
    for (const int key : accessreport::orderKeys(keys))
        for (const QString &c : accessreport::localSortColumns(key, extended))
            if (!columns.contains(c)) columns << c;
    return columns;
}

TBoundStatement AccessReportStatement(const TAccessCriteria &c, bool deptFilter)
{
    TBoundStatement s;
    s.Sql = QStringLiteral("select * from trans where date >= :d1 and date <= :d2 and time >= :t1 and time <= :t2");
    s.Params.insert(QStringLiteral("d1"), c.From.toString(QStringLiteral("yyyyMMdd")));
    s.Params.insert(QStringLiteral("d2"), c.To.toString(QStringLiteral("yyyyMMdd")));
    s.Params.insert(QStringLiteral("t1"), WindowStartTime(c.Time1).toString(QStringLiteral("HHmmss")));
    s.Params.insert(QStringLiteral("t2"), WindowEndTime(c.Time2).toString(QStringLiteral("HHmmss")));
    const QString codes = SelectedTransCodes(c.TransSelect);
    if (!codes.isEmpty()) {
        // Codes differ by letter case ("A" a sensor alarm, "a" a login), so this one
        // comparison is exact although the column's texts compare without case.
        QStringList marks;
        for (int i = 0; i < codes.size(); ++i) {
            const QString name = QStringLiteral("c%1").arg(i);
            marks << QLatin1Char(':') + name;
            s.Params.insert(name, QString(codes.at(i)));
        }
        s.Sql += QStringLiteral(" and trans_code collate ucs_basic in (") + marks.join(QLatin1Char(',')) + QStringLiteral(")");
    }
    for (int i = 0; i < AccessRangeCount; ++i) {
        TAccessRange r = c.Ranges[size_t(i)];
        if (i == int(TAccessRangeKind::Reader) && !c.ReaderPreset.isEmpty()) r = {true, c.ReaderPreset, c.ReaderPreset};
        if (!r.Ticked || r.Low.isEmpty() || r.High.isEmpty()) continue;
        const QString col = QLatin1String(accessreport::RangeColumns[i]);
        const QString lo = QStringLiteral("r%1a").arg(i), hi = QStringLiteral("r%1b").arg(i);
        s.Params.insert(lo, r.Low);
        s.Params.insert(hi, r.High);
        if (i == int(TAccessRangeKind::User1) && deptFilter)
            s.Sql += QStringLiteral(" and (user1='' or (user1 >= :") + lo + QStringLiteral(" and user1 <= :") + hi + QStringLiteral("))");
        else
            s.Sql += QStringLiteral(" and ") + col + QStringLiteral(" >= :") + lo + QStringLiteral(" and ") + col + QStringLiteral(" <= :") + hi;
    }
    // The operator's limits hold whatever the ranges say: each value is one of his.
    const auto oneOf = [&s](const QString &column, const QStringList &values, const char *prefix) {
        QStringList marks;
        for (int i = 0; i < values.size(); ++i) {
            const QString name = QLatin1String(prefix) + QString::number(i);
            marks << QLatin1Char(':') + name;
            s.Params.insert(name, values.at(i));
        }
        return column + QStringLiteral(" in (") + (marks.isEmpty() ? QStringLiteral("''") : marks.join(QLatin1Char(','))) + QLatin1Char(')');
    };
    if (c.Departments) s.Sql += QStringLiteral(" and (user1='' or ") + oneOf(QStringLiteral("user1"), *c.Departments, "ld") + QLatin1Char(')');
    if (c.Controllers) s.Sql += QStringLiteral(" and ") + oneOf(QStringLiteral("device_name"), *c.Controllers, "lc");
    const QString order = ReportSortOrder(c.SortKeys, true, false);
    if (!order.isEmpty()) s.Sql += QLatin1Char(' ') + order;
    return s;
}

QString UnorderedSql(const QString &sql)
{
    const qsizetype order = sql.indexOf(QLatin1String(" ORDER BY "), 0, Qt::CaseInsensitive);
    return order < 0 ? sql : sql.left(order);
}

QStringList RightsListNames(const QString &list)
{
    QStringList out;
    for (QString v : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        v = v.trimmed();
        if (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')) && v.size() >= 2) v = v.mid(1, v.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        out << v;
    }
    return out;
}

QString AccessReportDateError(const QDate &from, const QDate &to)
{
    if (from.isValid() && to.isValid() && to < from) return InIntern(711, QStringLiteral("<To Date> may not be earlier than <From Date>."));
    return {};
}

QString ShortDateFormat() { return YmdDates ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("dd/MM/yyyy"); }
QDate ParseShortDate(const QString &text) { return QDate::fromString(text.trimmed(), ShortDateFormat()); }
QString ShowShortDate(const QDate &d) { return d.toString(ShortDateFormat()); }

int AccessViewColumn(const QStringList &names, const QString &name)
{
    // Asked for every cell of every row: compared in place, without a lower-case copy, and
    // only names of the same length (letters fold one for one, so no other can match).
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).size() == name.size() && names.at(i).compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

QString TAccessViewRow::Value(const QString &name) const
{
    const int i = AccessViewColumn(Names, name);
    return i < 0 ? QString() : Values.value(i);
}

QStringList AccessViewColumns(bool server)
{
    QStringList out;
    for (int i = 0; i < 9; ++i) out << QLatin1String(server ? accessreport::ViewServer[i] : accessreport::ViewLocal[i]);
    return out;
}

QStringList AccessViewTitles()
{
    QStringList out;
    for (int i = 0; i < 9; ++i) out << InIntern(accessreport::ViewTitleTexts[i], QLatin1String(accessreport::ViewTitleDefaults[i]));
    return out;
}

QString AccessViewDateText(const QString &stored)
{
    // A report's rows come in date order, a run of rows of one day after another: the text
    // of the last date is kept with the form it was made in.
    thread_local QString lastStored, lastShown;
    thread_local int lastForm = -1;
    if (lastForm == int(YmdDates) && stored == lastStored) return lastShown;
    const QDate d = ReadStoredDate(stored);
    lastShown = d.isValid() ? ShowShortDate(d) : stored;
    lastStored = stored;
    lastForm = int(YmdDates);
    return lastShown;
}

QString AccessViewCellText(const TAccessViewRow &row, int column, bool server)
{
    if (column < 0 || column >= 9) return {};
    const QString field = QLatin1String(server ? accessreport::ViewServer[column] : accessreport::ViewLocal[column]);
    const QString value = row.Value(field);
    if (!server) {
        if (column == 3 && row.Value(QStringLiteral("name")).trimmed() == QLatin1String("Pin Code Entry")) return QStringLiteral("******");
        if (column == 1) return AccessViewDateText(value);
        return value;
    }
    if (column == 1) return AccessViewDateText(value);
    if (column == 2) {
        const QString t = value.trimmed();
        return t.size() >= 4 ? t.left(2) + QLatin1Char(':') + t.mid(2, 2) : t;
    }
    if (column == 5) {
        const QString code = row.Value(QStringLiteral("trans_code")).trimmed();
        return code.isEmpty() ? QString() : GetTranStr(code.at(0));
    }
    return value;
}

TTransTextCodes::TTransTextCodes()
{
    // Every code a transaction can hold is a printable character; the first code that
    // gives a text keeps it.
    for (char c = ' '; c <= '~'; ++c) {
        const QChar code = QLatin1Char(c);
        const QString text = GetTranStr(code);
        if (!text.isEmpty() && !codes_.contains(text)) codes_.insert(text, code);
    }
}

QChar TTransTextCodes::CodeOf(const QString &transText) const { return codes_.value(transText); }

QColor AccessViewRowColour(const TAccessViewRow &row, bool server)
{
    if (!server) return QColor(Qt::black);
    const QString code = row.Value(QStringLiteral("trans_code")).trimmed();
    return !code.isEmpty() && QStringLiteral("1234678").contains(code.at(0)) ? QColor(Qt::red) : QColor(Qt::black);
}

namespace accessreport {

bool writeTrafficRow(StationDb &db, TQuery &q, const QString &tag, const std::array<int, 3> &n)
{
    return db.RunSQL(q, QStringLiteral("insert into Traffic(tag_name,count1,count2,count3) values(:t,:a,:b,:c)"),
                     {{QStringLiteral("t"), tag},
                      {QStringLiteral("a"), QString::number(n[0])},
                      {QStringLiteral("b"), QString::number(n[1])},
                      {QStringLiteral("c"), QString::number(n[2])}},
                     false);
}

int codeSlot(QChar c)
{
    if (c == QLatin1Char('0')) return 0;
    if (c == QLatin1Char('9')) return 1;
    if (c == QLatin1Char('5')) return 2;
    return -1;
}

} // namespace accessreport

TBoundStatement TrafficCountStatement(bool netEdition, const TTrafficWindow &w, const TBoundStatement &report, bool server)
{
    if (netEdition) {
        // The transaction table in the report's own bounds, so that the last minute of the
        // window counts; only the three codes counted.
        return {QStringLiteral("select device_name as dev, trans_code as code, count(*) as n from trans where date >= :f and date <= :t "
                               "and time >= :ft and time <= :tt and trans_code in ('0', '9', '5') group by device_name, trans_code"),
                {{QStringLiteral("f"), w.From.toString(QStringLiteral("yyyyMMdd"))},
                 {QStringLiteral("t"), w.To.toString(QStringLiteral("yyyyMMdd"))},
                 {QStringLiteral("ft"), WindowStartTime(w.FromTime).toString(QStringLiteral("HHmmss"))},
                 {QStringLiteral("tt"), WindowEndTime(w.ToTime).toString(QStringLiteral("HHmmss"))}}};
    }
    // The report's rows counted by the database, per reader and code.
    const QString device = server ? QStringLiteral("device_name") : QStringLiteral("\"Device Name\"");
    const QString code = server ? QStringLiteral("trans_code") : QStringLiteral("\"Trans Text\"");
    return {QStringLiteral("select ") + device + QStringLiteral(" as dev, ") + code + QStringLiteral(" as code, count(*) as n from (") + UnorderedSql(report.Sql)
                + QStringLiteral(") r group by ") + device + QStringLiteral(", ") + code,
            report.Params};
}

namespace accessreport {

// The next counted row read aside: 1 a row, 0 the end (Error then says whether the reading
// failed), -1 cancelled. With `work` the station's events run at its pace while the row is
// awaited.
int nextCounted(TAsideRows &rows, QStringList &values, TLongWork *work, qint64 done)
{
    while (work && !rows.Ready(1)) {
        if (!work->Step(done)) return -1;
        rows.Await(20);
    }
    return rows.Next(values) ? 1 : 0;
}

} // namespace accessreport

int CountTraffic(StationDb &db, bool netEdition, const TTrafficWindow &w, const TBoundStatement &report, bool server, TLongWork *work)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true)) return 0;
        QStringList tags;
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
        // The counts are read aside, so that a count over a million rows never holds the
        // station; the networked edition keys them by the reader's name as stored, as its
        // readers' tags are compared whole, the others by the name trimmed.
        QHash<QString, std::array<int, 3>> counts;
        {
            const TBoundStatement counting = TrafficCountStatement(netEdition, w, report, server);
            TAsideRows rows(db.Database1.Handle(), counting.Sql, counting.Params);
            const TTransTextCodes texts;
            const bool byLetter = server || netEdition;
            qint64 read = 0;
            QStringList row;
            for (;;) {
                const int got = accessreport::nextCounted(rows, row, work, read);
                if (got < 0) return TrafficCancelled;
                if (got == 0) break;
                ++read;
                if (row.size() < 3) continue;
                const QString value = row.at(1);
                const QString trimmed = value.trimmed();
                const QChar letter = byLetter ? (trimmed.isEmpty() ? QChar() : trimmed.at(0)) : texts.CodeOf(value);
                // A reader with rows of other codes only still gets its row of zeros.
                std::array<int, 3> &n = counts[netEdition ? row.at(0) : row.at(0).trimmed()];
                const int slot = accessreport::codeSlot(letter);
                if (slot >= 0) n[size_t(slot)] += row.at(2).toInt();
            }
            if (!rows.Error().isEmpty()) throw std::runtime_error(rows.Error().toStdString());
            if (work && !work->Report(read)) return TrafficCancelled;
        }
        TDbTransaction tx(db);
        if (!db.RunSQL(q, QStringLiteral("delete from traffic"), false)) return -1;
        int written = 0;
        for (const QString &tag : tags) {
            const auto it = counts.constFind(tag);
            // The networked edition gives every reader a row, the others only the readers
            // with rows.
            if (it == counts.constEnd() && !netEdition) continue;
            if (!accessreport::writeTrafficRow(db, q, tag, it == counts.constEnd() ? std::array<int, 3>{0, 0, 0} : *it))
                throw std::runtime_error("insert failed");
            ++written;
        }
        if (!tx.TryCommit(QStringLiteral("<ProCount>"))) return -1;
        return written;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ProCount>") + ExceptionText(e));
        return -1;
    }
}
