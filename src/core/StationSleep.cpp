#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/OwnStack.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace {
SleepFunction g_sleep = nullptr;
}

void SetSleepFunction(SleepFunction sleep) { g_sleep = sleep; }

void ZW_Sleep(int ms)
{
    // Every call waits its whole time, nested or not: a loop of 50 ms waits that bounds a
    // wait by its count must never spin through it. A nested call must not clear the outer
    // call's flag on its way out.
    // Work on a stack of its own gives the thread back for the time instead: whatever the
    // event loop runs meanwhile (a window and its own loop) never sits on top of this wait.
    if (TOwnStack::Inside()) {
        if (g_sleep) {
            g_sleep(ms);
            TOwnStack::Wait(0, true);
        } else {
            TOwnStack::Wait(ms, false);
        }
        return;
    }
    const bool outer = !SleepBusy;
    SleepBusy = true;
    bool slept = false;
    try {
        if (ms > 0) {
            if (g_sleep) g_sleep(ms);
            else QThread::msleep(static_cast<unsigned long>(ms));
        }
        slept = true;
    } catch (...) {
    }
    if (slept) {
        try {
            QCoreApplication::processEvents();
        } catch (...) {
        }
    }
    if (outer) SleepBusy = false;
}

void WaitForEvents(int ms)
{
    if (TOwnStack::Inside()) {
        TOwnStack::Wait(ms, true);
        return;
    }
    if (!QAbstractEventDispatcher::instance()) {
        // No event loop on this thread: nothing can arrive, so only the time passes.
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    // The timer bounds the block; any other event (a serial byte, a socket, a timer of the
    // engine) ends it earlier. processEvents with a time limit never blocks, hence the timer.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(ms > 0 ? ms : 0);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ServeEventsOnce()
{
    if (TOwnStack::Inside()) {
        TOwnStack::Wait(0, true);
        return;
    }
    QCoreApplication::processEvents();
}

void WaitServing(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !DeviceWaitsAborted()) WaitForEvents(int(qMin<qint64>(50, ms - t.elapsed())));
}
