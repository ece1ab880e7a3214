#pragma once
// The CPU a thread spends inside system calls, on its own clock. The benchmark program
// defines the C library's system-call functions (socket, file and sleep calls) itself, so
// every library in it (Qt, GLib, SQLite, the station) calls through them; each passes on to
// the C library's own and, while the calling thread counts, reads the thread's CPU clock
// before and after. The clock readings are system calls themselves: ReadCostNs() says what
// one costs, so a caller can take them out of its figures.

namespace syscallclock {

// Counting on the calling thread: on between StartCounting and StopCounting.
void StartCounting();
void StopCounting();

struct Tally {
    long long ns = 0;    // the calls' CPU, each with one clock reading's cost
    long long calls = 0; // calls counted
};
// What the calling thread's counted calls took so far, all and by the function's name.
Tally Taken();
constexpr int Functions = 64;
const char *NameOf(int function); // nullptr past the last
Tally TakenBy(int function);

// The CPU cost of one reading of the thread's clock on this machine (the mean of a run of
// back-to-back readings on the calling thread).
double ReadCostNs();
// The calling thread's CPU clock.
long long ThreadNs();

} // namespace syscallclock
