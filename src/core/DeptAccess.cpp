/*
 * Keeps the access groups that limit an operator to certain departments and controllers, and
 * applies those limits. A group exists as its rows in DeptNAcc (departments) and DeptCtrl
 * (controllers), under one tag; TDeptAccess prepares, lists, saves and deletes them through the
 * station's shared queries. The free functions take the other direction: they go from an operator
 * to his group and its limits, then to an SQL condition or a row filter. They use queries of their
 * own, so a caller's result in Query1 or Query2 is not disturbed.
 */
#include "core/DeptAccess.h"

#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include <QSet>

TDeptAccess::TDeptAccess(StationDb &db) : db_(db) {}

// The answer runs parallel to items. Items A, B, C with rows C, X give false, false, true: a row
// that is not among the items is passed over. "_ALL_" at any place ticks everything, whatever the
// other rows say.
QList<bool> TicksForRows(const QStringList &items, const QStringList &rows)
{
    QList<bool> ticks(items.size(), false);
    for (const QString &row : rows) {
        if (row == QLatin1String("_ALL_")) {
            ticks.fill(true);
            break;
        }
        const int i = int(items.indexOf(row));
        if (i >= 0) ticks[i] = true;
    }
    return ticks;
}

// Blank tags and "All" in any letter case are refused, which keeps the built-in group from being
// saved over.
bool IsRefusedGroupTag(const QString &tag)
{
    return tag.trimmed().isEmpty() || tag.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0;
}

void TDeptAccess::Prepare()
{
    try {
        db_.CreateIfNotThere(QStringLiteral("DEPTCTRL"));
        db_.CreateIfNotThere(QStringLiteral("DEPTNACC"));
        TQuery &q = db_.Query1;
        bool migrate = false;
        // The "All" row doubles as the mark that the groups were set up before: only when it is
        // missing are the older groups taken over, so later starts do not insert them again.
        if (!db_.RunSQL(q, QStringLiteral("select * from deptnacc where tag_name='All'"), true)) {
            db_.RunSQL(q, QStringLiteral("insert into DeptnAcc(tag_name,dept) values ('All','_ALL_')"), false);
            migrate = true;
        }
        if (!db_.RunSQL(q, QStringLiteral("select * from deptctrl where tag_name='All'"), true))
            db_.RunSQL(q, QStringLiteral("insert into DeptCtrl(tag_name,Ctrl_Tag) values ('All','_ALL_')"), false);
        if (!migrate) return;
        // The older form of the groups: one row per group with up to 32 department columns.
        if (!db_.RunSQL(q, QStringLiteral("select * from deptacc where tag_name<>'All'"), true)) return;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString tag = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
            for (int i = 1; i <= 32; ++i) {
                const QString col = QStringLiteral("D") + QString::number(i);
                // The older table may have fewer than 32 of these columns; the missing ones are
                // skipped.
                if (!q.HasField(col)) continue;
                const QString dept = q.FieldByName(col).AsString().trimmed();
                if (dept.isEmpty()) continue;
                // Runs on Query2 because Query1 is still walking through the old rows.
                db_.RunSQL(db_.Query2, QStringLiteral("insert into DeptNAcc(Tag_Name,Dept) values (:t,:d)"),
                           {{QStringLiteral("t"), tag}, {QStringLiteral("d"), dept}}, false);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DepA.FCr>") + ExceptionText(e));
    }
}

// Trimmed values of one column, in the order of the query. A query that gives nothing yields an
// empty list. It uses Query2, so it must not be called while a caller is still reading from that
// query. Callers whose SQL has no :t pass an empty tag.
QStringList TDeptAccess::column(const QString &sql, const QString &tag, const char *name)
{
    QStringList out;
    TQuery &q = db_.Query2;
    if (db_.RunSQL(q, sql, {{QStringLiteral("t"), tag}}, true))
        for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(QLatin1String(name)).AsString().trimmed();
    return out;
}

QStringList TDeptAccess::Groups()
{
    return column(QStringLiteral("select distinct(tag_name) as tag_name from DeptNAcc order by tag_name"), QString(), "tag_name");
}
QStringList TDeptAccess::AllDepartments() { return column(QStringLiteral("select * from user1 order by tag_name"), QString(), "tag_name"); }
QStringList TDeptAccess::AllControllers() { return column(QStringLiteral("select * from rdrmain order by tag_name"), QString(), "tag_name"); }
QStringList TDeptAccess::GroupDepartments(const QString &tag)
{
    return column(QStringLiteral("select * from DeptNAcc where tag_name=:t"), tag, "Dept");
}
QStringList TDeptAccess::GroupControllers(const QString &tag)
{
    return column(QStringLiteral("select * from DeptCtrl where tag_name=:t"), tag, "Ctrl_Tag");
}

// Replaces the group whole: its old rows go first, then one row is inserted for each department
// and controller, so an entry absent from the lists is removed from the group.
bool TDeptAccess::SaveGroup(const QString &tag, const QStringList &departments, const QStringList &controllers)
{
    if (IsRefusedGroupTag(tag)) return false;
    if (!IsOneLineText(tag)) {
        MsgBox::Inform(EditionName, NotOneLineMessage(tag), MsgBox::Error);
        return false;
    }
    try {
        TQuery &q = db_.Query1;
        const QVariantMap t{{QStringLiteral("t"), tag}};
        bool ok = db_.RunSQL(q, QStringLiteral("Delete from DeptNAcc where Tag_Name=:t"), t, false);
        // &= does not stop at the first failure as && would: the remaining statements still run,
        // and false means that at least one of them failed.
        ok &= db_.RunSQL(q, QStringLiteral("Delete from DeptCtrl where Tag_Name=:t"), t, false);
        for (const QString &d : departments)
            ok &= db_.RunSQL(q, QStringLiteral("Insert into DeptNAcc(Tag_Name,Dept) values(:t,:v)"), {{QStringLiteral("t"), tag}, {QStringLiteral("v"), d}}, false);
        for (const QString &c : controllers)
            ok &= db_.RunSQL(q, QStringLiteral("Insert into DeptCtrl(Tag_Name,Ctrl_Tag) values(:t,:v)"), {{QStringLiteral("t"), tag}, {QStringLiteral("v"), c}}, false);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DAcc.Sav>") + ExceptionText(e));
        return false;
    }
}

// The order matters: the built-in group is passed over silently, a group that an operator still
// has is reported without a question, and only then is the user asked. The SysOpr column photo
// holds the operator's group tag.
TDeptAccess::DeleteResult TDeptAccess::DeleteGroup(const QString &tag)
{
    if (tag == QLatin1String("All")) return DeleteResult::Ignored;
    const QVariantMap t{{QStringLiteral("t"), tag}};
    if (db_.RunSQL(db_.Query1, QStringLiteral("select * from SysOpr where photo=:t"), t, true)) {
        MsgBox::Inform(EditionName, tag + QStringLiteral(" is in use."));
        return DeleteResult::InUse;
    }
    if (!MsgBox::AskYesNo(EditionName, QStringLiteral("Delete ") + tag + QStringLiteral(" ?"), MsgBox::NoByDefault))
        return DeleteResult::Declined;
    db_.RunSQL(db_.Query1, QStringLiteral("delete from DeptNAcc where tag_name=:t"), t, false);
    db_.RunSQL(db_.Query1, QStringLiteral("delete from DeptCtrl where tag_name=:t"), t, false);
    return DeleteResult::Deleted;
}

// An operator who is not found gets the default limits.
TOperatorLimits ReadOperatorLimits(StationDb &db, const QString &userId)
{
    TOperatorLimits limits;
    try {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from sysopr where userid=:u"), {{QStringLiteral("u"), userId}}, true)) return limits;
        // The operator's departmental access group is kept in the column "photo".
        const QString group = q.FieldByName(QStringLiteral("photo")).AsString().trimmed();
        // Answered before the tables are read, because the rows of this group hold the marker
        // "_ALL_" and not names of departments or controllers.
        if (group == QLatin1String("All")) {
            limits.AllDepartments = limits.AllControllers = true;
            return limits;
        }
        // Reuses q, which discards the operator's row; the group was copied out before. Table and
        // column names are put into the SQL as text, so they must be fixed names, while the group
        // is bound as a parameter.
        const auto list = [&](const QString &table, const QString &column) {
            QStringList items;
            if (db.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:g"), {{QStringLiteral("g"), group}}, true))
                for (q.First(); !q.Eof(); q.Next()) items << q.FieldByName(column).AsString().trimmed();
            return items;
        };
        limits.Departments = list(QStringLiteral("DeptNAcc"), QStringLiteral("Dept"));
        limits.Controllers = list(QStringLiteral("DeptCtrl"), QStringLiteral("Ctrl_Tag"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAR>") + ExceptionText(e));
        // Drops what was read before the failure, so that departments without their controllers
        // are not taken for the full limits.
        limits = TOperatorLimits{};
    }
    return limits;
}

// With the department filter switched off, each operator counts as unlimited, whatever group he
// has.
TOperatorLimits OperatorLimits(StationDb &db, const QString &userId)
{
    if (!DeptFilterOn) {
        TOperatorLimits all;
        all.AllDepartments = all.AllControllers = true;
        return all;
    }
    return ReadOperatorLimits(db, userId);
}

// An operator without limits gets an empty function, meaning that no filtering is needed. Callers
// must test for it, since calling an empty std::function throws.
std::function<bool(const QString &device, const QString &card)> LimitsRowFilter(StationDb &db, const TOperatorLimits &limits)
{
    if (limits.AllControllers && limits.AllDepartments) return {};
    // The rows name the card, not its department: the cards of his departments, read once.
    QSet<QString> cards;
    if (!limits.AllDepartments) {
        QVariantMap params;
        TQuery q(db.Query1.DatabaseName);
        if (db.RunSQL(q, QStringLiteral("select card_number from cards where ") + LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("dpt")),
                      params, true))
            for (q.First(); !q.Eof(); q.Next()) cards.insert(q.Fields(0).AsString().trimmed());
    }
    // The limits and the card set are captured by value, so the filter may outlive the arguments
    // and does not query the database for each row. Cards added or moved to another department
    // later are not noticed; build a new filter for that. A row passes only when both its
    // controller and its card are allowed.
    return [limits, cards](const QString &device, const QString &card) {
        return limits.Controller(device) && (limits.AllDepartments || cards.contains(card.trimmed()));
    };
}

// True when at least one card with this staff number belongs to an allowed department. The staff
// number is bound as "s" and the departments as "dpt0", "dpt1" and so on, so the names do not
// clash.
bool StaffWithinLimits(StationDb &db, const TOperatorLimits &limits, const QString &staff)
{
    if (limits.AllDepartments) return true;
    QVariantMap params{{QStringLiteral("s"), staff.trimmed()}};
    TQuery q(db.Query1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("select user1 from cards where staff_number=:s and ") + LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("dpt")),
                     params, true);
}

// Column "user1" with values A and B and mark "dpt" gives "user1 in (:dpt0,:dpt1)" and adds dpt0 =
// A and dpt1 = B to params. An entry of the same name is replaced, so each condition in one
// statement needs its own mark. The column is put in as text and must be a fixed name.
QString LimitCondition(const QString &column, const QStringList &values, QVariantMap &params, const QString &mark)
{
    // No values means nothing is allowed: the condition is false for every row, where leaving it
    // out would let all rows through.
    if (values.isEmpty()) return QStringLiteral("1=0");
    QStringList marks;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString name = mark + QString::number(i);
        marks << QLatin1Char(':') + name;
        params.insert(name, values.at(i));
    }
    return column + QStringLiteral(" in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Takes the quoted values out of an SQL-style list: 'A','B''C' gives A and B'C. Whatever stands
// between the quoted parts is ignored, a pair of quotes with nothing inside gives an empty value,
// and a last value without its closing quote is dropped.
QStringList QuotedListValues(const QString &list)
{
    QStringList values;
    QString cur;
    bool inside = false;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (!inside) {
            if (c == QLatin1Char('\'')) {
                inside = true;
                cur.clear();
            }
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // Two quotes in a row inside a value stand for one; the second is skipped so that it
            // is not read as the closing quote.
            if (i + 1 < list.size() && list.at(i + 1) == QLatin1Char('\'')) {
                cur += c;
                ++i;
            } else {
                inside = false;
                values << cur;
            }
        } else {
            cur += c;
        }
    }
    return values;
}
