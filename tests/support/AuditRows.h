#pragma once
// The audit rows the station wrote today, as "action|target" in the order they were written.

#include "core/AuditTrail.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Query.h"

#include <QStringList>

inline QStringList TodaysAuditRows(StationDb &db, bool server)
{
    const QString table = server ? QStringLiteral("audit_trail") : AuditTableName(Now().date());
    TQuery q(db.Database1.DatabaseName);
    QStringList rows;
    if (db.RunSQL(q, QStringLiteral("select ACode, ADesc from ") + table, true))
        for (q.First(); !q.Eof(); q.Next())
            rows << q.FieldByName(QStringLiteral("ACode")).AsString().trimmed() + QLatin1Char('|') +
                        q.FieldByName(QStringLiteral("ADesc")).AsString().trimmed();
    return rows;
}
