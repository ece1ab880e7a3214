#pragma once
// The time model's installer: the reader slot compiler, the timer and zone sends wired to the
// command sender, the line's job queue and the shared progress window; the timer, time zone
// and holiday windows (ITimeWindows, core/SetupWindows.h); and the server window's "Verify ALR
// Tmr", its lines in the server memo.
// Publishes TSlotCompiler, TTimeModel and the progress window TProgressStatusForm as parts.
// It wires the model to its windows (access/forms), so it is a library of its own above both.

class TPlugContext;

void InstallTimeModel(TPlugContext &context);
