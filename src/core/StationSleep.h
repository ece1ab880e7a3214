#pragma once
// The station's short wait: sleep its whole time, then let the event loop run once. Handlers
// may run inside it; a wait nested in another waits its own time too. Work on a stack of its
// own (platform/OwnStack.h) gives the thread back to the event loop for each of these waits.

// Set while a ZW_Sleep is sleeping or processing events further down the call stack.
inline bool SleepBusy = false;

void ZW_Sleep(int ms);

// One turn of a wait that lets handlers run: handles what is pending, or, when nothing is,
// sleeps until an event arrives or at most ms milliseconds have passed. A loop of these
// keeps the window answering while the processor stays idle.
void WaitForEvents(int ms);

// Lets the event loop serve what is pending, once, without waiting for more. Work on a stack
// of its own gives the thread back to the event loop for that turn instead.
void ServeEventsOnce();

// Waits ms milliseconds while the station's events are served as they come, ending early
// only when the program stops (the device waits are aborted).
void WaitServing(int ms);

// What ZW_Sleep sleeps with: the thread's own sleep unless another is set (a test counts
// the waits through its clock instead of spending them). nullptr gives the thread's back.
using SleepFunction = void (*)(int ms);
void SetSleepFunction(SleepFunction sleep);
