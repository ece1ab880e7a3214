#pragma once
// The number of rows a statement gives on a station's database, 0 when it fails (a table
// not made yet, for instance): what a test waits on while the station stores.

#include "TestSupport.h"
#include "platform/Query.h"

#include <QString>
#include <exception>
#include <functional>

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

// The transactions a station stored from one device.
inline int StoredFromDevice(const QString &databaseName, const QString &device)
{
    return RowsOf(databaseName, QStringLiteral("select \"Card No\" from \"Trans\" where \"Device Name\"='%1'").arg(device));
}

// A holder at a device: `arrive` puts the record on the device; true once the station stored it.
inline bool StoredOnArrival(const QString &databaseName, const QString &device, const std::function<void()> &arrive)
{
    const int before = StoredFromDevice(databaseName, device);
    arrive();
    return PumpUntil([&] { return StoredFromDevice(databaseName, device) > before; }, 30000);
}
