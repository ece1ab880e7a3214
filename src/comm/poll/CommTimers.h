#pragma once
// The main form's timers: CommTimer (50 ms) steps the poll engine, SystemTimer (1 s) the
// station's periodic work, Timer1 (100 ms) the action timer, DelayTimer (10 ms) the wait
// countdowns and the alarm sound, and CtrlDTTimer the one-shot controller clock update
// that the start state asks for. The main form creates one and enables it at the role
// start; the work itself is TMainTimerWork's.

#include <QObject>

class QTimer;
class TMainTimerWork;

class TCommTimers : public QObject {
    Q_OBJECT
public:
    TCommTimers(TMainTimerWork &work, QObject *owner = nullptr);

    QTimer *CommTimer = nullptr;
    QTimer *SystemTimer = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *DelayTimer = nullptr;
    QTimer *CtrlDTTimer = nullptr;
    // Kept for the form's layout; never started, and its tick does nothing.
    QTimer *ThCommTimer = nullptr;

    // The role start: CommTimer, SystemTimer and DelayTimer, and Timer1 unless the station
    // is a networked client.
    void Start(bool withActionTimer);
    void Stop();
    // The delay timer again after its rest, once a countdown or the alarm sound starts.
    void WakeDelayTimer();

private:
    TMainTimerWork &work_;
    bool started_ = false;
};
