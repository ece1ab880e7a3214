/*
 * Reads the detail texts of readers, time zones, timers and floor zones, each call with its own
 * query and no state kept between calls. ReaderZoneSlots and ReaderTimerSlots share one helper,
 * and TimeZoneDays looks up each day's timer through TimerPeriods, which formats its times with
 * DetailTimeText. NearestZoneRow works on the list from AllTimeZones and relies on its tag order.
 */
#include "readers/ReaderDetails.h"

#include "core/DBIniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace {

// The order fixes the order of the entries from TimeZoneDays and of Timers in AllTimeZones: index
// 0 is Sunday, 7 is Holiday.
const char *const kDayColumns[8] = {"Sunday_Timer",   "Monday_Timer", "Tuesday_Timer",  "Wednesday_Timer",
                                    "Thursday_Timer", "Friday_Timer", "Saturday_Timer", "Holiday_Timer"};

// Reads the columns prefix0 to prefix(count-1) of one row, so "Timer" with 24 ends at Timer23. An
// empty list means the reader was not found; an unused slot is a blank text within a full list.
QStringList slots(StationDb &db, const QString &reader, const char *prefix, int count)
{
    QStringList out;
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true)) return out;
    for (int i = 0; i < count; ++i) out << q.FieldByName(QLatin1String(prefix) + QString::number(i)).AsString().trimmed();
    return out;
}

} // namespace

// Tries the typed values first, then four digits, then the written formats, and returns other text
// trimmed but otherwise as stored. "0830" becomes "08:30" by splitting, and "8:05:00" becomes
// "08:05". A date and time loses its date.
QString DetailTimeText(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QTime) return stored.toTime().toString(QStringLiteral("hh:mm"));
    if (stored.typeId() == QMetaType::QDateTime) return stored.toDateTime().time().toString(QStringLiteral("hh:mm"));
    const QString text = stored.toString().trimmed();
    static const QRegularExpression fourDigits(QStringLiteral("^\\d{4}$"));
    if (fourDigits.match(text).hasMatch()) return text.left(2) + QLatin1Char(':') + text.mid(2, 2);
    for (const char *format : {"hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
        // Eight characters hold "hh:mm:ss", so "08:30:00.000" loses its fraction and still parses.
        const QTime t = QTime::fromString(text.left(8), QLatin1String(format));
        if (t.isValid()) return t.toString(QStringLiteral("hh:mm"));
    }
    return text;
}

QString TimerPeriods(StationDb &db, const QString &timerTag)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from timers where tag_name=:t"), {{QStringLiteral("t"), timerTag.trimmed()}}, true))
        return QStringLiteral("No Detail");
    // Passes the raw value, not its text, so that DetailTimeText can see a time or date type.
    const auto t = [&](const char *c) { return DetailTimeText(q.FieldByName(QLatin1String(c)).Value); };
    return t("StartTimer1") + QStringLiteral(" to ") + t("EndTimer1") + QStringLiteral(" , ") + t("StartTimer2") +
           QStringLiteral(" to ") + t("EndTimer2");
}

QStringList ReaderZoneSlots(StationDb &db, const QString &reader) { return slots(db, reader, "Acc_TZ", 10); }
QStringList ReaderTimerSlots(StationDb &db, const QString &reader) { return slots(db, reader, "Timer", 24); }

// Fills eight entries in either case, blank ones when the zone is missing, so a caller can index
// them without looking at the result. A found zone costs one more query per day, and a day whose
// timer is not in timers reads "No Detail".
bool TimeZoneDays(StationDb &db, const QString &zone, QList<TZoneDay> &days)
{
    days.clear();
    TQuery q(db.Database1.DatabaseName);
    const bool found = db.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), zone}}, true);
    for (const char *c : kDayColumns) {
        const QString timer = found ? q.FieldByName(QLatin1String(c)).AsString().trimmed() : QString();
        days.append({timer, found ? TimerPeriods(db, timer) : QString()});
    }
    return found;
}

QList<TZoneListRow> AllTimeZones(StationDb &db)
{
    QList<TZoneListRow> rows;
    TQuery q(db.Database1.DatabaseName);
    // The order by tag_name is what NearestZoneRow depends on.
    if (!db.RunSQL(q, QStringLiteral("select * from tzones order by tag_name"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TZoneListRow r;
        r.Tag = q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
        for (const char *c : kDayColumns) r.Timers << q.FieldByName(QLatin1String(c)).AsString().trimmed();
        rows << r;
    }
    return rows;
}

// Takes the first tag not before the text, so the rows must be sorted. With Day, Night and Week,
// "m" gives row 1, "z" gives the last row, 2, and a blank text gives row 0.
int NearestZoneRow(const QList<TZoneListRow> &rows, const QString &text)
{
    if (rows.isEmpty()) return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].Tag.compare(text, Qt::CaseInsensitive) >= 0) return i;
    return int(rows.size()) - 1;
}

// An exception is logged and ends the reading; the zones collected up to then are returned, so an
// empty list can mean either none or a failure.
QList<QPair<QString, QString>> ReaderFloorZones(StationDb &db, const QString &reader)
{
    QList<QPair<QString, QString>> zones;
    try {
        TQuery q(db.Database1.DatabaseName);
        // Both texts ask for the same columns and order. The distinct covers the pair, so a zone
        // stored under two numbers comes back twice.
        const QString sql = LocalFZOn ? QStringLiteral("select distinct(Flr_Zone),FzNo from facclvl where reader_tag=:Rdr1 order by fzno")
                                      : QStringLiteral("select distinct (flr_zone), FzNo from facclvl where reader_tag = :Rdr1 order by FzNo");
        // Only the first 23 characters of the tag are compared with reader_tag.
        if (db.RunSQL(q, sql, {{QStringLiteral("Rdr1"), reader.left(23)}}, true))
            for (q.First(); !q.Eof(); q.Next())
                zones.append({q.FieldByName(QStringLiteral("Flr_Zone")).AsString().trimmed(),
                              q.FieldByName(QStringLiteral("FzNo")).AsString().trimmed()});
    } catch (const std::exception &e) {
        DText(10, QStringLiteral("<FZD.FCr>") + ExceptionText(e));
    }
    return zones;
}

// Gives four pairs in either case, blank ones when the zone is missing, so pair 0 is From1 and To1
// and pair 3 is From4 and To4.
bool FloorZoneRanges(StationDb &db, const QString &zone, QList<QPair<QString, QString>> &ranges)
{
    ranges.clear();
    TQuery q(db.Database1.DatabaseName);
    const bool found = db.RunSQL(q, QStringLiteral("select * from flrzone where tag_name=:t"), {{QStringLiteral("t"), zone}}, true);
    for (int i = 1; i <= 4; ++i)
        ranges.append({found ? q.FieldByName(QStringLiteral("From%1").arg(i)).AsString().trimmed() : QString(),
                       found ? q.FieldByName(QStringLiteral("To%1").arg(i)).AsString().trimmed() : QString()});
    return found;
}
