/*
 * Looks for records that still name a timer, a time zone or an access level, so an editor can
 * refuse to delete it. The checks only read: each runs a query, stops at the first use and builds
 * the reason from that row. Their exceptions go through failed, which turns an unreadable table
 * into "in use". IsTzInAccLvl stands apart: it gives no reason text and serves the decision
 * whether a reader's slot may be freed.
 */
#include "access/RefChecks.h"

#include "access/SlotCompiler.h"
#include "comm/commands/SlotLookups.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

namespace {
using query_fields::trimmedField;
} // namespace

TRefChecks::TRefChecks(StationDb &db) : db_(db) {}

// The same setting picks the name column in cardUse, so table and column have to change together.
QString TRefChecks::CardTable() { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("Cards"); }

// The result is always true, so a catch block can return it directly as "in use"; the reason is
// replaced by the error text.
bool TRefChecks::failed(const QString &tag, const std::exception &e, QString &reason)
{
    DText(999, tag + ExceptionText(e));
    reason = QStringLiteral("(cannot be checked: ") + ExceptionText(e) + QLatin1Char(')');
    return true;
}

bool TRefChecks::timerUse(const QString &tag, const QString &timer, bool sql, QString &reason)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        // All zones are read and compared here because the timer may stand in any of the day
        // columns. The order by tag name settles which zone is named when several use the timer.
        q.SetSQL(QStringLiteral("select * from tzones order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            for (const QString &day : DayTimerColumns()) {
                // The timer is compared as given. An empty one would match the first empty day
                // column, so callers need to pass a real name.
                if (trimmedField(q, day) != timer) continue;
                const QString zone = trimmedField(q, QStringLiteral("Tag_Name"));
                // The flag changes only the wording, not the search; the translated text is used
                // only in the other branch.
                if (sql)
                    reason = QLatin1Char('(') + timer + QStringLiteral(" used in Time Zone \"") + zone + QLatin1Char(')');
                else
                    reason = QStringLiteral("(\"") + timer + QStringLiteral("\" ") +
                             (IntlMode ? GetIText(897) : QStringLiteral("used in Time Zone")) + QStringLiteral(":\"") + zone +
                             QStringLiteral("\")");
                return true;
            }
        }
        return false;
    } catch (const std::exception &e) {
        return failed(tag, e, reason);
    }
}

bool TRefChecks::IsTimerInUsed(const QString &timer, QString &reason) { return timerUse(QStringLiteral("<IsTmrInUsed>"), timer, false, reason); }
bool TRefChecks::SQL_IsTimerInUsed(const QString &timer, QString &reason)
{
    return timerUse(QStringLiteral("<SQLIsTmrInUsed>"), timer, true, reason);
}

bool TRefChecks::IsTimeZoneInAcclvl(const QString &zone, QString &reason)
{
    try {
        // Levels in their order and, within a level, its rows: the first level found is named.
        TQuery q(db_.Database1.DatabaseName);
        // The join counts only rows whose level still has its accmain record; a row in acclvl
        // without one does not hold the zone here.
        q.SetSQL(QStringLiteral("select m.tag_name from accmain m join acclvl d on d.acc_tag = m.tag_name "
                                "where d.acc_Tz = :z order by m.tag_name"));
        q.SetParam(QStringLiteral("z"), zone);
        q.Open();
        if (q.IsEmpty()) return false;
        // Only the first row is read, which by the order is the first level name using the zone.
        reason = QLatin1Char('(') + zone + QStringLiteral(" is used by ") + q.Fields(0).AsString().trimmed() + QLatin1Char(')');
        return true;
    } catch (const std::exception &e) {
        return failed(QStringLiteral("<IsTzinAcclvl>"), e, reason);
    }
}

bool TRefChecks::IsTimeZoneInReaders(const QString &zone, QString &reason)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from rdrmain order by tag_name"));
        q.Open();
        QStringList cols;
        // Gives Acc_TZ0 to Acc_TZ9; with the two automatic zones added, 12 columns are compared
        // for each reader.
        for (int i = 0; i < 10; ++i) cols << QStringLiteral("Acc_TZ") + QString::number(i);
        cols << QStringLiteral("Auto_LR_Tz") << QStringLiteral("Auto_Pin_Tz");
        for (q.First(); !q.Eof(); q.Next()) {
            for (const QString &col : cols) {
                // An empty zone would match the first empty column of a reader and be reported as
                // used.
                if (trimmedField(q, col) != zone) continue;
                reason = QLatin1Char('(') + zone + QStringLiteral(" used in ") + trimmedField(q, QStringLiteral("Tag_Name")) +
                         QStringLiteral(" )");
                return true;
            }
        }
        return false;
    } catch (const std::exception &e) {
        return failed(QStringLiteral("<IsTZoneInRdrs>"), e, reason);
    }
}

bool TRefChecks::SQL_IsTimeZoneInReaders(const QString &zone, QString &reason) { return IsTimeZoneInReaders(zone, reason); }

bool TRefChecks::IsTimeZoneInUsed(const QString &zone, QString &reason)
{
    // The readers are searched only when no level uses the zone. If the level check cannot read
    // its table it answers true, and its reason is the one shown.
    return IsTimeZoneInAcclvl(zone, reason) || IsTimeZoneInReaders(zone, reason);
}

bool TRefChecks::cardUse(const QString &tag, const QString &column, const QString &level, const QString &usedBy, QString &reason)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        // Table and column names are joined into the text, so callers pass fixed names; the level
        // itself is bound. There is no order, so which holder is named among several is up to the
        // database.
        q.SetSQL(QStringLiteral("select * from ") + CardTable() + QStringLiteral(" where ") + column + QStringLiteral("=:l"));
        q.SetParam(QStringLiteral("l"), level);
        q.Open();
        if (q.IsEmpty()) return false;
        const QString name = trimmedField(q, FirstLastNames ? QStringLiteral("FirstName") : QStringLiteral("Name"));
        // The usedBy text brings its own blanks on both sides, since level and card number are
        // joined to it directly.
        reason = QLatin1Char('(') + level + usedBy + trimmedField(q, QStringLiteral("Card_Number")) + QLatin1Char(' ') + name +
                 QStringLiteral(" )");
        return true;
    } catch (const std::exception &e) {
        return failed(tag, e, reason);
    }
}

bool TRefChecks::IsAcclvlInUsed(const QString &level, QString &reason)
{
    // The database kind changes only the wording of the reason; table and condition are the same
    // for both.
    const bool sql = DBType == QLatin1String("S");
    return cardUse(QStringLiteral("<IsAccLvlInUsed>"), QStringLiteral("access_level"), level,
                   sql ? QStringLiteral(" is used by ") : QStringLiteral(" used by "), reason);
}

bool TRefChecks::IsFlrAcclvlInUsed(const QString &level, QString &reason)
{
    return cardUse(QStringLiteral("<IsFlrAcclvlinUsed>"), QStringLiteral("floor_access"), level, QStringLiteral(" used by "), reason);
}

bool TRefChecks::IsTzInAccLvl(const QString &readerTag, const QString &zone)
{
    // Answered before any query, so the free word counts as in use even when the database cannot
    // be read.
    if (zone == NoAccWord()) return true;
    try {
        TQuery q(db_.Database1.DatabaseName);
        // Unlike IsTimeZoneInAcclvl this asks about one reader and does not join accmain, so a row
        // counts even when its level has no main record.
        q.SetSQL(QStringLiteral("select * from acclvl where reader_tag=:r and acc_Tz=:z"));
        q.SetParam(QStringLiteral("r"), readerTag);
        q.SetParam(QStringLiteral("z"), zone);
        q.Open();
        return !q.IsEmpty();
    } catch (const std::exception &e) {
        // Logged here and not through failed, because this check has no reason text to fill.
        DText(999, QStringLiteral("<IsTZinAccLvl>") + ExceptionText(e));
        return true;
    }
}
