/*
 * Answers time queries from the running system clocks or, while g_fixed is set, from a stored date
 * and tick count. Date and Time go through Now, so they follow the same switch.
 */
#include "platform/Clock.h"
#include "platform/LocalZone.h"

#include <QElapsedTimer>
#include <ctime>

namespace {
bool g_fixed = false;
QDateTime g_now;
qint64 g_tickBase = 0;

QElapsedTimer &monotonic()
{
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t;
}
}

QDateTime Now() { return g_fixed ? g_now : QDateTime::currentDateTime(); }
QDate Date() { return Now().date(); }
QTime Time() { return Now().time(); }

void ReadLocalZoneOnce()
{
    if (qEnvironmentVariableIsSet("TZ")) return;
    // The system's default zone by its file: read now, and never looked at again.
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

qint64 TickCount() { return g_fixed ? g_tickBase : monotonic().elapsed(); }

namespace TestClock {
void Set(const QDateTime &dt)
{
    // Ticks are captured only when going from running to fixed; a second Set changes the date but
    // leaves TickCount alone.
    if (!g_fixed) g_tickBase = monotonic().elapsed();
    g_fixed = true;
    g_now = dt;
}
void Advance(qint64 ms)
{
    if (!g_fixed) Set(QDateTime::currentDateTime());
    g_now = g_now.addMSecs(ms);
    g_tickBase += ms;
}
void Release() { g_fixed = false; }
bool IsSet() { return g_fixed; }
}
