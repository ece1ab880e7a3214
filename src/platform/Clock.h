#pragma once
// The station's notion of "now". Every timer-driven routine asks this clock, so tests can
// set the time (a change of day, a launch-token minute, a time-out) without waiting.

#include <QDateTime>

QDateTime Now();
QDate Date();
QTime Time();
// Milliseconds of a monotonic clock that follows the test clock when it is set.
qint64 TickCount();

namespace TestClock {
// Fix the clock at dt; it then moves only through Advance (or Set again).
void Set(const QDateTime &dt);
void Advance(qint64 ms);
// Back to the system clock.
void Release();
bool IsSet();
}
