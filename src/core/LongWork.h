#pragma once
// Long work started from a window (an export, an import, a backup or restore, a report's
// fill): it shows its progress at most about ten times a second, lets the station's events
// run at those moments (the clock, polling, other windows, the window's own Cancel), and
// stops when the person has cancelled. The work calls Step after each unit it finishes;
// the window gives the two callbacks.

#include "platform/ProgressPace.h"

#include <QtGlobal>
#include <functional>

struct TLongWork {
    // The count so far (total 0 when not known); the window shows it and lets the station's
    // events run here.
    std::function<void(qint64 done, qint64 total)> Progress;
    // True once the person has cancelled.
    std::function<bool()> Cancelled;

    // After each unit of work: at the pace's moments shows the count and asks whether the
    // person cancelled; false once they have, and the work then stops. Work that showed no
    // first count shows its first unit at once, so that even work that ends within one pace
    // has let the station's events run (the window's Cancel among them) once.
    bool Step(qint64 done, qint64 total = 0)
    {
        if (shown_ && !pace_.Due()) return true;
        return Report(done, total);
    }
    // While the work waits for a step of its own run aside: at the pace's moments shows the
    // last count again and asks about a cancel.
    bool Wait() { return Step(done_, total_); }
    // Shows the count now (a first or a last one) and asks about a cancel.
    bool Report(qint64 done, qint64 total = 0)
    {
        shown_ = true;
        done_ = done;
        total_ = total;
        if (Progress) Progress(done, total);
        return !IsCancelled();
    }
    bool IsCancelled() const { return Cancelled && Cancelled(); }

private:
    TProgressPace pace_;
    bool shown_ = false;
    qint64 done_ = 0, total_ = 0;
};

// A step of long work that cannot be cut into slices (a library writing a whole file): it
// runs on a thread aside while this thread calls `atPace` at the long work's pace (which
// shows the count and lets the station's events run), and returns once the step has ended.
// The step must touch nothing of this thread's: no window, no database connection. What it
// throws is thrown here.
void RunAside(const std::function<void()> &step, const std::function<void()> &atPace);
