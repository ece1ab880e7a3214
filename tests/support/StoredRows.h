#pragma once
// The number of rows a statement gives on a station's database, 0 when it fails (a table
// not made yet, for instance): what a test waits on while the station stores.

#include "platform/Query.h"

#include <QString>
#include <exception>

inline int RowsOf(const QString &databaseName, const QString &sql)
{
    TQuery q(databaseName);
    q.SetSQL(sql);
    int rows = 0;
    try {
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) ++rows;
    } catch (const std::exception &) {
        return 0;
    }
    return rows;
}
