#pragma once
// A stop asked by the system (a service manager's SIGTERM, Ctrl+C) ends every wait for a
// device or a peer at once: each such wait looks at this at every turn and gives up as if
// the peer had not answered, so the close runs after the waits have unwound, not on top of
// them, and the program ends within moments whatever a device is doing.

// The stop: from now on every wait gives up. A conversation waiting on its line's wake-up
// (TDevWakeup) is woken to see it, and every nested wait of an operator's command ends.
void AbortDeviceWaits();
bool DeviceWaitsAborted();
