/*
 * Keeps one job from its taking out of the queue until Finished; in between the queue is not
 * asked.
 */
#include "comm/commands/ClientJobSlot.h"

bool TClientJobSlot::NextJob(const std::function<bool(QByteArray &)> &takeFromQueue, QByteArray &job)
{
    job.clear();
    if (inFlight_) {
        if (confirmed_) return false;
        job = job_;
        return true;
    }
    QByteArray next;
    if (!takeFromQueue || !takeFromQueue(next)) return false;
    job_ = next;
    inFlight_ = true;
    confirmed_ = false;
    job = job_;
    return true;
}

void TClientJobSlot::Confirmed()
{
    if (!inFlight_) return;
    // A repeated confirmation does not restart the clock, so Heard alone extends the wait.
    if (!confirmed_) heard_.start();
    confirmed_ = true;
}

void TClientJobSlot::Heard()
{
    if (inFlight_ && confirmed_) heard_.start();
}

bool TClientJobSlot::Overdue(qint64 waitMs) const { return inFlight_ && confirmed_ && heard_.isValid() && heard_.elapsed() >= waitMs; }

void TClientJobSlot::FillOrigin(const QString &digits)
{
    // Positions 26 to 37 of the record.
    constexpr qsizetype at = 25, width = 12;
    // Twelve characters replace twelve zeros, so the fields behind keep their places; an origin
    // already filled in stays as it is.
    if (!inFlight_ || digits.size() != width || job_.size() < at + width || job_.mid(at, width) != QByteArray(width, '0')) return;
    job_.replace(at, width, digits.toLatin1());
}

void TClientJobSlot::Finished()
{
    heard_.invalidate();
    job_.clear();
    inFlight_ = false;
    confirmed_ = false;
}
