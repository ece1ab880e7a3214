#pragma once
// The one job a networked client forwards to the server at a time (a record of its own
// command queue). The job stays in flight until the server reports its result; while the
// server has not even confirmed it, every run sends the same job again, so a lost request
// or a lost answer never loses the job and never lets a second one overtake it. A job the
// server confirmed but of which nothing more is heard is given up after a bounded wait
// (Overdue), so a lost result does not hold the jobs behind it for ever.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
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
    // The server told of the job's progress: it is still at work.
    void Heard();
    // Confirmed, and nothing heard of it for waitMs since: its result is taken as lost.
    bool Overdue(qint64 waitMs) const;
    // A job made while the link was down names no origin (zeros): it takes the station's
    // address (12 digits) before it goes, and keeps it when it is sent again.
    void FillOrigin(const QString &digits);

    bool InFlight() const { return inFlight_; }
    // In flight and queued by the server (it confirmed the job).
    bool Held() const { return inFlight_ && confirmed_; }
    const QByteArray &Job() const { return job_; }

private:
    QByteArray job_;
    bool inFlight_ = false;
    bool confirmed_ = false;
    QElapsedTimer heard_;
};
