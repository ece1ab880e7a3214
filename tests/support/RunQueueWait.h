#pragma once

#include <QFile>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>

// How long the calling thread has waited, runnable, for a processor since it started
// (nanoseconds; 0 where the system does not tell). A stand-still measured on a test's
// thread takes this off: a machine busy with other programs delays the thread without the
// station doing anything, while a station that works or waits on its own thread is not
// helped by it.
inline qint64 RunQueueWaitNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

// The wall time between two marks less the time the thread waited for a processor.
class TOwnStillClock
{
public:
    void Start()
    {
        wall_.start();
        queued_ = RunQueueWaitNs();
    }
    // Milliseconds since the last mark, less the processor waits, and a new mark.
    qint64 Restart()
    {
        const qint64 wall = wall_.restart();
        const qint64 queued = RunQueueWaitNs();
        const qint64 waited = (queued - queued_) / 1000000;
        queued_ = queued;
        return std::max<qint64>(0, wall - waited);
    }

private:
    QElapsedTimer wall_;
    qint64 queued_ = 0;
};
