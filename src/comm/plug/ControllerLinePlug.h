#pragma once
// The controller line's own start and stop: the server opens its serial port once its window
// is built and runs its engine once its operator is in; every other station builds its scan
// list before its operator logs in, starts the engine's timers with polling held and lets
// polling go once the rest of its start is made, closing the serial port when no controller
// is on a serial line. At the stop the jobs waiting for the line are answered, the retained
// lines are saved, the engine finishes the batch in hand within its bound, the alarm speaker
// is silenced and each device's line logged, the controllers' state is kept for the next start
// (by the freeing, when the end came without the exit's steps) and the port closes last. Listed before every installer
// whose start needs the line: its start steps come first in each stage, its stop steps last.

class TPlugContext;

void InstallControllerLine(TPlugContext &context);
