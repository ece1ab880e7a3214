#pragma once
// Runs a device conversation (a poll's read that returns to the event loop while it waits)
// to its end, as the engine's steps would, for a test that looks at what it left.

#include "core/DeviceTask.h"

#include <utility>

inline bool Finish(TDevTask<bool> conversation) { return WaitNested(std::move(conversation), 120000, false); }
