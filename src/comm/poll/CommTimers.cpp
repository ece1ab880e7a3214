/*
 * Turns the event loop's timeouts into calls on the station's timer work. The constructor creates
 * the timers stopped and wires both directions: timeouts call into work_, while hooks let work_
 * and its engine switch SystemTimer and CtrlDTTimer. Start and Stop keep started_, which decides
 * whether WakeDelayTimer may end the delay timer's rest.
 */
#include "comm/poll/CommTimers.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"

#include <QTimer>

namespace {
QTimer *makeTimer(QObject *owner, int ms, bool single = false)
{
    auto *t = new QTimer(owner);
    t->setInterval(ms);
    t->setSingleShot(single);
    return t;
}
} // namespace

// Holds work by reference and replaces three of its hooks, so one work object serves one set of
// timers.
TCommTimers::TCommTimers(TMainTimerWork &work, QObject *owner) : QObject(owner), work_(work)
{
    CommTimer = makeTimer(this, 50);
    SystemTimer = makeTimer(this, 1000);
    Timer1 = makeTimer(this, 100);
    DelayTimer = makeTimer(this, 10);
    CtrlDTTimer = makeTimer(this, 50, true);
    ThCommTimer = makeTimer(this, 5);
    connect(CommTimer, &QTimer::timeout, this, [this]() { work_.CommTimerTimer(); });
    connect(SystemTimer, &QTimer::timeout, this, [this]() { work_.SystemTimerTimer(); });
    connect(Timer1, &QTimer::timeout, this, [this]() { work_.ActionTimer(); });
    // The delay timer rests while nothing counts down: an idle station is not woken a
    // hundred times a second for nothing.
    connect(DelayTimer, &QTimer::timeout, this, [this]() {
        if (!work_.DelayTimerTimer()) DelayTimer->stop();
    });
    connect(CtrlDTTimer, &QTimer::timeout, this, [this]() { work_.CtrlDTTimerTimer(); });
    work_.Hooks.SetSystemTimerEnabled = [this](bool on) {
        if (on) SystemTimer->start();
        else SystemTimer->stop();
    };
    work_.Hooks.SetCtrlDTTimerEnabled = [this](bool on) {
        if (on) CtrlDTTimer->start();
        else CtrlDTTimer->stop();
    };
    // Starting a one-shot that is already pending restarts its 50 ms: requests at 0 and 30 ms give
    // one tick, at about 80 ms.
    work_.Engine.Hooks.EnableCtrlDTTimer = [this]() { CtrlDTTimer->start(); };
}

void TCommTimers::Start(bool withActionTimer)
{
    started_ = true;
    CommTimer->start();
    SystemTimer->start();
    DelayTimer->start();
    if (withActionTimer) Timer1->start();
}

void TCommTimers::WakeDelayTimer()
{
    // Only a running station's timer: a stopped one stays stopped.
    if (started_ && !DelayTimer->isActive()) DelayTimer->start();
}

void TCommTimers::Stop()
{
    started_ = false;
    // Stopping a pending CtrlDTTimer drops its clock update; Start does not bring it back.
    for (QTimer *t : {CommTimer, SystemTimer, Timer1, DelayTimer, CtrlDTTimer, ThCommTimer}) t->stop();
}
