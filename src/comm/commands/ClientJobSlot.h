#pragma once
// The one job a networked client forwards to the server at a time (a record of its own
// command queue). The job stays in flight until the server reports its result; while the
// server has not even confirmed it, every run sends the same job again, so a lost request
// or a lost answer never loses the job and never lets a second one overtake it.

#include <QByteArray>
#include <functional>

class TClientJobSlot {
public:
    // The job to forward in this run, or false when none goes (one is held by the server,
    // or the queue is empty). takeFromQueue is asked only when no job is in flight.
    bool NextJob(const std::function<bool(QByteArray &)> &takeFromQueue, QByteArray &job);
    // The server queued the forwarded job ("_#"): it is no longer sent again.
    void Confirmed();
    // The server reported the job's result ("_*"): the next job may go.
    void Finished();

    bool InFlight() const { return inFlight_; }
    const QByteArray &Job() const { return job_; }

private:
    QByteArray job_;
    bool inFlight_ = false;
    bool confirmed_ = false;
};
