/*
 * Keeps table QJDev matched to RdrMain and carries its rows between the database and TQJDevRow.
 * SyncQJDev does its deletes and inserts in one transaction, and LoadQJDev then reads the result
 * in tag order. SaveQJDevRow only updates, so a tag needs its row from SyncQJDev before it can be
 * saved. Each database function works on its own TQuery, opened on the database that db.Query1
 * names.
 */
#include "devices/enrol/EnrolDevTable.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

#include <QSet>

bool SyncQJDev(StationDb &db)
{
    try {
        TDbTransaction tx(db);
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("delete from QJDev where tag_name not in (select tag_name from RdrMain)"), false)) return false;
        // The delete has already run, so with readers A and B and rows for B and C, C is gone,
        // have becomes {B} and only A is inserted below.
        QSet<QString> have;
        if (db.RunSQL(q, QStringLiteral("select tag_name from QJDev"), true))
            for (q.First(); !q.Eof(); q.Next()) have.insert(query_fields::trimmedField(q, QStringLiteral("tag_name")));
        QStringList readers;
        if (db.RunSQL(q, QStringLiteral("select tag_name from RdrMain order by tag_name"), true))
            for (q.First(); !q.Eof(); q.Next()) readers << query_fields::trimmedField(q, QStringLiteral("tag_name"));
        for (const QString &tag : readers) {
            // Both sides were trimmed when read, so padding in a column does not make an existing
            // tag look new. A blank tag gets no row.
            if (tag.isEmpty() || have.contains(tag)) continue;
            if (!db.RunSQL(q, QStringLiteral("insert into QJDev(tag_name,inrdr,inasmaster,outrdr,InUnitNo,OutUnitNo,In_IPAddr,Out_IPAddr) "
                                             "values(:t,'N','N','N','01','01','','')"),
                           {{QStringLiteral("t"), tag}}, false))
                return false;
        }
        return tx.TryCommit(QStringLiteral("<QJ8.Sync>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ8.Sync>") + ExceptionText(e));
        return false;
    }
}

QList<TQJDevRow> LoadQJDev(StationDb &db)
{
    // A select that fails gives the same empty list as an empty table; the caller cannot tell the
    // two apart.
    QList<TQJDevRow> rows;
    TQuery q(db.Query1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("Select * from QJDev order by tag_name"), true)) return rows;
    using query_fields::trimmedField;
    for (q.First(); !q.Eof(); q.Next()) {
        TQJDevRow r;
        r.Tag = trimmedField(q, QStringLiteral("Tag_Name"));
        r.InRdr = trimmedField(q, QStringLiteral("InRdr"));
        r.InUnitNo = trimmedField(q, QStringLiteral("InUnitNo"));
        r.InAsMaster = trimmedField(q, QStringLiteral("InAsMaster"));
        r.OutRdr = trimmedField(q, QStringLiteral("OutRdr"));
        r.OutUnitNo = trimmedField(q, QStringLiteral("OutUnitNo"));
        r.InIPAddr = trimmedField(q, QStringLiteral("In_IPAddr"));
        r.OutIPAddr = trimmedField(q, QStringLiteral("Out_IPAddr"));
        rows << r;
    }
    return rows;
}

bool SaveQJDevRow(StationDb &db, const TQJDevRow &row)
{
    using query_fields::text;
    // Only an exact upper-case "Y" is stored as Y; "y", "1" and an empty flag all become N.
    const auto yn = [](const QString &v) { return v == QLatin1String("Y") ? QStringLiteral("Y") : QStringLiteral("N"); };
    TQuery q(db.Query1.DatabaseName);
    return db.RunSQL(q,
                     QStringLiteral("update QJDev set InRdr=:ir, InUnitNo=:iu, InAsMaster=:im, OutRdr=:or, OutUnitNo=:ou, In_IPAddr=:ia, "
                                    "Out_IPAddr=:oa where tag_name=:t"),
                     {{QStringLiteral("ir"), yn(row.InRdr)},
                      {QStringLiteral("iu"), text(row.InUnitNo)},
                      {QStringLiteral("im"), yn(row.InAsMaster)},
                      {QStringLiteral("or"), yn(row.OutRdr)},
                      {QStringLiteral("ou"), text(row.OutUnitNo)},
                      {QStringLiteral("ia"), text(row.InIPAddr.trimmed())},
                      {QStringLiteral("oa"), text(row.OutIPAddr.trimmed())},
                      {QStringLiteral("t"), row.Tag}},
                     false);
}

QStringList QJDevUnitNumbers()
{
    QStringList l;
    // Padded to two digits, so 7 gives "07", the same form as the "01" that SyncQJDev puts in a
    // new row.
    for (int i = 1; i <= 20; ++i) l << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return l;
}
