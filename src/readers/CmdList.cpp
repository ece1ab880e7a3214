/*
 * Reads the cmdlist table into trimmed text rows and deletes the rows of ended jobs; both run
 * their own query on the station database.
 */
#include "readers/CmdList.h"

#include "core/StationDb.h"

QList<TCmdListRow> ReadCmdList(StationDb &db)
{
    QList<TCmdListRow> rows;
    TQuery q(db.Database1.DatabaseName);
    // A false result from RunSQL gives the caller the same empty list as a table without rows.
    if (!db.RunSQL(q, QStringLiteral("select * from cmdlist order by q_seqno"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next())
        rows.append({q.FieldByName(QStringLiteral("Q_Device")).AsString().trimmed(),
                     q.FieldByName(QStringLiteral("Q_Command")).AsString().trimmed(),
                     q.FieldByName(QStringLiteral("Q_Data")).AsString().trimmed(),
                     q.FieldByName(QStringLiteral("Q_Status")).AsString().trimmed(),
                     q.FieldByName(QStringLiteral("Q_SeqNo")).AsString().trimmed()});
    return rows;
}

bool ClearCompletedJobs(StationDb &db)
{
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("delete from cmdlist where Q_Status in ('Done','Failed','Withdrawn')"), false);
}
