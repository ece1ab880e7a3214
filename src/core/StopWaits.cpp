#include "core/StopWaits.h"

#include "core/DeviceTask.h"

namespace {
bool aborted = false;
}

void AbortDeviceWaits()
{
    aborted = true;
    WakeEveryDeviceWait();
    EndNestedDeviceWaits();
}
bool DeviceWaitsAborted() { return aborted; }
void ForgetStop() { aborted = false; }
