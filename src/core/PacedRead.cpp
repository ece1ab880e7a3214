/*
 * Runs long database reads while a TLongWork is kept informed, so that a refusal from it ends the
 * read. OpenAtPace closes the query when the refusal comes at the last report, and CountAside
 * polls a separate count in waits of 50.
 */
#include "core/PacedRead.h"

#include "core/LongWork.h"
#include "core/StationDb.h"
#include "platform/AsideRows.h"
#include "platform/Query.h"

bool OpenAtPace(TQuery &q, TLongWork &work)
{
    if (!work.Report(0)) return false;
    if (!q.OpenPaced([&work](qint64 rows) { return work.Step(rows); })) return false;
    if (work.Report(q.RecordCount())) return true;
    q.Close();
    return false;
}

std::optional<qint64> CountAside(const QSqlDatabase &like, const TBoundStatement &rows, TLongWork *work, QString *error)
{
    TAsideRows counted(like, QStringLiteral("select count(*) from (") + rows.Sql + QStringLiteral(") counted"), rows.Params);
    if (work && !work->Report(0)) return std::nullopt;
    while (!counted.Ready(1)) {
        counted.Await(50);
        if (work && !work->Wait()) return std::nullopt;
    }
    QStringList row;
    bool ok = false;
    // `ok` turns true only for a number read from the row, so a count of 0 is an answer while a
    // missing row goes on to the error below.
    const qint64 n = counted.Next(row) && !row.isEmpty() ? row.constFirst().toLongLong(&ok) : 0;
    if (ok) return n;
    if (error) *error = counted.Error().isEmpty() ? QStringLiteral("The rows could not be counted") : counted.Error();
    return std::nullopt;
}
