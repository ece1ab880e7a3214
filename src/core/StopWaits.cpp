#include "core/StopWaits.h"

#include "core/DeviceTask.h"
#include "platform/OwnStack.h"

namespace {
bool aborted = false;
}

void AbortDeviceWaits()
{
    aborted = true;
    WakeEveryDeviceWait();
    EndNestedDeviceWaits();
}
// Work on a stack of its own that is being ended gives up its waits as at the stop.
bool DeviceWaitsAborted() { return aborted || TOwnStack::Hurried(); }
void ForgetStop() { aborted = false; }
