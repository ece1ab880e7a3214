/*
 * Joins coroutine conversations with devices to the Qt event loop. A conversation suspends by
 * leaving its handle with a timer or a waiter field, and a queued call or timer event on a context
 * object resumes it; deleting that context drops whatever is still pending. Callers that cannot
 * suspend sit in a nested loop, listed so that a program stop can quit it. On top of this,
 * commands and poll sequences share a device through a count of commands and a polling flag.
 */
#include "core/DeviceTask.h"

#include "core/StationSleep.h"
#include "core/StopWaits.h"

#include "platform/OwnStack.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

namespace {
QList<QEventLoop *> &nestedLoops()
{
    static QList<QEventLoop *> loops;
    return loops;
}
}

bool WaitNestedLoop(const std::function<bool()> &done, const std::function<void(std::function<void()>)> &onFinished, int boundMs)
{
    if (done()) return true;
    if (DeviceWaitsAborted()) return false;
    if (TOwnStack::Inside()) {
        // Work on a stack of its own gives the thread back until the conversation ends, the
        // stop comes or the bound passes; the conversation's end comes from an event.
        QElapsedTimer clock;
        clock.start();
        // Slices of at most 50 ms let the stop be noticed soon; with a bound of 120 and 110 ms
        // elapsed, the last slice is 10 ms.
        while (!done() && !DeviceWaitsAborted() && clock.elapsed() < boundMs)
            TOwnStack::Wait(int(qMin<qint64>(50, boundMs - clock.elapsed())), true);
        return done();
    }
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    onFinished([&loop] { loop.quit(); });
    // The list holds a pointer to a local object, so the entry has to go as soon as exec returns.
    nestedLoops().append(&loop);
    loop.exec();
    nestedLoops().removeOne(&loop);
    // The loop quits alike for the end, the bound and the stop, so only asking again tells which
    // it was.
    return done();
}

void EndNestedDeviceWaits()
{
    for (QEventLoop *loop : nestedLoops()) loop->quit();
}

// The pause's context goes with the pause: a pause ended with its conversation never fires.
TDevPause::~TDevPause() { delete context_; }

void TDevPause::await_suspend(std::coroutine_handle<> h)
{
    context_ = new QObject;
    QTimer::singleShot(ms_, Qt::PreciseTimer, context_, [h] { h.resume(); });
}

// ---------------------------------------------------------------------------- wake-ups

namespace {
QList<TDevWakeup *> &allWakeups()
{
    static QList<TDevWakeup *> wakeups;
    return wakeups;
}
}

void WakeEveryDeviceWait()
{
    // Wake only queues the resumption, so no conversation runs, and no wake-up leaves the list,
    // during this walk.
    for (TDevWakeup *w : std::as_const(allWakeups())) w->Wake();
}

TDevWakeup::TDevWakeup() : context_(new QObject)
{
    allWakeups().append(this);
    auto *timer = new QTimer(context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_, [this] {
        timedOut_ = true;
        Wake();
    });
    timer_ = timer;
}

TDevWakeup::~TDevWakeup()
{
    allWakeups().removeOne(this);
    delete context_;
}

void TDevWakeup::Wake()
{
    // Several wakes before the queued call runs count as one, so the handle is resumed once.
    if (!waiter_ || posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(
        context_,
        [this] {
            posted_ = false;
            // The waiter is taken out before resuming, because the conversation may wait again at
            // once and store a new handle.
            std::coroutine_handle<> h = std::exchange(waiter_, {});
            if (h) h.resume();
        },
        Qt::QueuedConnection);
}

void TDevWakeup::StartTimeout(qint64 ms)
{
    timedOut_ = false;
    // Zero or negative times become 1 ms, and anything above 86400000 ms (a day) is cut to that,
    // which also fits an int.
    static_cast<QTimer *>(timer_)->start(int(qBound(qint64(1), ms, qint64(24 * 3600 * 1000))));
}

void TDevWakeup::StopTimeout()
{
    timedOut_ = false;
    static_cast<QTimer *>(timer_)->stop();
}

void TDevWakeup::TNext::await_suspend(std::coroutine_handle<> h) noexcept
{
    handle = h;
    wakeup.waiter_ = h;
}

TDevWakeup::TNext::~TNext()
{
    // After a normal resumption the waiter is empty or a later one, so only this awaiter's own
    // handle is withdrawn.
    if (handle && wakeup.waiter_ == handle) wakeup.waiter_ = {};
}

// ---------------------------------------------------------------------------- turns

TDeviceTurn::TDeviceTurn() : context_(new QObject) {}

TDeviceTurn::~TDeviceTurn() { delete context_; }

TDeviceTurn::TCommand::TCommand(TDeviceTurn &turn) : turn_(turn)
{
    // Counted before waiting, so a poll sequence asking for its turn meanwhile already finds a
    // command and holds back.
    ++turn_.commands_;
    // The poll's exchanges go on from this loop, so the sequence ends and frees the device.
    while (turn_.polling_ && !DeviceWaitsAborted()) WaitForEvents(20);
}

TDeviceTurn::TCommand::~TCommand()
{
    if (--turn_.commands_ == 0) turn_.commandEnded();
}

void TDeviceTurn::commandEnded()
{
    if (!pollWaiter_) return;
    QMetaObject::invokeMethod(
        context_,
        [this] {
            // A new command may have begun since this call was queued; the poll then stays
            // waiting, and the end of that command queues another call.
            if (commands_ > 0) return;
            std::coroutine_handle<> h = std::exchange(pollWaiter_, {});
            if (h) h.resume();
        },
        Qt::QueuedConnection);
}

void TDeviceTurn::TCommandsEnd::await_suspend(std::coroutine_handle<> h) noexcept
{
    handle = h;
    turn.pollWaiter_ = h;
}

TDeviceTurn::TCommandsEnd::~TCommandsEnd()
{
    if (handle && turn.pollWaiter_ == handle) turn.pollWaiter_ = {};
}

TDevTask<bool> TDeviceTurn::PollTurn()
{
    while (commands_ > 0) co_await TCommandsEnd{*this, {}};
    co_return true;
}
