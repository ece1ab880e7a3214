/*
 * Writes audit rows with the time, the action, its target and the current operator.
 * AddSelecttoAuditTrail builds a target from the selected readers and passes it to
 * WriteToAuditTrail, which picks the table by database type and, with local tables, has the
 * month's table made before the insert. Exceptions end in the log, so auditing does not interrupt
 * the action being recorded.
 */
#include "core/AuditTrail.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

namespace {
bool localTableExists(StationDb &db, const QString &name)
{
    // The names come from the open connection and are compared without regard to case, so a driver
    // that reports "aud2403" still matches "AUD2403".
    const QStringList tables = db.Database1.Handle().tables();
    for (const QString &t : tables)
        if (t.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}
}

QString AuditTableName(const QDate &date)
{
    return QStringLiteral("AUD") + FormatDateTime(QStringLiteral("yymm"), date);
}

bool CreateAuditTable(StationDb &db, const QString &name)
{
    try {
        TQuery q(db.Query1.DatabaseName);
        // The insert in WriteToAuditTrail names no columns, so its values depend on this column
        // order. The widths 20, 50 and 12 match the Audit...Width constants; change them together.
        q.SetSQL(QStringLiteral("create table ") + name +
                 QStringLiteral(" (ADate varchar(8), ATime varchar(6), ACode varchar(20), ADesc varchar(50), AUser varchar(12))"));
        q.ExecSQL();
        return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<CreateAuditTable>") + ExceptionText(e));
        return false;
    }
}

void WriteToAuditTrail(StationDb &db, const QString &action, const QString &target)
{
    try {
        const QDateTime now = Now();
        const QString date = FormatDateTime(QStringLiteral("yyyymmdd"), now);
        QString table = QStringLiteral("Audit_Trail");
        if (DBType == QLatin1String("P")) {
            // Characters 2 to 5 of the row's own date are yymm: "20240315" gives "2403" and so
            // table AUD2403. Row and table therefore cannot disagree at a month's end.
            table = QStringLiteral("AUD") + date.mid(2, 4);
            if (!localTableExists(db, table)) CreateAuditTable(db, table);
        }
        // Bound values: an apostrophe in a tag or a name must not cost the row.
        const QVariantMap p{{QStringLiteral("d"), date},
                            {QStringLiteral("t"), FormatDateTime(QStringLiteral("hhnnss"), now)},
                            {QStringLiteral("a"), action.left(AuditActionWidth)},
                            {QStringLiteral("g"), target.left(AuditTargetWidth)},
                            {QStringLiteral("u"), AuditUserName.left(AuditUserWidth)}};
        TQuery q(db.Query1.DatabaseName);
        db.RunSQL(q, QStringLiteral("insert into ") + table + QStringLiteral(" values (:d, :t, :a, :g, :u)"), p, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.WritetoAuditTrail>") + ExceptionText(e));
    }
}

void AddSelecttoAuditTrail(StationDb &db, const QString &action, const QString &prefix)
{
    try {
        QStringList tags;
        TQuery q(db.Query1.DatabaseName);
        // The mark is "Y" text on the server and a yes/no field locally.
        const bool server = db.Kind() == DbKind::Server;
        // If the query fails or no reader is marked, the row is still written, with the prefix
        // alone as its target.
        if (db.RunSQL(q, QStringLiteral("select * from rdrmain order by tag_name"), true))
            for (q.First(); !q.Eof(); q.Next()) {
                const TField mark = q.FieldByName(QStringLiteral("selected"));
                if (server ? mark.AsString().trimmed() == QLatin1String("Y") : mark.AsBoolean())
                    tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
            }
        const QString target = prefix + tags.join(QLatin1Char(','));
        WriteToAuditTrail(db, action, target);
        // With a 10-character prefix, 41 characters of tags make 51, one more than the row keeps,
        // so the full text is logged too.
        if (target.size() > AuditTargetWidth)
            DText(999, QStringLiteral("_Info: [") + action + QLatin1Char(',') + target + QLatin1Char(']'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ASelect>") + ExceptionText(e));
    }
}
