#pragma once
// The station's events served until a condition holds, sleeping between them (a
// processEvents with a time limit returns at once when nothing is there, and the loop
// would spin); false when ms passed first.

#include "core/StationSleep.h"

#include <QElapsedTimer>
#include <functional>

inline bool BenchPumpUntil(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        WaitForEvents(20);
    }
    return true;
}
