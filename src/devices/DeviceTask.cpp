/*
 * Lets device code wait inside a nested event loop with a time bound, and makes user commands and
 * the poll take turns on one device. A TCommand counts itself in and waits for a running poll to
 * finish; PollTurn suspends its coroutine until the last command has gone, whose destructor queues
 * the resume.
 */
#include "devices/DeviceTask.h"

#include "core/StationSleep.h"
#include "core/StopWaits.h"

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
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    onFinished([&loop] { loop.quit(); });
    nestedLoops().append(&loop);
    loop.exec();
    nestedLoops().removeOne(&loop);
    // Asks done again because the loop may equally have ended by the time bound or by
    // EndNestedDeviceWaits.
    return done();
}

void EndNestedDeviceWaits()
{
    for (QEventLoop *loop : nestedLoops()) loop->quit();
}

// ---------------------------------------------------------------------------- turns

TDeviceTurn::TDeviceTurn() : context_(new QObject) {}

TDeviceTurn::~TDeviceTurn() { delete context_; }

TDeviceTurn::TCommand::TCommand(TDeviceTurn &turn) : turn_(turn)
{
    // Counted before the wait, so a PollTurn that starts meanwhile already yields to this command.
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
    // Queued so that the poll does not resume inside the destructor; a command begun before
    // delivery keeps it waiting.
    QMetaObject::invokeMethod(
        context_,
        [this] {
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
