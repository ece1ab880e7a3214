/*
 * Reads the ONLINE table into rows ordered by their key and turns stored values into what a
 * monitor shows. ReadRows delivers the values as text, and the date, time, transaction and colour
 * functions each convert one of them without touching the database. CodeShowsHolder tells by the
 * code whether a holder is to be shown, and HolderOfCard looks up the staff number of a card. Both
 * functions that query log a failure and return an empty result.
 */
#include "reports/monitor/TransMonitor.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

#include <QDate>
#include <QRegularExpression>

namespace transmonitor {

namespace {
// The live table's columns carry blanks locally and underscores on the server; the query
// component answers either spelling.
QString monitorField(const TQuery &q, const char *local, const char *server)
{
    if (q.HasField(QLatin1String(local))) return q.FieldByName(QLatin1String(local)).AsString();
    return query_fields::field(q, QLatin1String(server));
}
} // namespace

QList<TMonitorRow> ReadRows(StationDb &db)
{
    QList<TMonitorRow> rows;
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from ONLINE"));
        q.Open();
        // The key is kept beside each row because TMonitorRow is filled without it. It is compared
        // as text, so "10" sorts before "9" and the order relies on keys of equal length. Rows
        // with equal keys stay in the order they were read.
        QList<QPair<QString, TMonitorRow>> keyed;
        for (q.First(); !q.Eof(); q.Next()) {
            TMonitorRow r;
            r.Device = monitorField(q, "Device Name", "device_name").trimmed();
            r.Date = monitorField(q, "Date", "date").trimmed();
            r.Time = monitorField(q, "Time", "time").trimmed();
            r.Location = monitorField(q, "Location", "location").trimmed();
            r.Card = monitorField(q, "Card No", "card_no").trimmed();
            r.Name = monitorField(q, "Name", "name").trimmed();
            // Unlike the other fields the code keeps its blanks, which matters to TransactionText
            // and CodeShowsHolder as they look at single characters and at the length.
            r.Code = monitorField(q, "Trans Code", "trans_code");
            r.Type = monitorField(q, "Type", "type").trimmed();
            keyed.append({monitorField(q, "Seq", "seq"), r});
        }
        // The ring is read in the order of its key, the moment each row was written.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &k : keyed) rows << k.second;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TransMon> ") + ExceptionText(e));
        rows.clear();
    }
    return rows;
}

QString DateText(const QString &stored)
{
    const QString s = stored.trimmed();
    // The pattern is open at its end, so a time after the date is ignored: "20240131" and
    // "2024-01-31 08:15" both give "31/01/2024". Digits that form no real date, such as
    // "20240230", are returned as stored.
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})"));
    const QRegularExpressionMatch m = ymd.match(s);
    if (!m.hasMatch()) return s;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : s;
}

QString TimeText(const QString &stored)
{
    // "2024-01-31T08:15:30" has the T at index 10, so "08:15:30" is left and "08:15" is shown.
    // "0815" gives the same, while the eight digits of "20240131" do not fit the pattern and stay
    // as they are.
    QString s = stored.trimmed();
    // A date and time: the time part.
    if (s.size() > 10 && (s.at(10) == QLatin1Char(' ') || s.at(10) == QLatin1Char('T'))) s = s.mid(11);
    // "hhmm", "hhmmss", "hh:mm" or "hh:mm:ss"; a date or any other text is shown as stored.
    static const QRegularExpression time(QStringLiteral("^(\\d{2}):?(\\d{2})(:?\\d{2}(\\.\\d+)?)?$"));
    const QRegularExpressionMatch m = time.match(s);
    if (!m.hasMatch()) return s;
    return m.captured(1) + QLatin1Char(':') + m.captured(2);
}

QString TransactionText(const QString &code)
{
    // Only the first character decides the text, and the test for an empty code keeps at(0) within
    // the string.
    if (code.isEmpty()) return QStringLiteral("Unknown Transaction Code");
    return GetTranStr(code.at(0));
}

QColor RowColour(const QString &type)
{
    if (type == QLatin1String("2")) return QColor(Qt::red);
    if (type == QLatin1String("3")) return QColor(Qt::green);
    if (type == QLatin1String("4")) return QColor(Qt::blue);
    // Other types get an invalid QColor, which a caller can tell from a real colour with isValid.
    return {};
}

bool CodeShowsHolder(const QString &code)
{
    // The code must be exactly one character: "10" is refused although "1" is in the list. Letter
    // case counts, so "k" does not match.
    return code.size() == 1 && QStringLiteral("01236789K").contains(code.at(0));
}

QString HolderOfCard(StationDb &db, const QString &card)
{
    // A blank card number is answered without a query. The caller gets the same empty text for a
    // blank card, an unknown card and a failed query, and only the last is logged.
    if (card.trimmed().isEmpty()) return {};
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select staff_number from cards where card_number=:c"));
        q.SetParam(QStringLiteral("c"), card.trimmed());
        q.Open();
        return q.IsEmpty() ? QString() : q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TransMon> ") + ExceptionText(e));
        return {};
    }
}

} // namespace transmonitor
