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
    if (inFlight_) confirmed_ = true;
}

void TClientJobSlot::Finished()
{
    job_.clear();
    inFlight_ = false;
    confirmed_ = false;
}
