/*
 * Keeps holiday dates in the station database and repeats date and department changes in the
 * attendance database when the options call for it. A typed date goes through ParseHolidayDate to
 * a QDate and then to its stored form: THolidayList binds a date or digits to suit the database
 * kind, while THolidaySets binds digits. THolidayList holds its rows in memory and reloads them
 * after a successful write; its limit test counts those rows, so Load must run before the first
 * Add. THolidaySets holds no rows and queries the tables at each call. Results of attendance
 * statements are dropped, so what a caller gets back tells of the station's own tables.
 */
#include "access/Holidays.h"

#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

namespace {

QString intlAlreadyDefined() { return InIntern(845, QStringLiteral("is already defined.")); }

// Reads just the first eight characters, so "20241225 00:00" still gives 25 December 2024. Text
// that is no such date gives a null QDate.
QDate fromDigits(const QString &text) { return QDate::fromString(text.trimmed().left(8), QStringLiteral("yyyyMMdd")); }

// Takes both stored forms of a date, so Load need not know which kind of database it reads.
QDate dateOf(const TField &f)
{
    const QString text = f.AsString().trimmed();
    // Eight characters without a dash are digits, as in "20241225". The dash test keeps a short
    // date such as "24-12-25", also eight characters long, for the field's own conversion.
    if (text.size() == 8 && !text.contains(QLatin1Char('-'))) return fromDigits(text);
    return f.AsDateTime().date();
}

// False, after telling the operator, when a holiday text is more than one line.
bool holidayTextIsOneLine(const QString &text)
{
    if (IsOneLineText(text)) return true;
    // The operator hears of it here, so the callers just return their refusal and leave the error
    // text empty.
    TellOperator(NotOneLineMessage(text), 0, {}, MsgBox::Error);
    return false;
}

} // namespace

QString HolidayDateFormat() { return YmdDates ? QStringLiteral("yyyy/mm/dd") : QStringLiteral("dd/mm/yyyy"); }
// Must keep the same order of year, month and day as HolidayDateFormat, because Add parses the
// typed text by that format.
QString HolidayDateMask() { return YmdDates ? QStringLiteral("0000/00/00;1;_") : QStringLiteral("00/00/0000;1;_"); }

// The format decides just one thing: whether the year is the first or the last part. The month is
// the middle part either way, and a format that does not start with "yyyy" is read as day, month,
// year. Single digits pass, so "5/1/24" is 5 January 2024.
bool ParseHolidayDate(const QString &text, const QString &format, QDate &date, QString &error)
{
    error.clear();
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    bool ok = parts.size() == 3;
    int d = 0, m = 0, y = 0;
    int yearDigits = 4;
    if (ok) {
        const bool yearFirst = format.startsWith(QLatin1String("yyyy"));
        const QString ys = parts[yearFirst ? 0 : 2].trimmed();
        bool a = false, b = false, c = false;
        y = ys.toInt(&a);
        m = parts[1].trimmed().toInt(&b);
        d = parts[yearFirst ? 2 : 0].trimmed().toInt(&c);
        // The length of the typed year counts, not its value: "24" is completed to 2024 below,
        // while "0024" has four digits and stays the year 24.
        yearDigits = int(ys.size());
        ok = a && b && c && (yearDigits == 2 || yearDigits == 4);
    }
    // "00" to "89" become 2000 to 2089, and "90" to "99" become 1990 to 1999.
    if (ok && yearDigits == 2) y += y < 90 ? 2000 : 1900;
    if (ok) date = QDate(y, m, d);
    // QDate is invalid for a day the calendar lacks, such as 31/02/2024, so a badly formed text
    // and an impossible date end in the same message.
    if (!ok || !date.isValid()) {
        error = QLatin1Char('\'') + text.trimmed() + QStringLiteral("' is not a valid date");
        // A refused text leaves a null date, so a caller cannot go on with a half-read one.
        date = QDate();
        return false;
    }
    return true;
}

QString HolidayDateText(const QDate &date, const QString &format) { return date.isValid() ? FormatDateTime(format, date) : QString(); }

// Inserts and deletes in the attendance database both bind this text. Changing its form would
// leave the rows already stored there unmatched.
QString HolidayDigits(const QDate &date) { return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString(); }

// ====================================================================== the holiday list

THolidayList::THolidayList(StationDb &db) : db_(db)
{
    // The lambda holds db by reference, so the StationDb must outlive this list. A caller may put
    // another function in its place after construction.
    AttendanceSQL = [&db](const QString &sql, const QVariantMap &params) { return db.RunSQL(db.PZPQuery, sql, params, false); };
}

bool THolidayList::server() const { return DBType == QLatin1String("S"); }

// Used for the inserted value and for the where clauses alike, so a date is looked for in the form
// it was stored in.
QVariant THolidayList::stored(const QDate &date) const { return server() ? QVariant(HolidayDigits(date)) : QVariant(date); }

bool THolidayList::run(const QString &sql, const QVariantMap &params, bool open)
{
    TQuery q(db_.Database1.DatabaseName);
    return db_.RunSQL(q, sql, params, open);
}

bool THolidayList::attendance(const QString &sql, const QVariantMap &params)
{
    // An empty function counts as a failed statement; calling it would throw
    // std::bad_function_call.
    return AttendanceSQL && AttendanceSQL(sql, params);
}

bool THolidayList::Load()
{
    // Cleared before the query, so a failed read leaves an empty list and not the rows of an
    // earlier one.
    rows_.clear();
    TQuery q(db_.Database1.DatabaseName);
    // RunSQL also returns false for a query that opened without rows. Active() tells the two
    // apart: an empty table is a successful load, a failed read is not.
    if (!db_.RunSQL(q, QStringLiteral("select * from holdate order by Date"), true)) return q.Active();
    for (q.First(); !q.Eof(); q.Next())
        rows_.append({dateOf(q.FieldByName(QStringLiteral("Date"))), q.FieldByName(QStringLiteral("Description")).AsString().trimmed()});
    return true;
}

THolidaySave THolidayList::Add(const QString &dateText, const QString &typed, QString &error)
{
    // Blanks around a description are never part of it.
    const QString description = typed.trimmed();
    error.clear();
    if (!holidayTextIsOneLine(description)) return THolidaySave::NotOneLine;
    // Counts the rows of the last Load: with 19 the new date still fits, with 20 it is refused
    // before its text is even parsed.
    if (Full()) return THolidaySave::Full;
    QDate date;
    if (!ParseHolidayDate(dateText, HolidayDateFormat(), date, error)) return THolidaySave::InvalidDate;
    const QVariantMap params{{QStringLiteral("d"), stored(date)}, {QStringLiteral("s"), description}};
    // With open set, true means a row was found. The table is asked and not rows_, so a date
    // stored since the last Load is noticed too.
    if (run(QStringLiteral("select * from holdate where date=:d"), params, true)) {
        error = dateText.trimmed() + QLatin1Char(' ') + intlAlreadyDefined();
        return THolidaySave::AlreadyDefined;
    }
    if (!run(QStringLiteral("insert into holdate values(:d,:s)"), params)) return THolidaySave::Failed;
    Changed = true;
    mirrorSave(date, description);
    // Brings Rows() and Full() up to date. Its result is ignored because the date is already
    // stored, whether or not the list can be read again.
    Load();
    return THolidaySave::Saved;
}

bool THolidayList::Edit(const QDate &date, const QString &typed)
{
    // Blanks around a description are never part of it.
    const QString description = typed.trimmed();
    if (!holidayTextIsOneLine(description)) return false;
    if (!run(QStringLiteral("update holdate set  description=:s where date=:d"),
             {{QStringLiteral("d"), stored(date)}, {QStringLiteral("s"), description}}))
        return false;
    Changed = true;
    // The mirror replaces the whole row, so an edited holiday that the attendance database lacks
    // is created there.
    mirrorSave(date, description);
    Load();
    return true;
}

// Deletes the date's row and inserts it anew, which lets one routine serve both Add and Edit and
// leaves no second row for the date. The database kind selects which link options count.
void THolidayList::mirrorSave(const QDate &date, const QString &description)
{
    // Digits in both branches, even where the station's own table holds real dates.
    const QVariantMap params{{QStringLiteral("d"), HolidayDigits(date)}, {QStringLiteral("s"), description}};
    const QString insert = QStringLiteral("insert into holdate values(:d,:s)");
    const auto &o = IniCfg.Options;
    if (!server()) {
        if (!(o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link)) return;
        DText(10, QStringLiteral("Save holiday"));
        attendance(QStringLiteral("delete from holdate where  holdate.\"date\"=:d"), params);
        attendance(insert, params);
        return;
    }
    if (!o.Sulcrin_Link) return;
    DText(10, QStringLiteral("Save holiday"));
    const QString remove = QStringLiteral("delete from holdate where date=:d");
    attendance(remove, params);
    attendance(insert, params);
    DText(20, StatementWithValues(remove, params));
    DText(20, StatementWithValues(insert, params));
}

bool THolidayList::Delete(const QDate &date)
{
    // The station's row goes first: if that fails, the attendance row stays and Changed is not
    // set.
    if (!run(QStringLiteral("delete from holdate where date=:d"), {{QStringLiteral("d"), stored(date)}})) return false;
    const QVariantMap digits{{QStringLiteral("d"), HolidayDigits(date)}};
    if (server() && IniCfg.Options.Sulcrin_Link) attendance(QStringLiteral("delete from holdate where date=:d"), digits);
    if (IniCfg.Options.ZWTMS) attendance(QStringLiteral("delete from holdate where  holdate.\"date\"=:d"), digits);
    Changed = true;
    Load();
    return true;
}

// Empties the attendance list and writes it again from the rows just loaded, so dates known only
// there disappear. No link option is tested here; calling it is the decision to send.
void THolidayList::UpdateTMSHoliday()
{
    try {
        Load();
        DText(0, QStringLiteral("UpdateTMSHoliday:") + QString::number(rows_.size()));
        attendance(QStringLiteral("delete from holdate"), {});
        for (const THoliday &h : rows_)
            attendance(QStringLiteral("insert into holdate values(:d,:s)"),
                       {{QStringLiteral("d"), HolidayDigits(h.Date)}, {QStringLiteral("s"), h.Description}});
    } catch (const std::exception &e) {
        // An exception ends the transfer and is logged here; the caller is not told.
        DText(999, QStringLiteral("<UpdTMSHoliday>") + ExceptionText(e));
    }
}

// ====================================================================== holiday sets

THolidaySets::THolidaySets(StationDb &db) : db_(db)
{
    AttendanceSQL = [&db](const QString &sql, const QVariantMap &params) { return db.RunSQL(db.PZPQuery, sql, params, false); };
}

bool THolidaySets::run(const QString &sql, const QVariantMap &params, bool open)
{
    TQuery q(db_.Database1.DatabaseName);
    return db_.RunSQL(q, sql, params, open);
}

bool THolidaySets::attendance(const QString &sql, const QVariantMap &params)
{
    return AttendanceSQL && AttendanceSQL(sql, params);
}

bool THolidaySets::anyAttendanceLink() const
{
    // Unlike the single list's mirror, the sets do not look at the database kind: one of these
    // options is enough.
    const auto &o = IniCfg.Options;
    return o.Sulcrin_Link || o.Vandrel_Link || o.ZarvTime_Link;
}

QList<THolidaySet> THolidaySets::Sets()
{
    QList<THolidaySet> sets;
    TQuery q(db_.Database1.DatabaseName);
    // A failed read and an empty table both give an empty list.
    if (db_.RunSQL(q, QStringLiteral("select * from HSMain order by Tag_Name"), true))
        for (q.First(); !q.Eof(); q.Next())
            sets.append({q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed(),
                         q.FieldByName(QStringLiteral("Description")).AsString().trimmed()});
    return sets;
}

bool THolidaySets::PurgeDepartments()
{
    TQuery q(db_.Database1.DatabaseName);
    // Without departments there is nothing to compare with: the list in "not in ()" would be
    // empty, so the step ends as a success and leaves the assignments alone.
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from user1"), true)) return true;
    QStringList marks;
    QVariantMap params;
    for (q.First(); !q.Eof(); q.Next()) {
        // One parameter for each department: three of them give "not in (:d0,:d1,:d2)". Binding
        // the names lets them hold quotes or commas without upsetting the statement.
        const QString name = QStringLiteral("d%1").arg(marks.size());
        marks << QLatin1Char(':') + name;
        params.insert(name, q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed());
    }
    const QString sql = QStringLiteral("delete from HSDept where department not in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    const bool ok = run(sql, params);
    // Department assignments go by TimeClockOn() here, as in Assign and Release, and not by the
    // link options.
    if (TimeClockOn()) attendance(sql, params);
    return ok;
}

QList<THoliday> THolidaySets::Dates(const QString &set)
{
    QList<THoliday> dates;
    TQuery q(db_.Database1.DatabaseName);
    // An empty name reads the dates of every set, ordered by set first. The result carries no set
    // name, so a date held by two sets appears twice with nothing to tell them apart.
    const bool found = set.isEmpty()
                           ? db_.RunSQL(q, QStringLiteral("select * from HSDet order by Tag_Name, H_Date"), true)
                           : db_.RunSQL(q, QStringLiteral("select * from HSDet where Tag_Name=:t order by H_Date"),
                                        {{QStringLiteral("t"), set}}, true);
    if (found)
        for (q.First(); !q.Eof(); q.Next())
            dates.append({fromDigits(q.FieldByName(QStringLiteral("H_Date")).AsString()),
                          q.FieldByName(QStringLiteral("H_Desc")).AsString().trimmed()});
    return dates;
}

QStringList THolidaySets::FreeDepartments()
{
    QStringList free;
    // Two queries, because d is run again for each department while q is still being walked.
    TQuery q(db_.Database1.DatabaseName), d(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from user1 order by tag_name"), true)) return free;
    for (q.First(); !q.Eof(); q.Next()) {
        const QString dept = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
        if (!db_.RunSQL(d, QStringLiteral("select * from HSDept where  department=:d"), {{QStringLiteral("d"), dept}}, true))
            free << dept;
    }
    return free;
}

QStringList THolidaySets::SetDepartments(const QString &set)
{
    QStringList depts;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from HSDept where holiday_tag=:t order by department"), {{QStringLiteral("t"), set}}, true))
        for (q.First(); !q.Eof(); q.Next()) depts << q.FieldByName(QStringLiteral("Department")).AsString().trimmed();
    return depts;
}

bool THolidaySets::SaveSet(const QString &tag, const QString &typed)
{
    // Blanks around a description are never part of it.
    const QString description = typed.trimmed();
    const QString t = tag.trimmed();
    if (t.isEmpty()) return false;
    if (!holidayTextIsOneLine(t) || !holidayTextIsOneLine(description)) return false;
    const QVariantMap params{{QStringLiteral("t"), t}, {QStringLiteral("s"), description}};
    // The look-up chooses between update and insert. The tag was trimmed above, so " A " changes
    // the set "A" and does not create another. HSMain itself is not repeated in the attendance
    // database, here or in DeleteSet.
    if (run(QStringLiteral("select * from HSMain where tag_name=:t"), params, true))
        return run(QStringLiteral("update HSMain set description=:s where tag_name=:t"), params);
    return run(QStringLiteral("insert into HSMain(Tag_Name,Description) values(:t,:s)"), params);
}

bool THolidaySets::DeleteSet(const QString &tag)
{
    const QVariantMap params{{QStringLiteral("t"), tag}};
    const QString dates = QStringLiteral("delete from HSDet where tag_name=:t");
    const QString depts = QStringLiteral("delete from HSDept where holiday_tag=:t");
    bool ok = run(dates, params);
    // run() stands to the left of && so that this delete is carried out even when the one before
    // it failed; the other way round it would be skipped. The result is true only if all three
    // succeed.
    ok = run(QStringLiteral("delete from HSMain where tag_name=:t"), params) && ok;
    ok = run(depts, params) && ok;
    if (anyAttendanceLink()) {
        attendance(dates, params);
        attendance(depts, params);
    }
    return ok;
}

THolidaySave THolidaySets::AddDate(const QString &set, const QString &dateText, const QString &typed, QString &error)
{
    // Blanks around a description are never part of it.
    const QString description = typed.trimmed();
    error.clear();
    // Must come before the count below: Dates() takes an empty name as every set and would measure
    // the limit against all their dates together.
    if (set.trimmed().isEmpty()) return THolidaySave::Failed;
    if (!holidayTextIsOneLine(description)) return THolidaySave::NotOneLine;
    // The limit holds for each set by itself, counted from the table at this moment.
    if (Dates(set).size() >= MaxHolidays) return THolidaySave::Full;
    QDate date;
    // Sets read the day first whatever YmdDates says: "05/12/2024" is 5 December.
    if (!ParseHolidayDate(dateText, QStringLiteral("dd/mm/yyyy"), date, error)) return THolidaySave::InvalidDate;
    const QString digits = HolidayDigits(date);
    // The insert names no columns, so its four values must follow the column order of HSDet; "e"
    // fills the fourth with an empty text.
    const QVariantMap params{{QStringLiteral("t"), set}, {QStringLiteral("d"), digits}, {QStringLiteral("s"), description},
                             {QStringLiteral("e"), QString()}};
    // Only the same date in the same set is a duplicate; another set may hold it too.
    if (run(QStringLiteral("select * from HSDet where H_Date=:d and Tag_Name=:t"), params, true)) {
        error = dateText.trimmed() + QLatin1Char(' ') + intlAlreadyDefined();
        return THolidaySave::AlreadyDefined;
    }
    if (!run(QStringLiteral("insert into HSDet values(:t,:d,:s,:e)"), params)) return THolidaySave::Failed;
    mirrorDate(set, digits, description);
    return THolidaySave::Saved;
}

bool THolidaySets::EditDate(const QString &set, const QDate &date, const QString &typed)
{
    // Blanks around a description are never part of it.
    const QString description = typed.trimmed();
    if (!holidayTextIsOneLine(description)) return false;
    const QString digits = HolidayDigits(date);
    if (!run(QStringLiteral("update HSDet set  H_Desc=:s where H_Date=:d and Tag_Name=:t"),
             {{QStringLiteral("t"), set}, {QStringLiteral("d"), digits}, {QStringLiteral("s"), description}}))
        return false;
    mirrorDate(set, digits, description);
    return true;
}

// Delete and insert together replace the row, for a new date and a changed description alike. The
// insert names three columns, so a further column there would take its default.
void THolidaySets::mirrorDate(const QString &set, const QString &digits, const QString &description)
{
    if (!anyAttendanceLink()) return;
    const QVariantMap params{{QStringLiteral("t"), set}, {QStringLiteral("d"), digits}, {QStringLiteral("s"), description}};
    attendance(QStringLiteral("delete from hsdet where  tag_name=:t and h_date=:d"), params);
    attendance(QStringLiteral("insert into hsdet(tag_name,h_date,h_desc) values(:t,:d,:s)"), params);
}

bool THolidaySets::DeleteDate(const QString &set, const QDate &date)
{
    const QVariantMap params{{QStringLiteral("t"), set}, {QStringLiteral("d"), HolidayDigits(date)}};
    const bool ok = run(QStringLiteral("delete from HSDet where H_Date=:d and Tag_name=:t"), params);
    if (TimeClockOn() && anyAttendanceLink()) attendance(QStringLiteral("delete from hsdet where  h_date=:d and tag_name=:t"), params);
    return ok;
}

// Does not test whether the department already belongs to a set; FreeDepartments lists those that
// do not. The attendance statement runs first, but only the station's result is returned.
bool THolidaySets::Assign(const QString &set, const QString &department)
{
    const QString sql = QStringLiteral("insert into HSDept(Holiday_Tag,Department) values(:t,:d)");
    const QVariantMap params{{QStringLiteral("t"), set}, {QStringLiteral("d"), department}};
    if (TimeClockOn()) attendance(sql, params);
    return run(sql, params);
}

bool THolidaySets::Release(const QString &set, const QString &department)
{
    // Both names must match, so an assignment of the department to another set stays.
    const QString sql = QStringLiteral("delete from HSDept where holiday_tag=:t and Department=:d");
    const QVariantMap params{{QStringLiteral("t"), set}, {QStringLiteral("d"), department}};
    if (TimeClockOn()) attendance(sql, params);
    return run(sql, params);
}
