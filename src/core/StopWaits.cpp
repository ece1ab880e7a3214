#include "core/StopWaits.h"

namespace {
bool aborted = false;
}

void AbortDeviceWaits() { aborted = true; }
bool DeviceWaitsAborted() { return aborted; }
