/*
 * Counts cars in and out of car parks in the table cpcount, and keeps the full-sign settings of
 * each controller in the table CarPark. An event goes through UpdateCnt, which reads the stored
 * counts, lets CarParkStep work out the new ones and writes them back only if they make sense.
 * Settings are loaded and saved as four-digit texts, from which FullSignCommand and
 * ResetCounterCommand build the command number and data for a controller. Database work uses a
 * local query on the database of Query1.
 */
#include "console/CarParkCounters.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QRegularExpression>

namespace car_park_counters {

// A stored count: whole decimal digits only (older rows may hold texts).
bool carParkCountValue(const TQuery &q, const char *column, int &value)
{
    // The value is set even when the result is false: a text that is no number gives 0, while a
    // negative number stays in value. Rows relies on this and ignores the result.
    const QString text = query_fields::trimmedField(q, QLatin1String(column));
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= 0;
}

bool carParkTypedNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

QString carParkModeText(bool automatic) { return automatic ? QStringLiteral("A") : QStringLiteral(" "); }
QString carParkStateText(bool on) { return on ? QStringLiteral("O") : QStringLiteral(" "); }

} // namespace car_park_counters

using namespace car_park_counters;

// Works out the counts after one event without touching the database. Code "0" is an entry and "9"
// an exit; another code returns before anything is worked out. A step with Counted false must not
// be stored.
TCarParkStep CarParkStep(int total, int in, int out, QChar code)
{
    TCarParkStep r;
    if (code == QLatin1Char('0')) ++in;
    else if (code == QLatin1Char('9')) ++out;
    else return r;
    bool error = false;
    if (in > total) {
        // This case also meets the check in < out below, so both lines are logged.
        if (out > in) {
            error = true;
            r.Log << QStringLiteral("CPCounters1: Exit > Entry ?");
        } else {
            // The car park was full and cars went on counting: start again from what left.
            in -= out;
            out = 0;
        }
    }
    if (in < out) {
        error = true;
        r.Log << QStringLiteral("CPCounters2: Exit > Entry ?");
    }
    r.In = in;
    r.Out = out;
    // May be negative: with total 100, in 101 and no exits there is nothing to take off, and Free
    // is -1.
    r.Free = total + out - in;
    r.Counted = !error;
    return r;
}

// The setting holds one character per unit, unit 1 first: with "NY" only unit 2 is counted. A unit
// outside the text is not counted.
bool CarParkUnitCounted(const QString &setting, int unit)
{
    return unit >= 1 && unit <= setting.size() && setting.at(unit - 1) == QLatin1Char('Y');
}

// True only when the new counts were written. Unit and code are checked first, so events that do
// not count cost no query.
bool TCarParkCounters::UpdateCnt(const QString &setting, int unit, const QString &tag, QChar code)
{
    try {
        if (!CarParkUnitCounted(setting, unit) || (code != QLatin1Char('0') && code != QLatin1Char('9'))) return false;
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from cpcount where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
        int total = 0, in = 0, out = 0;
        // The counts are copied out here because q is used again for the update. One unusable
        // count stops the step, since counting on from 0 would overwrite the row with a wrong
        // figure.
        if (!carParkCountValue(q, "c_total", total) || !carParkCountValue(q, "c_in", in) || !carParkCountValue(q, "c_out", out)) {
            DText(999, QStringLiteral("<UpdCnt>counts of ") + tag + QStringLiteral(" are not numbers, not counted"));
            return false;
        }
        const TCarParkStep step = CarParkStep(total, in, out, code);
        for (const QString &line : step.Log) err_log(line);
        // A refused step leaves the row as it was: with in 5 and out 5, a further exit is logged
        // and the row keeps 5 and 5.
        if (!step.Counted) return false;
        return db_.RunSQL(q, QStringLiteral("update cpcount set c_in=:i, c_out=:o, c_avail=:a where tag_name=:t"),
                          {{QStringLiteral("i"), step.In}, {QStringLiteral("o"), step.Out}, {QStringLiteral("a"), step.Free},
                           {QStringLiteral("t"), tag}},
                          false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdCnt>") + ExceptionText(e));
        return false;
    }
}

// Sets the counts to typed values. All three must be whole numbers before anything is written, so
// a typing error never changes part of a row.
bool TCarParkCounters::Reset(const QString &tag, const QString &total, const QString &entry, const QString &exit, const QDateTime &at)
{
    int t = 0, in = 0, out = 0;
    if (!carParkTypedNumber(total, t) || !carParkTypedNumber(entry, in) || !carParkTypedNumber(exit, out)) {
        DText(999, QStringLiteral("<CPC.Rst>'") + total + QStringLiteral("', '") + entry + QStringLiteral("' or '") + exit +
                       QStringLiteral("' is not a valid integer value"));
        return false;
    }
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("update cpcount set c_in=:i, c_out=:o, c_total=:t, c_resetdt=:d, c_avail=:a where tag_name=:g"),
                      {{QStringLiteral("i"), in},
                       {QStringLiteral("o"), out},
                       {QStringLiteral("t"), t},
                       {QStringLiteral("d"), at.toString(QStringLiteral("yyyyMMddHHmmss"))},
                       {QStringLiteral("a"), t + out - in},
                       {QStringLiteral("g"), tag}},
                      false);
}

QList<TCarParkCounterRow> TCarParkCounters::Rows()
{
    QList<TCarParkCounterRow> rows;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("Select * from CPCount order by tag_name"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TCarParkCounterRow r;
        r.Tag = query_fields::trimmedField(q, QStringLiteral("tag_name"));
        r.ResetAt = query_fields::trimmedField(q, QStringLiteral("c_resetdt"));
        // Results are ignored so that a row with an unusable count is still listed; a negative
        // c_avail appears as it is stored.
        carParkCountValue(q, "c_total", r.Total);
        carParkCountValue(q, "c_in", r.In);
        carParkCountValue(q, "c_out", r.Out);
        carParkCountValue(q, "c_avail", r.Free);
        rows << r;
    }
    return rows;
}

// Reorders the stamp to day/month/year and time; a text that is not fourteen digits comes back
// unchanged, so older or empty values can still be shown.
QString ResetStampText(const QString &stamp)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{14}$"));
    if (!digits.match(stamp).hasMatch()) return stamp;
    return stamp.mid(6, 2) + QLatin1Char('/') + stamp.mid(4, 2) + QLatin1Char('/') + stamp.left(4) + QLatin1Char(' ') + stamp.mid(8, 2) +
           QLatin1Char(':') + stamp.mid(10, 2) + QLatin1Char(':') + stamp.mid(12, 2);
}

// Automatic mode sends both limits as eight digits, FullOn first: "0100" and "0090" give
// "01000090". Otherwise the sign is switched directly, with "01" for on and "00" for off.
TCarParkCommand FullSignCommand(const TCarParkSettings &s)
{
    // The settings hold four ASCII digits each (FourDigits), so their UTF-8 is their bytes.
    if (s.Automatic) return {20, (s.FullOn + s.FullOff).toUtf8()};
    return {21, s.SignOn ? QByteArrayLiteral("01") : QByteArrayLiteral("00")};
}

TCarParkCommand ResetCounterCommand(const TCarParkSettings &s) { return {22, s.ResetCarNo.toUtf8()}; }

// Load and Save both check with this, so the limits joined by FullSignCommand keep their fixed
// places in the data.
bool FourDigits(const QString &text)
{
    static const QRegularExpression four(QStringLiteral("^[0-9]{4}$"));
    return four.match(text).hasMatch();
}

QStringList TCarParkStore::Controllers()
{
    QStringList tags;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain where Controller_type = 'PD4000' or Controller_type = 'PD8000' order by tag_name"),
                    true))
        return tags;
    for (q.First(); !q.Eof(); q.Next()) tags << query_fields::trimmedField(q, QStringLiteral("tag_name"));
    return tags;
}

// Starts from the defaults, so nothing of the caller's earlier settings remains in s. When the
// select returns false, a row with these defaults is inserted, which gives Save a row to update.
bool TCarParkStore::Load(const QString &tag, TCarParkSettings &s)
{
    s = TCarParkSettings{};
    s.Tag = tag;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from CarPark where Tag_Name=:t"), {{QStringLiteral("t"), tag}}, true)) {
        return db_.RunSQL(q,
                          QStringLiteral("insert into CarPark(Tag_Name,Full_on,Full_off,reset_Carno,Full_mode,Full_state) "
                                         "values(:t,:on,:off,:r,:m,:s)"),
                          {{QStringLiteral("t"), tag},
                           {QStringLiteral("on"), s.FullOn},
                           {QStringLiteral("off"), s.FullOff},
                           {QStringLiteral("r"), s.ResetCarNo},
                           {QStringLiteral("m"), carParkModeText(false)},
                           {QStringLiteral("s"), carParkStateText(false)}},
                          false);
    }
    // A stored field that is not four digits shows the default, so that no bad text is sent.
    const auto digits = [&q, &tag](const char *column, QString &value) {
        const QString text = query_fields::trimmedField(q, QLatin1String(column));
        if (FourDigits(text)) value = text;
        else DText(10, QStringLiteral("<CarPark> ") + tag + QLatin1Char(' ') + QLatin1String(column) + QStringLiteral(" '") + text +
                           QStringLiteral("' is not four digits"));
    };
    digits("Full_on", s.FullOn);
    digits("Full_off", s.FullOff);
    digits("reset_Carno", s.ResetCarNo);
    // Anything but exactly "A" reads as manual, and anything but "O" as sign off; the blanks
    // written by carParkModeText and carParkStateText therefore read back as false.
    s.Automatic = query_fields::field(q, QStringLiteral("Full_mode")) == QLatin1String("A");
    s.SignOn = query_fields::field(q, QStringLiteral("Full_state")) == QLatin1String("O");
    return true;
}

// Refuses the whole record if one field is not four digits. It only updates and never inserts, so
// Load has to have made the row for the tag first.
bool TCarParkStore::Save(const TCarParkSettings &s)
{
    if (!FourDigits(s.FullOn) || !FourDigits(s.FullOff) || !FourDigits(s.ResetCarNo)) {
        DText(999, QStringLiteral("<CarPark.Save> ") + s.Tag + QStringLiteral(": each field takes four digits"));
        return false;
    }
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q,
                      QStringLiteral("update CarPark set Full_on=:on, Full_off=:off, reset_Carno=:r, Full_mode=:m, Full_state=:s "
                                     "where Tag_Name=:t"),
                      {{QStringLiteral("t"), s.Tag},
                       {QStringLiteral("on"), s.FullOn},
                       {QStringLiteral("off"), s.FullOff},
                       {QStringLiteral("r"), s.ResetCarNo},
                       {QStringLiteral("m"), carParkModeText(s.Automatic)},
                       {QStringLiteral("s"), carParkStateText(s.SignOn)}},
                      false);
}
