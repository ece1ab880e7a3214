/*
 * Keeps the shift of each group and day in pz_sfgrp and hands a holder's day to the attendance
 * program again. ReprocessThis finds the holder's group, makes sure that the group has a shift for
 * the date, writes the link's refresh file and queues a map record. UpdateDefShiftGroup fills the
 * gaps of a whole month for groups G0 to G4. Both look a day up with storedShift and add it with
 * insertShift, and both can take the shift from the weekly schedule. Dates travel as yyyyMMdd
 * text, which sorts in calendar order.
 */
#include "net/attendance/ShiftGroups.h"

#include "comm/trans/AttendanceLinks.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "net/attendance/AttendanceFiles.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/GuardedPath.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace shiftgroups_detail {
// Sunday first, as the schedule row and file name the days.
const char *const DayKeys[7] = {"Sun", "Mon", "Tue", "Wed", "Thurs", "Fri", "Sat"};
// The order must stay that of DayKeys: weeklySchedule copies the columns in this sequence and its
// callers pick from the list with sundayFirst.
const char *const DayColumns[7] = {"sun_sch", "mon_sch", "tue_sch", "wed_sch", "thurs_sch", "fri_sch", "sat_sch"};

// Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and leaves Monday to
// Saturday as 1 to 6.
int sundayFirst(const QDate &day) { return day.dayOfWeek() % 7; }

// Text that is not a real calendar day, such as 20240230, gives an invalid QDate.
QDate dateOf(const QString &yyyymmdd) { return QDate::fromString(yyyymmdd, QStringLiteral("yyyyMMdd")); }

// The shift of the group on that day in pz_sfgrp, or nothing when there is no row.
std::optional<QString> storedShift(StationDb &db, const QString &group, const QString &date)
{
    // This replaces whatever PZPQuery held, so a caller must copy the fields it still needs before
    // calling.
    if (!db.RunSQL(db.PZPQuery, QStringLiteral("select * from pz_sfgrp where sgroup_tag=:g and shift_date=:d"),
                   {{QStringLiteral("g"), group}, {QStringLiteral("d"), date}}, true))
        return std::nullopt;
    return db.PZPQuery.FieldByName(QStringLiteral("shift_tag")).AsString();
}

// Writes through PZPQuery2, which leaves the result open in PZPQuery untouched. It does not look
// for an existing row, so callers ask storedShift first.
bool insertShift(StationDb &db, const QString &group, const QString &date, const QString &shift)
{
    return db.RunSQL(db.PZPQuery2, QStringLiteral("insert into pz_sfgrp(sgroup_tag,shift_date,shift_tag) values (:g,:d,:s)"),
                     {{QStringLiteral("g"), group}, {QStringLiteral("d"), date}, {QStringLiteral("s"), shift}}, false);
}

// The first settings_ini row's shift for each weekday, Sunday first; nothing without a row.
std::optional<QStringList> weeklySchedule(StationDb &db)
{
    // A query of its own keeps the shared ones free. A list that is returned has seven entries, so
    // an index from sundayFirst is within range, though an entry may be empty text.
    TQuery q(db.Database2.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from settings_ini"), true)) return std::nullopt;
    QStringList week;
    for (const char *column : DayColumns) week << q.FieldByName(QLatin1String(column)).AsString().trimmed();
    return week;
}

// The group's place in the list becomes a letter: G0 gives a, G2 gives c and G4 gives e. Any other
// group gives an empty shift.
QString defaultSulcrinShift(const QString &group)
{
    static const QStringList groups{QStringLiteral("G0"), QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3"), QStringLiteral("G4")};
    const qsizetype i = groups.indexOf(group);
    return i < 0 ? QString() : QString(QChar(char16_t(u'a' + i)));
}

QString vandrelShift(const QDate &day, const QString &group)
{
    const QString file = FindFileNoCase(GuardedJoin(TAttendanceLinks::PeskarDir(), QStringLiteral("settings.ini")));
    const QString value = IniFile(file).ReadString(QStringLiteral("BasicSchedule"), VandrelScheduleKey(day, group), QString());
    // A day marked off is stored as _REST_. Other values are passed on as the file gives them.
    return value.trimmed() == QLatin1String("off") ? QStringLiteral("_REST_") : value;
}
} // namespace shiftgroups_detail

int DaysInMonthText(const QString &date)
{
    // Zero means that the text is too short or has no valid month. For 20240215 the year is 2024
    // and the month 2, so the result is 29. The day digits are not looked at.
    if (date.size() < 8) return 0;
    bool yearOk = false, monthOk = false;
    const int year = date.left(4).toInt(&yearOk), month = date.mid(4, 2).toInt(&monthOk);
    if (!yearOk || !monthOk || month < 1 || month > 12) return 0;
    if (month == 2) return QDate::isLeapYear(year) && year > 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

// The record is TRPT, the date twice and the statement, with no separators: 20240215 begins
// TRPT2024021520240215select. The date goes in as passed, so its length fixes where the statement
// starts.
QString AttendanceMapRecord(const QString &staff, const QString &date)
{
    // The attendance program runs the statement as it stands, and the staff number may come
    // from a mobile request: a quote in it is doubled so that it stays inside the literal.
    QString literal = staff.trimmed();
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("TRPT") + date + date + QStringLiteral("select * from cards c, pz_cdext x where ") +
           QStringLiteral("c.staff_number=x.staff_number and c.staff_number=") + QLatin1Char('\'') + literal + QLatin1Char('\'');
}

QString VandrelScheduleKey(const QDate &day, const QString &group)
{
    using namespace shiftgroups_detail;
    QString key = QLatin1String(DayKeys[sundayFirst(day)]);
    // G0 uses the bare day name and the other groups add their digit, so a Thursday is Thurs for
    // G0 and Thurs3 for G3.
    if (group != QLatin1String("G0")) key += group.mid(1, 1);
    return key;
}

// False means that the holder has no pz_cdext row, the record could not be queued or an exception
// was caught. With no attendance link on, nothing is queued and the answer is true.
bool ReprocessThis(StationDb &db, TAttendanceMapBuffer &queue, const QString &staff, const QString &date)
{
    using namespace shiftgroups_detail;
    try {
        const auto &o = IniCfg.Options;
        if (o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link) {
            if (!db.RunSQL(db.PZPQuery, QStringLiteral("select * from pz_cdext where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) {
                DText(10, QStringLiteral("<ReprocessT> No such staff in TMS DB: ") + staff);
                return false;
            }
            // The group is copied out now because storedShift reuses PZPQuery for its own select.
            const QString group = db.PZPQuery.FieldByName(QStringLiteral("shift_grp")).AsString().trimmed();
            const std::optional<QString> stored = storedShift(db, group, date);
            if (o.Vandrel_Link) {
                // For Vandrel the schedule in settings.ini decides, so a stored shift that differs
                // is overwritten. The other links keep a stored row as it is.
                const QString shift = vandrelShift(dateOf(date), group);
                if (!stored) insertShift(db, group, date, shift);
                else if (*stored != shift)
                    db.RunSQL(db.PZPQuery2, QStringLiteral("update pz_sfgrp set shift_tag=:s where shift_date=:d and sgroup_tag=:g"),
                              {{QStringLiteral("s"), shift}, {QStringLiteral("d"), date}, {QStringLiteral("g"), group}}, false);
            } else if (!stored) {
                QString shift;
                if (o.ZarvTime_Link) {
                    // G0 gets a, while G3 gets G3_a.
                    shift = group == QLatin1String("G0") ? QStringLiteral("a") : group + QStringLiteral("_a");
                } else {
                    const std::optional<QStringList> week = weeklySchedule(db);
                    const QDate day = dateOf(date);
                    // An invalid date has weekday 0, which sundayFirst would take for Sunday, so
                    // it is sent to the group's default letter instead.
                    shift = week && day.isValid() ? week->at(sundayFirst(day)) : defaultSulcrinShift(group);
                }
                insertShift(db, group, date, shift);
            }
            if (o.ZarvTime_Link) WriteRefreshFile(QStringLiteral("zarvtime.rfh"));
            else if (o.Vandrel_Link) WriteRefreshFile(QStringLiteral("vandrel.rfh"));
        }
        DText(20, QStringLiteral("Reprocess: stf,date_s=") + staff + QLatin1Char(',') + date);
        return !AttendanceLinkOn() || queue.Put(AttendanceMapRecord(staff, date));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReprocessThis>") + ExceptionText(e));
        return false;
    }
}

void UpdateDefShiftGroup(StationDb &db, const QDate &today)
{
    using namespace shiftgroups_detail;
    try {
        const QString month = today.toString(QStringLiteral("yyyyMM"));
        // Day 31 serves as the upper bound for shorter months too, because the dates are compared
        // as text: 20240229 still sorts below 20240231.
        const QString first = month + QStringLiteral("01"), last = month + QStringLiteral("31");
        const int days = DaysInMonthText(first);
        std::optional<QStringList> week;
        bool weekRead = false;
        for (int g = 0; g <= 4; ++g) {
            const QString group = QStringLiteral("G") + QString::number(g);
            TQuery q(db.Database2.DatabaseName);
            int rows = 0;
            if (db.RunSQL(q, QStringLiteral("select count(*) from pz_sfgrp where sgroup_tag=:g and shift_date>=:f and shift_date<=:l"),
                          {{QStringLiteral("g"), group}, {QStringLiteral("f"), first}, {QStringLiteral("l"), last}}, true))
                rows = q.Fields(0).AsInteger();
            // A full month is skipped without a look at its days. An invalid today gives 0 days,
            // so each group is skipped here and nothing is written.
            if (rows >= days) continue;
            // The schedule is read when the first incomplete group needs it. The flag is separate
            // from week so that a schedule that was not found is not asked for again.
            if (!weekRead) {
                week = weeklySchedule(db);
                weekRead = true;
            }
            const QDate start(today.year(), today.month(), 1);
            for (int d = 0; d < days; ++d) {
                const QDate day = start.addDays(d);
                const QString date = day.toString(QStringLiteral("yyyyMMdd"));
                // Days that already have a shift are left alone, so running this again in the same
                // month adds just what is missing.
                if (storedShift(db, group, date)) continue;
                // Without a schedule row, each group gets a here, whereas ReprocessThis picks a
                // letter by group for Sulcrin.
                insertShift(db, group, date, week ? week->at(sundayFirst(day)) : QStringLiteral("a"));
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdDefShift>") + ExceptionText(e));
    }
}
