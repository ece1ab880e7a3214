#pragma once
// The station's stop (a service manager's SIGTERM, Ctrl+C, or the operator's confirmed exit)
// ends every wait for a device or a peer at once: each such wait looks at this at every turn
// and gives up as if the peer had not answered, so the close runs after the waits have
// unwound, not on top of them, and the program ends within moments whatever a device is
// doing. From then on the work in hand ends at its next step: no job of the line starts, no
// command is sent and a lost database is not opened again.

// The stop: from now on every wait gives up. A conversation waiting on its line's wake-up
// (TDevWakeup) is woken to see it, and every nested wait of an operator's command ends.
void AbortDeviceWaits();
bool DeviceWaitsAborted();
// A station made anew in the same program (a test's next station) starts without the stop
// of the one before.
void ForgetStop();
