#include "core/StationSleep.h"

#include "core/Globals.h"
#include "core/Logger.h"

#include <QCoreApplication>
#include <QThread>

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
