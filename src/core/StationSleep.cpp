#include "core/StationSleep.h"

#include "core/Globals.h"
#include "core/Logger.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {
SleepFunction g_sleep = nullptr;
}

void SetSleepFunction(SleepFunction sleep) { g_sleep = sleep; }

void ZW_Sleep(int ms)
{
    if (NetEdition && StationRole == QLatin1String("S") && SleepBusy) {
        DText(30, QStringLiteral("Slept already"));
        return;
    }
    // A nested call on other stations must not clear the outer call's flag on its way out.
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
