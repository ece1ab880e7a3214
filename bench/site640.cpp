// The largest site on one station: 640 controllers behind 10 LAN converters on 127.0.0.1
// (64 units each, the project's simulator on a thread of its own), polled by the station's
// real communication side (driver, TCP link, engine, timers, transaction store) on a
// station database of either kind.
//
// BM_SiteRound/<server>/<percent>/<numbering>: percent of the units get a batch of records
// every round (0: all idle); numbering 0 gives every converter units 1 to 64 (so the scan
// list, in unit order, turns to another converter at every slot), 1 numbers the units 1 to
// 640 across the site on its 40 buses (converter c holds 64c+1 to 64c+64; a database that
// orders the numbers as text still turns 125 times a round). Reported:
//   round_s          one full round (a unit's first poll to its second; median over the first
//                    ten units polled twice)
//   design_round_s   the design's own figure: ticks per unit times 50 ms times 640, the
//                    ticks counted from the poll states (start with the bus switch sent,
//                    the switcher's answer and its settling ticks, status query sent,
//                    status read, poll sent, reply read, idle back to start: 10 ticks for an
//                    idle unit behind a bus switcher with the status query on; a batch adds the
//                    acknowledgement's two ticks and one tick per record handed on), plus
//                    150 ms for each turn from one converter to another (the close, the
//                    pause after it and the connect, each at least one 50 ms step)
//   ticks_per_unit   comm timer ticks per unit poll measured
//   records_per_s    records acknowledged to the simulated controllers per second
//   records_stored   rows in the station's transaction tables at the end (today's, and the
//                    day's before it when the run passed midnight)
//   converter_turns  slots of the scan list whose converter differs from the slot before:
//                    the list is in unit-number order, and a database orders the units of one
//                    number (one on each converter) as it likes, so two neighbours may share
//                    a converter (on the server 631 of 640 were turns in one run, 640 on
//                    SQLite); scan_slots is the list's length, 640 either way
// CPU per 50 ms comm tick over the window:
//   cpu_us_per_tick  the station's thread (the one running the comm timer) on its own clock
//   user_us_per_tick, sys_us_per_tick  the same split into user space and kernel; the kernel
//                    splits by sampling at its tick, so only their sum is exact
//   handler_cpu_us_per_tick  the station's own handlers (the engine's step, the socket
//                    reads, the action and system timers) on the thread's clock: the
//                    station's work with the system calls it makes itself (socket connects,
//                    writes and closes, the database, the wake-ups of the engine's own 50 ms
//                    pauses); stderr lists them by kind. The rest of cpu_us_per_tick is the
//                    event loop and the kernel waking the thread and putting it to sleep
//   handler_wall_us_per_tick  the same by the wall clock, less the pauses: above the CPU
//                    figure when the handlers wait for the disk (a stored record)
//   handler_user_us_per_tick  the engine's own CPU per tick: the handlers' CPU outside the
//                    system calls they make (the station's code with the Qt, GLib and C
//                    library code it runs), exact to the clock readings, not sampled
//   handler_sys_us_per_tick  the kernel's work in those calls (socket connects, writes,
//                    reads and closes, the database's files, the engine's own sleeps), each
//                    call timed on the thread's clock; stderr lists them by function.
//                    Every call and handler is bracketed by two readings of the thread's
//                    clock, each a system call itself (clock_read_us, measured on the spot);
//                    both figures are net of them, measure_us_per_tick is what they added
//                    to cpu_us_per_tick
//   wakeups_per_tick the thread's sleeps per tick (a wake-up each); events_per_tick
//   sim_cpu_us_per_tick  the simulated site's thread, kept out of the figures above
//   proc_user_us_per_tick, proc_sys_us_per_tick  the whole program: the station's thread,
//                    the simulator's, Qt's own and the database's
// BM_BareTick: the station's three running timers (50 ms, 100 ms, 1 s) on an empty thread,
// the floor under cpu_us_per_tick: what the wake-ups themselves cost on this machine.
// BM_UserWorkAfterKernelEntry: what a kernel entry or a wake-up costs the user code after it.
// Environment: SITE_WARM_ROUND=1 lets the first round (each unit met for the first time, the
// station asking each what it is) pass before a window of SITE_MAX_S seconds (40 unless
// set), SITE_WINDOWS=n such windows one after the other (the counters give their mean,
// stderr each); SITE_MAX_S alone caps the window of the first round; SITE_SIM_CPU=n keeps the
// simulator on core n; QT_NO_GLIB=1 gives Qt's own event dispatcher instead of GLib's.
// The PostgreSQL runs need STATION_PG_CONNINFO.
//
// Measured on the build machine (Release, 8 cores shared with other work, load 18 to 25;
// the four cases run side by side): idle on SQLite a round of 482 s against the design's
// 448 s, 12.0 ticks per unit; with 10% reporting 543 s against 470 s; on the server with 10%
// reporting 509 s against 469 s; on the server with every unit reporting 751 s against 671 s
// and 4.3 records a second. Later, at load 5 to 7: idle 478 s, 10% reporting 504 s.
//
// CPU per tick, SQLite, the station's thread pinned to one core and the simulator to another
// (load 4 to 7). After the first round (SITE_WARM_ROUND=1, 40 s windows): idle, the
// station's thread 223 to 234 us (user about 115 to 135, kernel 100 to 120), its handlers
// 138 us of it (the engine's step 122), 1.6 wake-ups and 2.2 events per tick; with 10%
// reporting 273 to 405 us, handlers 176 us (by the wall clock 248: the stored records' disk
// writes), 2.0 wake-ups. The whole program meanwhile 0.9 to 1.5 ms, the simulator 0.75 to
// 1.2 ms of it. In the first round (30 s windows, three runs each) idle 300 to 416 us, 10%
// reporting 319 to 337, the server with 10% 292 to 372. The bare floor: 88 to 175 us per
// tick for one wake-up with nothing to do. GLib's dispatcher and Qt's own (QT_NO_GLIB=1),
// alternated: after the first round idle 223 and 234 us against 234, with 10% reporting
// 273 and 405 against 325; in the first round idle 302 to 416 against 254 to 332, 10% 319
// to 337 against 307 to 324: no difference beyond this machine's spread.
// Sampled (perf, cpu-clock, the idle thread after the first round): the kernel 53% (the
// virtual machine's interrupt enabling alone 17%, each socket write 11% as it hands the
// bytes to the simulator on loopback, connects and closes as the converters take turns 8%,
// poll and the scheduler's sleeps and wake-ups), Qt's and GLib's event loop 18%, libc 11%,
// the station's own code 6%. The handlers' user-space share is about 50 us per tick
// (the engine's step with the Qt string and socket code it calls, and this program's
// clock readings); the station's own instructions, counted under callgrind earlier, are
// 26,100 per tick idle and 46,900 with 10% reporting, 12 to 25 us of a 2 GHz core. What
// dominates is the wake-ups' and the socket calls' cost on this virtual machine, not the
// station's work. The reply time-out's timer still fires 0.17 times a tick, mostly after
// its reply has ended: the one timer left that may wake the station for nothing.

// The engine's own CPU apart from the kernel's (SQLite, the station's thread on one core and
// the simulator on another, after the first round, three 40 s windows a run, the machine
// shared, load 4 to 10). Before the reply time-out rested once its reply ended: idle, the
// handlers' user time 83 to 98 us per tick, their system calls 79 to 90 us, the thread 352
// to 502 us, 1.64 wake-ups; with 10% reporting 93 to 106 us, 97 to 141 us, 357 to 665 us,
// 1.95 to 2.12 wake-ups. After it, and with a LAN poll reading its address without a pattern:
// idle 62 to 114 us, 57 to 116 us, 250 to 444 us, 1.50 wake-ups; with 10% reporting 104 to
// 167 us, 97 to 127 us, 363 to 517 us, 1.82 to 1.97 wake-ups; the time-out's timer, 0.17
// fires a tick before, no longer fires; rounds and records stored as before (476 s idle, 502 s
// and 400 records with 10%). The quietest pair, idle, run one after the other: 83 to 97 us
// user, 79 to 86 us in calls, the thread 352 to 424 us before; 62 to 78, 75 to 119 and 292
// to 358 us after. The first round (30 s, once each): idle 94 to 185 us user, 114
// to 198 us in calls; the server with 10% 148 to 223 us and 152 to 265 us. The floor
// (BM_BareTick) read 125 to 241 us per tick in runs of one build: the spread of this machine
// is wider than any change above. What does not spread: the handlers' instructions
// (callgrind, all the code they run, the station's, Qt's, GLib's and the C library's) per comm
// tick idle after the first round, 11,900 before, 11,700 with the time-out resting, 10,600
// with the address read by hand and the port compared before the host (the pattern and the
// split texts were a tenth of them): about 5 us of a warm core. The user time is ten to
// twenty times that because code and data are cold after each wake-up on this virtual
// machine: BM_UserWorkAfterKernelEntry reads 64 cache lines in 0.17 to 0.2 us back to back,
// 0.3 to 0.4 us after a system call, 1.3 to 1.4 us after a 1 ms sleep, 4.8 to 5.4 us after a
// 50 ms one. What dominates is the machine's price of a wake-up and of each system call (a
// connect 60 to 250 us, a close 110 to 130, a write about 20, each of the engine's 50 ms sleeps
// 90 to 240 us of kernel time), not the station's work.
//
// What each tick still touched of the program, from the handlers' instructions (callgrind):
// a frame went into the socket's buffer and out again with its write watch armed and
// disarmed, two more event-loop signals (eventfd writes) per frame, 2,500 instructions a
// frame; each connect asked the proxy factory (5,500) and read the host with a pattern and
// split texts (8,600); the device's slot was found by a made text key three times a poll
// (1,600 each); the trace lines and LED captions were made with their level off. After
// frames go straight to the socket while its buffer is empty, the connect asks no proxy,
// the host is read by hand, the slot's last lookup is kept and the texts are made only when
// written: the thread's write calls fell from 1.20 to 0.45 a tick (plus 0.25 sends), its
// handlers' system calls from 2.54 to 2.04. Before and after run side by side, twice (the
// same windows, station threads on one core, simulators on another, three 40 s windows each
// after the first round): idle, the handlers' user time 61 to 65 us per tick before, 51 to
// 59 us after, in each pair of windows 5 to 12 us less; their system calls 56 to 95 and 55
// to 83 us; with 10% reporting 71 to 118 us before, 70 to 96 us after. Wake-ups (1.47 to 1.50 a tick), rounds (476 s idle against the
// design's 448 s, 501 s with 10% against 470 s) and records stored (400) as before. What
// dominates now: the comm tick's system calls (a send on loopback 75 us each, the 50 ms
// sleeps, connects and closes of the converter turns) and the cold code and data after each
// wake-up; the turn's socket made and closed for each unit still signals the loop 0.45
// times a tick.
//
// Later (SQLite, idle, three 40 s windows after the first round, station thread and
// simulator on two cores of their own): the benchmark's own pump timer and its tick counter
// (a slot on the comm timer) were billed to the station's handlers; both are now kept out
// (about 1 to 2 us a tick, side by side with the build before: 42.2 to 43.4 against 40.7
// to 43.2). The comm tick by the poll state it starts in (SITE_BY_STATE=1), units numbered
// per converter: the start of a unit's poll, with its turn to another converter (the close,
// two 50 ms pauses, the connect), 220 to 300 us of user time a unit, about 45% of the
// figure; a tick that only waits (the switcher's settling ticks, half of all ticks) 6 to
// 10 us, the action timer 6 to 8 us a firing: the price of a cold delivery of one timer
// event. The figure moves with the machine more than with any change above: the same build
// read 51 to 71 us a window in one hour of this machine and 42 to 43 us in the next; the
// build with both kept out read 38.0 to 40.8 us beside two other cases, 39.8 to 47.9 us
// alone and, alone again 25 minutes later, 53.3 to 57.7 us; 220 to 230 us of user time a
// unit's start.
// Units numbered across the site (1 to 640 on 40 buses): the first run polled only 544 of
// them; the switch that detection sends before asking a unit's version counted the bus as a
// digit from "1", so buses 17 to 22 were switched to as 10 to 15 (another unit answered and
// its version was kept for the asked one) and buses 10 to 16 were sent no valid switch.
// With the bus sent in two hexadecimal digits every unit is polled: idle 28.6 to 32.3 us a
// tick (125 turns a round, the database ordering the unit numbers as text), a round of
// 424 s against the design's 371 s; with 10% reporting 52.5 to 61.8 us, 449 s against
// 393 s, 420 records stored (run beside two other cases on the other cores).
// The link's socket: Qt's socket made a socket engine, its notifiers and their event-loop
// registrations anew for each connection, and asked the kernel eight things a connect. The
// link now keeps one descriptor number and its two watches for life (a connection is moved
// onto the number, the closed one replaced there by an idle pipe): 1.85 -> 1.44 system calls
// a tick in a unit's start. Split by the thread's clock, a unit's start with its turn took
// 583 us before and 487 us after (before/after: close 105/76, the pause after it 69/57, the
// connect 170/145, the wait for it 116/92). Side by side, idle, per converter, three 40 s
// windows: the handlers' user time 44.3, 49.1, 56.7 us a tick before, 36.0, 39.6, 42.5 us
// after; their system calls 37.8 and 33.3 us; rounds 475.5 s both. The descriptor moves
// (dup3, which closes the socket it replaces) are counted among the system calls.
// With that socket, three more runs beside other cases: idle per converter 39.7 to 43.3 us
// (six windows in all 36.0 to 43.3 us); idle numbered across the site 27.1 to 34.6 us
// (round 423.7 s, design 370.75 s). With 10% reporting the figure is over the 50 us: 62 to
// 82 us per converter on SQLite, 54 to 66 us on the server, 55 to 66 us across the site
// (rounds 501.5 s, 500.6 s and 449.5 s). The stored records make the difference: split by
// the thread's clock, a record's hand-over tick took 1.44 ms, of it SaveTrans 1.23 ms (its
// lookups, its row and the two synced commits) and the journal's mark 0.18 ms, about 20 us
// a tick at 0.029 records a tick; the 800 us or so of user time a record (against some
// 290 us of CPU a record back to back in bench/savetrans) is the store's code and data met
// cold after a wake-up. Two hours later the machine ran slower (a clock reading 0.25 us
// against 0.19, a tick that only waits 15 us against 8): idle per converter 45.9, 49.1 and
// 63.0 us, across the site 43.4 to 44.5 us, with the same build.
// A stored record, split by the thread's clock (SQLite, 10% reporting, the first round): of
// SaveTrans's 1.37 ms (1.87 ms over a whole run), the holder's look-up 220 us, the reader's
// masks 52 us, the row's key 37 us, the row and its commit 466 us, and the fan-out 509 us (the
// reader's masks read a second time, and the live table's key, count, oldest row and new row,
// the last two each a synced commit of its own); the journal's mark 240 us a record and its
// entry 273 us a batch, each opening the file twice and asking after it six times. Now the
// masks are read once a record, the live table's two changes are one commit, the schema is
// asked about only before a select that takes its columns by "*" (none of a record's), and the
// journal is written on one descriptor: the hand-over tick's system calls 2.3 to 3.4 -> 1.4 to
// 2.1, its CPU 7 to 20% less a window (14% on average over three pairs). Side by side, two
// runs with the cores swapped, in a slow hour of the machine (a clock reading 0.25 to 0.32
// us): the handlers' user time per tick 102.0, 130.0, 92.8 and 96.4, 84.5, 79.3 us before;
// 91.6, 110.5, 77.7 and 98.0, 79.8, 74.4 us after; of it the hand-over ticks' 38.6 to 69.2 and
// 30.3 to 41.9 us before, 28.5 to 51.9 and 27.2 to 37.8 us after. The rest, 47 to 60 us, is
// what the idle figure reads in such an hour (idle side by side: 71.7, 49.8, 61.3 us before,
// 53.6, 47.8, 60.2 after). A third pair an hour later: 79.7, 95.7, 75.3 before, 77.3, 84.7,
// 71.5 after (hand-over ticks 28.1 to 45.9 and 25.7 to 36.2 us). The server side by side (a
// clock reading 0.20 to 0.26 us): 63.5, 62.6, 69.5 before, 62.0, 59.0, 64.1 after, the
// hand-over ticks' system calls 1.3 to 2.0 -> 0.8 to 1.2 a tick; rounds of 500.5 s both, 400
// records. Every unit reporting on the server: 4.56 records a second, a round of 732.4 s
// against the design's 670.65 s.
// A stored record's instructions (callgrind, SaveTrans and all it calls, SQLite, 10%
// reporting, the 60 records of the first round): 597,000 a record. The driver layer around
// the engine took some 200,000 of them (a parameter's name made as text for every value
// bound, a result record built per run, the statement's verbs read three times and its text
// hashed twice), the dates and times written by the general formatter 36,000, BEGIN and
// COMMIT prepared afresh 20,000, the status line made twice 16,000, the live table's
// statements made anew 15,000, the key read by the locale's number reader 14,500. With the
// local kind's kept statements run on the engine's own interface, its transaction
// statements kept, and those texts made once or by hand: 342,000 (-43%), of them the
// engine's own work 150,000 (the write-ahead log's frames and their checksums 32,000: some
// 14 pages over a record's three synced commits). Back to back (bench/savetrans, one run
// of the machine each): SaveTrans on SQLite 79.4 -> 60.0 us a record (ratio to the bare
// insert 2.15 -> 1.49), a whole hand-over tick 84.1 -> 60.3 us; on the server 332 -> 309 us
// (1.59 -> 1.57). In the site, side by side, the cores swapped between two pairs: the
// hand-over ticks' user time 28.7, 27.6, 21.2 -> 17.6, 21.1, 16.4 us a tick in one pair,
// 28.7, 49.8, 23.8 -> 26.2, 44.4, 20.5 us in the other (a slow hour of the machine); the
// whole figure 73.8, 67.0, 65.9 -> 53.9, 58.0, 57.4 us and 75.9, 110.2, 119.6 -> 74.0,
// 102.0, 67.0 us. Some 400 to 600 us of user time a record for some 340,000 instructions:
// the store's code and data met cold after a wake-up, as before. Tried and left: the poll
// tick and the action timer as precise timers started together, so that every second tick
// the action timer is due in the same wake-up (it then costs 2 us instead of 8): a unit's
// start with its turn sleeps twice 50 ms inside its tick, the poll timer is then late by
// more than its interval and takes a new cadence, the action timer keeps its own, and the
// two drift apart again (wake-ups 1.80 -> 2.02 a tick).
// The live table's commit no longer waits for the disk (the table is a window on the last
// rows stored; every other commit still waits): with 10% reporting, side by side in two pairs
// with the cores swapped, fdatasync 0.057 to 0.090 -> 0.029 to 0.047 calls a tick (one a
// record fewer) and the hand-over ticks' system calls 15.2 to 21.5 -> 12.2 to 19.3 us a tick;
// their user time the same within the machine's spread (15 to 29 us a tick either build), the
// whole figure 41.2, 57.9, 63.2 and 72.4, 79.1, 64.0 us before, 44.1, 64.4, 66.4 and 72.4,
// 80.6, 59.5 us after (the second pair in a slower hour: idle beside it 48.7 to 50.7 us).
// Idle after the first round, the handlers' instructions (callgrind, every handler and all
// it calls) are 3,900 a tick, 23,000 in a unit's start (13,000 of them the event loop's
// passes after its two 50 ms pauses): some 2 us a tick of a warm core, against the 46 to 51
// us the thread's clock reads. Page faults (3 in 30 s on the station's thread) and stolen
// time (none counted by the kernel) do not account for the difference; code and data met
// cold after each wake-up do.
// The live table's row on the server was four round trips (its key looked for, the rows
// counted, the oldest deleted, the row written): now two (the room made in one statement,
// the row written only while its key is free). Each step side by side with the build before
// it, server, 10% reporting: sends 0.543 -> 0.497 and 0.499 -> 0.455 a tick, the hand-over
// ticks' user time 26.5, 20.8, 15.6 -> 21.4, 19.5, 15.0 us and 19.1, 18.6, 14.7 -> 17.6,
// 16.8, 12.6 us a tick, the whole figure 66.5, 58.3, 52.3 -> 60.8, 56.6, 54.1 us and 55.2,
// 55.3, 55.0 -> 51.5, 51.8, 52.0 us; rounds of 500.5 s, 400 records stored in each run.

#include "BenchSupport.h"

#include "SimBus.h"
#include "SimTransport.h"
#include "support/SyscallClock.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransDayTables.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/IniSettings.h"
#include "core/StationSleep.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// A small run (STATION_BENCH_SMALL) has two converters of 16 units and windows of a few seconds.
const int kConverters = BenchSize(10, 2);
const int kUnitsPerConverter = BenchSize(64, 16);
const int kUnits = kConverters * kUnitsPerConverter;
constexpr int kBatch = 5;

// The simulated site on its own thread: the converters, a sampler that notes when each
// unit is polled and refills the reporting units' batches once they were acknowledged.
class Site : public QObject {
public:
    struct Seen {
        std::vector<qint64> polls; // ms since the start, one per poll frame
    };
    // siteWide: the units numbered 1 to 640 across the site (converter c holds 64c+1 to
    // 64c+64 on its buses 4c+1 to 4c+4); otherwise 1 to 64 behind every converter.
    Site(int percent, bool siteWide) : percent_(percent), siteWide_(siteWide) {}
    int unitOf(int converter, int u) const { return siteWide_ ? converter * kUnitsPerConverter + u : u; }

    void build()
    {
        clock_.start();
        for (int c = 0; c < kConverters; ++c) {
            auto *bus = new TSimBus(this);
            // Sixty-four units on one line take a bus switcher: four buses of sixteen.
            bus->BusSwitcher = true;
            for (int u = 1; u <= kUnitsPerConverter; ++u) bus->AddController(unitOf(c, u), QStringLiteral("OV5500"));
            auto *tcp = new TSimTcp(bus, 0, this);
            buses_.push_back(bus);
            ports.push_back(tcp->Port());
        }
        seen_.assign(kUnits, {});
        framesSeen_.assign(kUnits, 0);
        added_.assign(kUnits, 0);
        auto *sampler = new QTimer(this);
        sampler->setInterval(5);
        connect(sampler, &QTimer::timeout, this, [this] { sample(); });
        sampler->start();
    }

    // The ms of each poll of a unit so far.
    std::vector<qint64> pollsOf(int index)
    {
        std::lock_guard<std::mutex> g(mutex_);
        return seen_[size_t(index)].polls;
    }
    long long acknowledged()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return acked_;
    }
    long long pollFrames()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return pollFrames_;
    }
    // Units polled at least twice so far: counted here, so the station's thread only reads a
    // number while its CPU is measured.
    int unitsPolledTwice()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return polledTwice_;
    }
    int unitsPolled()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return polledOnce_;
    }
    std::vector<quint16> ports;

private:
    bool reporting(int index) const { return percent_ > 0 && (index * percent_) % 100 < percent_; }
    void sample()
    {
        const qint64 now = clock_.elapsed();
        long long acked = 0;
        std::lock_guard<std::mutex> g(mutex_);
        for (int c = 0; c < kConverters; ++c)
            for (int u = 1; u <= kUnitsPerConverter; ++u) {
                const int index = c * kUnitsPerConverter + u - 1;
                TSimController *ctl = buses_[size_t(c)]->Controller(unitOf(c, u));
                for (qsizetype i = framesSeen_[size_t(index)]; i < ctl->ReceivedFrames.size(); ++i) {
                    const QByteArray cmd = ctl->ReceivedFrames[i].mid(1, 2);
                    if (cmd == "DL" || cmd == "DB" || cmd == "QA" || cmd == "QR") {
                        seen_[size_t(index)].polls.push_back(now);
                        ++pollFrames_;
                        if (seen_[size_t(index)].polls.size() == 1) ++polledOnce_;
                        if (seen_[size_t(index)].polls.size() == 2) ++polledTwice_;
                    }
                }
                framesSeen_[size_t(index)] = ctl->ReceivedFrames.size();
                if (reporting(index) && ctl->PendingRecords() == 0 && ctl->OutstandingRecords() == 0) {
                    for (int k = 0; k < kBatch; ++k)
                        ctl->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(),
                                                                  QByteArray::number(100000 + (serial_++ % 900000)), '0'));
                    added_[size_t(index)] += kBatch;
                }
                acked += added_[size_t(index)] - ctl->PendingRecords() - ctl->OutstandingRecords();
            }
        acked_ = acked;
    }

    int percent_;
    bool siteWide_;
    QElapsedTimer clock_;
    std::vector<TSimBus *> buses_;
    std::vector<Seen> seen_;
    std::vector<qsizetype> framesSeen_;
    std::vector<long long> added_;
    long long acked_ = 0, pollFrames_ = 0;
    int polledTwice_ = 0, polledOnce_ = 0;
    int serial_ = 0;
    std::mutex mutex_;
};

// CPU of one thread (RUSAGE_THREAD, taken on that thread) or of the whole process
// (RUSAGE_SELF: every thread, the simulator's and Qt's own among them). The kernel splits a
// thread's time into user and kernel by sampling at its tick; the thread's clock is its exact
// total. Voluntary switches count the thread's sleeps, each one a wake-up after it.
struct CpuTimes {
    double userUs = 0, sysUs = 0, totalUs = 0;
    long long wakeups = 0, preempted = 0;
    static CpuTimes of(int who)
    {
        rusage r{};
        getrusage(who, &r);
        CpuTimes t{double(r.ru_utime.tv_sec) * 1e6 + double(r.ru_utime.tv_usec),
                   double(r.ru_stime.tv_sec) * 1e6 + double(r.ru_stime.tv_usec), 0, r.ru_nvcsw, r.ru_nivcsw};
        t.totalUs = clockUs(who == RUSAGE_THREAD ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID);
        return t;
    }
    static double clockUs(clockid_t clock)
    {
        timespec c{};
        clock_gettime(clock, &c);
        return double(c.tv_sec) * 1e6 + double(c.tv_nsec) / 1e3;
    }
};

// The benchmark's application: while `measuring`, every event the station's thread hands to
// a receiver is counted and timed by kind (the timer that fired, a socket activation, a
// queued call), from its delivery to its handler's return. That is the station's own work
// (with Qt's delivery of the event); what the thread's CPU holds beyond it is the event loop
// and the kernel waking and putting it to sleep. A handler that waits in a nested loop would
// bill its sleep too: such waits are counted apart.
class SiteApp : public QCoreApplication {
public:
    SiteApp(int &argc, char **argv) : QCoreApplication(argc, argv), mainThread_(pthread_self())
    {
        // A nested wait's sleep is not the handler's work: it runs from the loop's going to
        // sleep to its waking or the next event it hands out, whichever the dispatcher says
        // first.
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (depth_ == 0 || !measuring) return;
            ++nestedWaits;
            sleptFrom_ = std::chrono::steady_clock::now();
        });
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { endSleep(); });
    }
    static SiteApp &get() { return *static_cast<SiteApp *>(QCoreApplication::instance()); }
    // The station's plain sleeps (ZW_Sleep) go through here while it is measured: the same
    // sleep, its time kept out of the handler that slept.
    static void sleepMeasured(int ms)
    {
        SiteApp &app = get();
        const auto from = std::chrono::steady_clock::now();
        QThread::msleep(static_cast<unsigned long>(ms));
        if (pthread_equal(pthread_self(), app.mainThread_)) app.slept_ += std::chrono::steady_clock::now() - from;
    }

    bool measuring = false;
    // The comm timer's ticks, counted as they are delivered (a slot of ours on the timer
    // would run inside the station's handler and be billed to it).
    const QObject *tickTimer = nullptr;
    long long commTicks = 0;
    const QObject *pumpTimer = nullptr;
    const QObject *byStateTimer = nullptr;
    const TLineState *stateOf = nullptr;
    long long events = 0, nestedWaits = 0;
    // The handlers' time on the clock, less the sleeps that go through the dispatcher or
    // ZW_Sleep; and their CPU on the thread's clock, which no wait of any kind (a disk
    // write's included) adds to. Each reading of the thread's clock is a system call of a
    // microsecond or two, about half of it billed to the handler it brackets.
    std::chrono::nanoseconds handlerTime{0};
    double handlerCpuUs = 0;
    // The system calls the handlers made, each timed on the thread's clock (so each with
    // one clock reading's cost in it): what the kernel did for the station's own work.
    double handlerSyscallUs = 0;
    long long handlerSyscalls = 0;
    std::map<const QObject *, QString> names;
    // The system calls by function from the last reset on: calls and CPU (each less one
    // clock reading).
    struct Syscalls {
        const char *name;
        long long calls;
        double us;
    };
    std::vector<Syscalls> syscalls(double readCostUs) const
    {
        std::vector<Syscalls> out;
        for (int f = 0; f < syscallclock::Functions; ++f) {
            const syscallclock::Tally t = syscallclock::TakenBy(f);
            const long long calls = t.calls - syscallsFrom_[size_t(f)].calls;
            if (calls > 0)
                out.push_back({syscallclock::NameOf(f), calls,
                               double(t.ns - syscallsFrom_[size_t(f)].ns) / 1e3 - double(calls) * readCostUs});
        }
        std::sort(out.begin(), out.end(), [](const Syscalls &a, const Syscalls &b) { return a.us > b.us; });
        return out;
    }

    void reset()
    {
        counts_.clear();
        events = nestedWaits = 0;
        handlerTime = {};
        handlerCpuUs = handlerSyscallUs = 0;
        handlerSyscalls = 0;
        for (int f = 0; f < syscallclock::Functions; ++f) syscallsFrom_[size_t(f)] = syscallclock::TakenBy(f);
    }
    struct Line {
        double us = 0, syscallUs = 0;
        long long count = 0, syscalls = 0;
        QString what;
    };
    // What took the handlers' time, most first.
    std::vector<Line> lines() const
    {
        std::map<QString, Line> merged;
        for (const auto &[key, entry] : counts_) {
            Line &l = merged[entry.what];
            l.what = entry.what;
            l.count += entry.count;
            l.us += entry.cpuUs;
            l.syscallUs += entry.syscallUs;
            l.syscalls += entry.syscalls;
        }
        std::vector<Line> out;
        for (const auto &[what, l] : merged) out.push_back(l);
        std::sort(out.begin(), out.end(), [](const Line &a, const Line &b) { return a.us > b.us; });
        return out;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver == tickTimer && event->type() == QEvent::Timer) ++commTicks;
        // The benchmark's own pump is not the station's work.
        if (!measuring || receiver == pumpTimer || !pthread_equal(pthread_self(), mainThread_))
            return QCoreApplication::notify(receiver, event);
        if (depth_ > 0) {
            endSleep();
            return QCoreApplication::notify(receiver, event);
        }
        // SITE_BY_STATE=1: the comm tick is listed by the poll state it starts in.
        const int state = receiver == byStateTimer && event->type() == QEvent::Timer && stateOf ? int(*stateOf) : -1;
        const auto key = std::make_pair(static_cast<const QObject *>(receiver), state >= 0 ? 100000 + state : int(event->type()));
        auto [it, added] = counts_.try_emplace(key);
        // Named before delivery: a receiver may be gone after it.
        if (added)
            it->second.what = describe(receiver, event->type()) +
                              (state >= 0 ? QStringLiteral(" in state %1").arg(state) : QString());
        ++depth_;
        slept_ = {};
        const auto start = std::chrono::steady_clock::now();
        syscallclock::StartCounting();
        const syscallclock::Tally calls0 = syscallclock::Taken();
        const double cpuStart = threadCpuUs();
        const bool done = QCoreApplication::notify(receiver, event);
        const double cpu = threadCpuUs() - cpuStart;
        syscallclock::StopCounting();
        const syscallclock::Tally calls1 = syscallclock::Taken();
        endSleep();
        const auto took = std::chrono::steady_clock::now() - start - slept_;
        --depth_;
        // `it` still stands: a map keeps its nodes while the handler adds others.
        ++it->second.count;
        it->second.cpuUs += cpu;
        it->second.syscallUs += double(calls1.ns - calls0.ns) / 1e3;
        it->second.syscalls += calls1.calls - calls0.calls;
        handlerTime += took;
        handlerCpuUs += cpu;
        handlerSyscallUs += double(calls1.ns - calls0.ns) / 1e3;
        handlerSyscalls += calls1.calls - calls0.calls;
        ++events;
        return done;
    }

private:
    struct Entry {
        long long count = 0, syscalls = 0;
        double cpuUs = 0, syscallUs = 0;
        QString what;
    };
    static double threadCpuUs() { return CpuTimes::clockUs(CLOCK_THREAD_CPUTIME_ID); }
    QString describe(const QObject *receiver, QEvent::Type type) const
    {
        const auto className = [](const QObject *o) { return QLatin1String(o ? o->metaObject()->className() : "-"); };
        if (type == QEvent::Timer) {
            const auto it = names.find(receiver);
            if (it != names.end()) return QStringLiteral("timer: ") + it->second;
            if (auto *t = qobject_cast<const QTimer *>(receiver))
                return QStringLiteral("timer: %1 ms of %2").arg(t->interval()).arg(className(t->parent()));
            return QStringLiteral("timer event of ") + className(receiver);
        }
        if (type == QEvent::SockAct) return QStringLiteral("socket activation of ") + className(receiver->parent());
        if (type == QEvent::MetaCall) return QStringLiteral("queued call to ") + className(receiver);
        return QStringLiteral("event %1 to %2").arg(int(type)).arg(className(receiver));
    }
    void endSleep()
    {
        if (!sleptFrom_) return;
        slept_ += std::chrono::steady_clock::now() - *sleptFrom_;
        sleptFrom_.reset();
    }
    pthread_t mainThread_;
    int depth_ = 0;
    std::optional<std::chrono::steady_clock::time_point> sleptFrom_;
    std::chrono::nanoseconds slept_{0};
    std::map<std::pair<const QObject *, int>, Entry> counts_;
    std::array<syscallclock::Tally, syscallclock::Functions> syscallsFrom_{};
};

// The station's own event loop for a while (processEvents with a time limit would spin and
// bill its polling to the engine).
void pumpFor(int ms)
{
    QEventLoop loop;
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    SiteApp::get().pumpTimer = &stop;
    stop.start(ms);
    loop.exec();
    SiteApp::get().pumpTimer = nullptr;
}

void BM_SiteRound(benchmark::State &state)
{
    const bool server = state.range(0) == 1;
    const int percent = int(state.range(1));
    const bool siteWide = state.range(2) == 1;
    if (server && SkipWithoutServer(state)) return;
    for (auto _ : state) {
        BenchStationDb base(server);
        IniCfg = TIniSettings{};
        // SITE_DEBUG=30 writes the engine's steps to the program folder's log while it runs.
        DebugLevel = qEnvironmentVariableIntValue("SITE_DEBUG");
        ClosingFlag = false; // the orderly stop of an earlier run set it

        QThread simThread;
        simThread.start();
        auto *site = new Site(percent, siteWide);
        site->moveToThread(&simThread);
        QMetaObject::invokeMethod(site, [site] {
            // SITE_SIM_CPU=n keeps the simulated site on core n, off the station's core when
            // the program itself is pinned to one.
            if (qEnvironmentVariableIsSet("SITE_SIM_CPU")) {
                cpu_set_t cpus;
                CPU_ZERO(&cpus);
                CPU_SET(qEnvironmentVariableIntValue("SITE_SIM_CPU"), &cpus);
                pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
            }
            site->build();
        }, Qt::BlockingQueuedConnection);

        {
            QSqlDatabase h = base.db->Database1.Handle();
            QSqlQuery q(h);
            h.transaction();
            q.prepare(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, "
                                     "sbar_trans, photo_trans, alarm_trans, Location) values (?, ?, 'OV5500', ?, ?, ?, ?, ?, ?, 'Hall')"));
            for (int c = 0; c < kConverters; ++c)
                for (int u = 1; u <= kUnitsPerConverter; ++u) {
                    q.addBindValue(QStringLiteral("C%1U%2").arg(c, 2, 10, QLatin1Char('0')).arg(u, 2, 10, QLatin1Char('0')));
                    q.addBindValue(QString::number(site->unitOf(c, u)));
                    q.addBindValue(true);
                    q.addBindValue(QStringLiteral("127000000001:%1").arg(site->ports[size_t(c)]));
                    q.addBindValue(QString(30, QLatin1Char('1')));
                    q.addBindValue(QString(30, QLatin1Char('1')));
                    q.addBindValue(QString(30, QLatin1Char('0')));
                    q.addBindValue(QString(30, QLatin1Char('0')));
                    if (!q.exec()) qFatal("the reader rows could not be made");
                }
            h.commit();
        }

        // The current day's transaction table, as the main form makes it at its start on a
        // local database: without it every record would only be set aside for a replay.
        if (!server) TTransDayTables(*base.db).PrepareTransTable();
        const QDate firstDay = QDate::currentDate();

        TIORunList io;
        QObject owner;
        TCommStation comm(*base.db, &io, &owner);
        // The driver as the settings make it for a site of bus switchers behind its converters.
        TOVRACommDrv &drv = comm.CommDrv1();
        drv.TmpPath = ExeDir;
        drv.Communicator_Type = QStringLiteral("OV62");
        for (int bus = 1; bus <= (siteWide ? kUnits : kUnitsPerConverter) / 16; ++bus)
            drv.SetBusRange((bus - 1) * 16 + 1, bus * 16, bus);
        comm.BuildScanList();
        // The list is in unit order, so the converters take turns: each turn to another
        // converter closes the connection and opens the next one.
        const TDeviceScanList &list = drv.ScanList();
        int converterTurns = 0;
        for (int slot = 1; slot <= list.GetCount(); ++slot)
            if (list.AddressOf(slot) != list.AddressOf(slot == 1 ? list.GetCount() : slot - 1)) ++converterTurns;
        ScanningOn = true;
        SiteApp &app = SiteApp::get();
        app.tickTimer = comm.Timers().CommTimer;
        app.commTicks = 0;
        const long long &ticks = app.commTicks;
        comm.Start();

        app.reset();
        SetSleepFunction(&SiteApp::sleepMeasured);
        app.names = {{comm.Timers().CommTimer, QStringLiteral("comm tick (50 ms)")},
                        {comm.Timers().SystemTimer, QStringLiteral("system (1 s)")},
                        {comm.Timers().Timer1, QStringLiteral("action (100 ms)")},
                        {comm.Timers().DelayTimer, QStringLiteral("delay (10 ms)")},
                        {comm.Timers().CtrlDTTimer, QStringLiteral("controller clock")}};
        if (qEnvironmentVariableIntValue("SITE_BY_STATE") == 1) {
            app.byStateTimer = comm.Timers().CommTimer;
            app.stateOf = &comm.Engine().State;
        }
        const auto simTimes = [&] {
            CpuTimes t;
            QMetaObject::invokeMethod(site, [&t] { t = CpuTimes::of(RUSAGE_THREAD); }, Qt::BlockingQueuedConnection);
            return t;
        };

        // Warm-up: a few seconds of polling. The first round meets every unit for the first
        // time (the station asks each what it is); SITE_WARM_ROUND=1 waits for that round to
        // end, so the window measures the rounds after it.
        pumpFor(BenchSize(3000, 300));
        const bool warmRound = qEnvironmentVariableIntValue("SITE_WARM_ROUND") == 1;
        if (warmRound) {
            QElapsedTimer warm;
            warm.start();
            while (site->unitsPolled() < kUnits && warm.elapsed() < 1200 * 1000) pumpFor(500);
            pumpFor(3000);
        }
        // After a warm-up round SITE_WINDOWS=n (1 unless set) measures n windows one after the
        // other; each is listed on stderr and the counters give their mean.
        const int windows = warmRound ? std::max(1, qEnvironmentVariableIntValue("SITE_WINDOWS")) : 1;
        std::vector<std::map<std::string, double>> figures;
        long long frames = 0;
        for (int w = 1; w <= windows; ++w) {
            // Said as it starts, so a profiler can be told to count from here.
            fprintf(stderr, "window %d of %d starts\n", w, windows);
            app.reset();
            app.measuring = true;
            const CpuTimes t0 = CpuTimes::of(RUSAGE_THREAD), p0 = CpuTimes::of(RUSAGE_SELF), s0 = simTimes();
            const long long ticks0 = ticks, acked0 = site->acknowledged(), frames0 = site->pollFrames();
            QElapsedTimer window;
            window.start();
            // Until ten units have been polled twice: a unit's first poll to its second is one
            // whole round, whatever else the round does.
            // After a warm-up round the window is SITE_MAX_S seconds (40 unless set).
            const auto roundsDone = [&] { return !warmRound && site->unitsPolledTwice() >= 10; };
            const qint64 capMs =
                qint64(qEnvironmentVariableIsSet("SITE_MAX_S") ? qEnvironmentVariableIntValue("SITE_MAX_S") : warmRound ? 40 : BenchSize(1200, 1)) * 1000;
            while (!roundsDone() && window.elapsed() < capMs) pumpFor(500);
            const CpuTimes t1 = CpuTimes::of(RUSAGE_THREAD), p1 = CpuTimes::of(RUSAGE_SELF), s1 = simTimes();
            app.measuring = false;
            const double seconds = double(window.elapsed()) / 1000.0;
            const long long dTicks = ticks - ticks0, acked = site->acknowledged() - acked0;
            frames = site->pollFrames() - frames0;
            std::map<std::string, double> f;
            f["ticks_per_unit"] = frames > 0 ? double(dTicks) / double(frames) : 0;
            const auto perTick = [dTicks](double d) { return dTicks > 0 ? d / double(dTicks) : 0; };
            // The station's thread alone.
            f["user_us_per_tick"] = perTick(t1.userUs - t0.userUs);
            f["sys_us_per_tick"] = perTick(t1.sysUs - t0.sysUs);
            f["cpu_us_per_tick"] = perTick(t1.totalUs - t0.totalUs);
            f["wakeups_per_tick"] = perTick(double(t1.wakeups - t0.wakeups));
            f["preempted_per_tick"] = perTick(double(t1.preempted - t0.preempted));
            f["events_per_tick"] = perTick(double(app.events));
            // The station's own work: its handlers from the event's delivery to their return.
            f["handler_cpu_us_per_tick"] = perTick(app.handlerCpuUs);
            f["handler_wall_us_per_tick"] = perTick(double(app.handlerTime.count()) / 1e3);
            f["nested_waits"] = double(app.nestedWaits);
            // The same split at the system calls: the handlers' own code (the station's, with
            // the Qt, GLib and C library code it runs) and the kernel's work in the calls they
            // make. Each call and each handler is bracketed by readings of the thread's clock,
            // system calls of their own; their cost, measured here, is taken out of both
            // figures. Interrupts and page faults that land in the handlers' own code stay in
            // the first.
            const double readUs = syscallclock::ReadCostNs() / 1e3;
            const double calls = double(app.handlerSyscalls), handlers = double(app.events);
            f["handler_user_us_per_tick"] = perTick(app.handlerCpuUs - app.handlerSyscallUs - (handlers + calls) * readUs);
            f["handler_sys_us_per_tick"] = perTick(app.handlerSyscallUs - calls * readUs);
            f["handler_syscalls_per_tick"] = perTick(calls);
            f["clock_read_us"] = readUs;
            // What the clock readings themselves added to the thread's CPU above.
            f["measure_us_per_tick"] = perTick((2 * handlers + 2 * calls) * readUs);
            // The simulated site, a thread of this program, apart.
            f["sim_cpu_us_per_tick"] = perTick(s1.totalUs - s0.totalUs);
            // The whole process: the station's thread, the simulator's, Qt's and the database's.
            f["proc_user_us_per_tick"] = perTick(p1.userUs - p0.userUs);
            f["proc_sys_us_per_tick"] = perTick(p1.sysUs - p0.sysUs);
            f["records_per_s"] = seconds > 0 ? double(acked) / seconds : 0;
            f["window_s"] = seconds;
            fprintf(stderr, "%s, %d%% reporting, units numbered %s, %s, window %d of %d: per tick, events and their handlers' CPU\n",
                    server ? "server" : "local", percent, siteWide ? "across the site" : "per converter", QAbstractEventDispatcher::instance()->metaObject()->className(), w,
                    windows);
            fprintf(stderr, "  per tick  thread CPU  of it in system calls (calls)\n");
            for (const SiteApp::Line &l : app.lines())
                fprintf(stderr, "  %8.3f  %8.2f us  %8.2f us (%6.2f)  %s\n", perTick(double(l.count)), perTick(l.us),
                        perTick(l.syscallUs - double(l.syscalls) * readUs), perTick(double(l.syscalls)), qPrintable(l.what));
            fprintf(stderr, "  the handlers' system calls, per tick (each less one clock reading of %.2f us):\n", readUs);
            for (const SiteApp::Syscalls &c : app.syscalls(readUs))
                fprintf(stderr, "  %8.3f  %8.2f us  %s\n", perTick(double(c.calls)), perTick(c.us), c.name);
            fprintf(stderr,
                    "  window %d: handlers' user %.1f us, their system calls %.1f us, thread %.1f us (user %.1f, kernel %.1f), "
                    "%.2f wake-ups per tick, %lld ticks\n",
                    w, f["handler_user_us_per_tick"], f["handler_sys_us_per_tick"], f["cpu_us_per_tick"], f["user_us_per_tick"],
                    f["sys_us_per_tick"], f["wakeups_per_tick"], dTicks);
            figures.push_back(std::move(f));
        }
        for (const auto &[name, value] : figures.front()) {
            double sum = 0;
            for (const auto &f : figures) sum += f.at(name);
            state.counters[name] = sum / double(figures.size());
        }
        SetSleepFunction(nullptr);
        comm.StopInOrder(15000, 1500);
        app.tickTimer = app.byStateTimer = nullptr;
        app.stateOf = nullptr;
        ScanningOn = false;
        // What reached the transaction tables: acknowledged records that were only set aside
        // would show here as a shortfall. A run that passes midnight has its earlier rows in
        // the table the change of day gave the day before.
        {
            QSqlQuery q(base.db->Database1.Handle());
            const QDate today = QDate::currentDate();
            double stored = q.exec(QStringLiteral("select count(*) from trans")) && q.next() ? q.value(0).toDouble() : -1;
            for (QDate d = firstDay; stored >= 0 && d < today; d = d.addDays(1)) {
                const QString table = TTransDayTables::DatedName(d);
                if (!base.db->Database1.Handle().tables().contains(table, Qt::CaseInsensitive)) continue;
                stored = q.exec(QStringLiteral("select count(*) from ") + table) && q.next() ? stored + q.value(0).toDouble() : -1;
            }
            state.counters["records_stored"] = stored;
        }

        std::vector<double> gaps;
        for (int u = 0; u < kUnits; ++u) {
            const std::vector<qint64> p = site->pollsOf(u);
            if (p.size() >= 2) gaps.push_back(double(p[1] - p[0]) / 1000.0);
        }
        std::sort(gaps.begin(), gaps.end());
        int unitsPolled = 0;
        for (int u = 0; u < kUnits; ++u)
            if (!site->pollsOf(u).empty()) ++unitsPolled;
        state.counters["units_polled"] = unitsPolled;
        if (unitsPolled == 0) state.SkipWithError("no unit was polled");
        if (unitsPolled < kUnits) {
            QString never;
            for (int c = 0; c < kConverters; ++c)
                for (int u = 1; u <= kUnitsPerConverter; ++u)
                    if (site->pollsOf(c * kUnitsPerConverter + u - 1).empty())
                        never += QStringLiteral(" %1").arg(site->unitOf(c, u));
            fprintf(stderr, "units not reached yet in this window (a whole round at this size is longer):%s\n", qPrintable(never));
        }
        QMetaObject::invokeMethod(site, [site] { delete site; }, Qt::BlockingQueuedConnection);
        simThread.quit();
        simThread.wait();

        const double reportingShare = double(percent) / 100.0;
        // The switch: the answer's tick and MaxSwitchBusWaitCount settling ticks after it.
        const double idleTicks = (IniCfg.SystemStatus.Query ? 6 : 5) + 1 + drv.MaxSwitchBusWaitCount;
        const double designTicks = idleTicks + reportingShare * (2 + kBatch);
        state.counters["round_s"] = gaps.empty() ? 0 : gaps[gaps.size() / 2];
        state.counters["round_max_s"] = gaps.empty() ? 0 : gaps.back();
        // A turn to another converter waits at least one 50 ms step for the close, 50 ms after
        // it and one 50 ms step for the connect.
        state.counters["design_round_s"] = designTicks * 0.05 * kUnits + converterTurns * 0.15;
        state.counters["converter_turns"] = converterTurns;
        state.counters["scan_slots"] = list.GetCount();
    }
}
// The floor under the figures above: the same thread with the station's three running timers
// (50 ms, 100 ms, 1 s) and nothing to do in them. What it costs per 50 ms tick is the price
// of the wake-ups themselves on this machine (kernel, virtual machine, event loop).
void BM_BareTick(benchmark::State &state)
{
    for (auto _ : state) {
        long long ticks = 0;
        QTimer tick, action, system;
        tick.setInterval(50);
        action.setInterval(100);
        system.setInterval(1000);
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        for (QTimer *t : {&tick, &action, &system}) t->start();
        pumpFor(1000);
        const CpuTimes t0 = CpuTimes::of(RUSAGE_THREAD);
        const long long ticks0 = ticks;
        pumpFor(qEnvironmentVariableIsSet("SITE_MAX_S") ? qEnvironmentVariableIntValue("SITE_MAX_S") * 1000 : BenchSize(20000, 500));
        const CpuTimes t1 = CpuTimes::of(RUSAGE_THREAD);
        const double n = double(std::max(1LL, ticks - ticks0));
        state.counters["user_us_per_tick"] = (t1.userUs - t0.userUs) / n;
        state.counters["sys_us_per_tick"] = (t1.sysUs - t0.sysUs) / n;
        state.counters["cpu_us_per_tick"] = (t1.totalUs - t0.totalUs) / n;
        state.counters["wakeups_per_tick"] = double(t1.wakeups - t0.wakeups) / n;
    }
}
BENCHMARK(BM_BareTick)->Iterations(1)->Unit(benchmark::kSecond);
// What entering the kernel costs the user-space code that runs after it on this machine: the
// same small piece of user work (one read in each of 64 pages, as a handler touches the
// objects it works on) timed by the vDSO clock, which enters no kernel, run back to back
// (0), each time after a cheap system call (1), and each time after a sleep of 1 ms (2) or of
// the comm tick's 50 ms (3), a wake-up as every timer's tick is.
void BM_UserWorkAfterKernelEntry(benchmark::State &state)
{
    const int mode = int(state.range(0));
    constexpr size_t kPages = 64, kStride = 64 * 1024;
    std::vector<char> memory(kPages * kStride, 1);
    for (auto _ : state) {
        const int kRuns = mode == 3 ? BenchSize(100, 5) : mode == 2 ? BenchSize(2000, 50) : 2000;
        std::chrono::nanoseconds work{0};
        long sum = 0;
        for (int i = 0; i < kRuns; ++i) {
            if (mode == 1) {
                sum += long(getppid());
            } else if (mode >= 2) {
                const timespec pause{0, mode == 2 ? 1000000 : 50000000};
                nanosleep(&pause, nullptr);
            }
            const auto from = std::chrono::steady_clock::now();
            for (size_t p = 0; p < kPages; ++p) sum += memory[p * kStride + size_t(i % 64) * 64];
            work += std::chrono::steady_clock::now() - from;
        }
        benchmark::DoNotOptimize(sum);
        state.counters["work_ns"] = double(work.count()) / kRuns;
    }
}
BENCHMARK(BM_UserWorkAfterKernelEntry)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);



BENCHMARK(BM_SiteRound)
    ->Args({0, 0, 0})
    ->Args({0, 10, 0})
    ->Args({1, 10, 0})
    ->Args({1, 100, 0})
    ->Args({0, 0, 1})
    ->Args({0, 10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

STATION_BENCH_MAIN_WITH(SiteApp)
