#pragma once
// The pace of long work: it shows itself (its progress, and the station's events let run) at
// most about ten times a second, however fast its units come.

#include <QElapsedTimer>
#include <QtGlobal>

// The moments a long work shows itself: at most one every IntervalMs, however fast the
// units come.
class TProgressPace {
public:
    static constexpr qint64 IntervalMs = 100;
    TProgressPace() { clock_.start(); }
    // True when IntervalMs have passed since the last time it answered true (or since the
    // start); the next interval starts then.
    bool Due()
    {
        if (clock_.elapsed() < IntervalMs) return false;
        clock_.restart();
        return true;
    }

private:
    QElapsedTimer clock_;
};
