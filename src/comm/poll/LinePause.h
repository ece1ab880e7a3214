#pragma once
// A window that needs the controller line runs with polling paused: the polling switch is
// kept, the engine lets go of the line, the window runs, and polling is given back as it was
// with the driver's abort flag cleared. Nothing runs when the engine could not let go. Opened
// while a job holds the line, the window runs as it is and the job gives polling back.

#include <functional>

class TCommStation;

// True when show ran.
bool RunWithLinePaused(TCommStation &comm, const std::function<void()> &show);
