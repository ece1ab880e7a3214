// Defines the C library's system-call functions for the benchmark program (see
// SyscallClock.h). No C library header that declares them is included here, so the
// definitions stand without clashing with theirs; the types are the x86-64 Linux ones.

#include "SyscallClock.h"

#include <cstdarg>
#include <cstddef>
#include <dlfcn.h>
#include <time.h>

namespace syscallclock {
namespace {

// Each thread has its own flag and tallies, so the wrappers update them without a lock, and a
// thread that never calls StartCounting adds nothing. The initial values are constants, so a
// wrapper called before main, while libraries are still starting up, already finds them valid.
thread_local bool tCounting = false;
thread_local Tally tAll;
// Indexed by the number given to each STATION_SYSCALL line. A call is added both here and to tAll,
// so over all the numbers these sum to tAll.
thread_local Tally tBy[Functions];
// Shared by all threads, unlike the tallies. An entry stays null until its function is first
// called, as realOf fills it in.
const char *gNames[Functions] = {};

// Scope guard that times one call: a wrapper creates it just before calling the real function, and
// its destructor runs once the return value has been computed, so the interval covers the whole
// call.
struct Count {
    explicit Count(int function) : function_(function), counting_(tCounting)
    {
        // A thread that is not counting skips the clock, so its calls pay only for a test of the
        // flag.
        if (counting_) from_ = ThreadNs();
    }
    ~Count()
    {
        // Tests the copy taken at construction, not tCounting, so from_ is only used when it was
        // really set.
        if (!counting_) return;
        const long long took = ThreadNs() - from_;
        // The interval holds about one clock reading beside the call itself. With 10 calls, 5000
        // ns and a reading cost of 200 ns, the calls' own share is 5000 - 10 * 200 = 3000 ns.
        tAll.ns += took;
        ++tAll.calls;
        // The index is not checked here, so every wrapper's number must lie from 0 to Functions -
        // 1.
        tBy[function_].ns += took;
        ++tBy[function_].calls;
    }
    int function_;
    bool counting_;
    long long from_ = 0;
};

// The C library's own definition of a name.
void *realOf(const char *name, int function)
{
    // Runs once per function, from the initialiser of the wrapper's static pointer, whether or not
    // the thread is counting.
    gNames[function] = name;
    // RTLD_NEXT searches only the objects loaded after this one. An ordinary lookup would find the
    // wrapper itself, which would then call itself without end.
    return dlsym(RTLD_NEXT, name);
}

} // namespace

// A plain switch, not a depth: one StopCounting ends any number of starts. The tallies are not
// cleared, so a caller measuring one stretch subtracts the values taken before it.
void StartCounting() { tCounting = true; }
void StopCounting() { tCounting = false; }
Tally Taken() { return tAll; }
Tally TakenBy(int function) { return function >= 0 && function < Functions ? tBy[function] : Tally{}; }
// Also null for a function not yet called and for a number in range that no wrapper uses.
const char *NameOf(int function) { return function >= 0 && function < Functions ? gNames[function] : nullptr; }

// clock_gettime must stay out of the wrapped functions: Count calls this while counting, so a
// wrapped clock would recurse without end.
long long ThreadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds are widened before the multiplication; 2 s and 5 ns give 2000000005.
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

double ReadCostNs()
{
    constexpr int n = 20000;
    const long long from = ThreadNs();
    for (int i = 0; i < n; ++i) ThreadNs();
    // From the instant sampled by the first reading to that of the last lie n whole readings plus
    // the end of the first and the start of the last, hence n + 1. At 200 ns each, 20001 readings
    // take 4000200 ns, which gives 200 again.
    return double(ThreadNs() - from) / double(n + 1);
}

} // namespace syscallclock

using syscallclock::Count;
using syscallclock::realOf;
using ssize = long;
using size = unsigned long;
using off = long;
using socklen = unsigned;

// One function: its number in the tally, its type, its parameters and how they are passed on.
#define STATION_SYSCALL(index, ret, name, params, args)                                       \
    extern "C" ret name params                                                                 \
    {                                                                                          \
        static auto real = reinterpret_cast<ret(*) params>(realOf(#name, index));              \
        Count counted_(index);                                                                        \
        return real args;                                                                      \
    }
// One whose last parameter is optional (passed on as the machine word it is).
#define STATION_PARAMS(...) __VA_ARGS__
// STATION_PARAMS strips the parentheses from fixed, so that "..." can follow: (int fd, int cmd)
// becomes int fd, int cmd, .... The argument last must name the final fixed parameter, as va_start
// requires, and args passes on extra, which is declared in the body. The pointer keeps the
// variadic type so that the call follows that convention.
#define STATION_SYSCALL_VA(index, ret, name, fixed, last, args)                                \
    extern "C" ret name(STATION_PARAMS fixed, ...)                                             \
    {                                                                                          \
        static auto real = reinterpret_cast<ret (*)(STATION_PARAMS fixed, ...)>(realOf(#name, index)); \
        va_list ap;                                                                            \
        va_start(ap, last);                                                                    \
        void *extra = va_arg(ap, void *);                                                      \
        va_end(ap);                                                                            \
        Count counted_(index);                                                                        \
        return real args;                                                                      \
    }

// Numbers must be unique, or two functions would share one tally and one name. A new wrapper takes
// the next free number, and Functions in the header must stay above the highest. The 64-suffixed
// names are separate symbols, so each needs its own line to be caught.
STATION_SYSCALL(0, ssize, read, (int fd, void *b, size n), (fd, b, n))
STATION_SYSCALL(1, ssize, write, (int fd, const void *b, size n), (fd, b, n))
STATION_SYSCALL(2, ssize, send, (int fd, const void *b, size n, int f), (fd, b, n, f))
STATION_SYSCALL(3, ssize, recv, (int fd, void *b, size n, int f), (fd, b, n, f))
STATION_SYSCALL(4, ssize, sendto, (int fd, const void *b, size n, int f, const void *a, socklen l), (fd, b, n, f, a, l))
STATION_SYSCALL(5, ssize, recvfrom, (int fd, void *b, size n, int f, void *a, socklen *l), (fd, b, n, f, a, l))
STATION_SYSCALL(6, ssize, sendmsg, (int fd, const void *m, int f), (fd, m, f))
STATION_SYSCALL(7, ssize, recvmsg, (int fd, void *m, int f), (fd, m, f))
STATION_SYSCALL(8, int, connect, (int fd, const void *a, socklen l), (fd, a, l))
STATION_SYSCALL(9, int, close, (int fd), (fd))
STATION_SYSCALL(10, int, socket, (int d, int t, int p), (d, t, p))
STATION_SYSCALL(11, int, getsockopt, (int fd, int l, int o, void *v, socklen *n), (fd, l, o, v, n))
STATION_SYSCALL(12, int, setsockopt, (int fd, int l, int o, const void *v, socklen n), (fd, l, o, v, n))
STATION_SYSCALL(13, int, getsockname, (int fd, void *a, socklen *l), (fd, a, l))
STATION_SYSCALL(14, int, getpeername, (int fd, void *a, socklen *l), (fd, a, l))
STATION_SYSCALL(15, int, shutdown, (int fd, int how), (fd, how))
STATION_SYSCALL(16, int, accept, (int fd, void *a, socklen *l), (fd, a, l))
STATION_SYSCALL(17, int, accept4, (int fd, void *a, socklen *l, int f), (fd, a, l, f))
STATION_SYSCALL_VA(18, int, ioctl, (int fd, unsigned long r), r, (fd, r, extra))
STATION_SYSCALL_VA(19, int, fcntl, (int fd, int cmd), cmd, (fd, cmd, extra))
STATION_SYSCALL_VA(20, int, fcntl64, (int fd, int cmd), cmd, (fd, cmd, extra))
STATION_SYSCALL_VA(21, int, open, (const char *p, int f), f, (p, f, extra))
STATION_SYSCALL_VA(22, int, open64, (const char *p, int f), f, (p, f, extra))
STATION_SYSCALL_VA(23, int, openat, (int d, const char *p, int f), f, (d, p, f, extra))
STATION_SYSCALL_VA(24, int, openat64, (int d, const char *p, int f), f, (d, p, f, extra))
STATION_SYSCALL(25, ssize, pread, (int fd, void *b, size n, off o), (fd, b, n, o))
STATION_SYSCALL(26, ssize, pread64, (int fd, void *b, size n, off o), (fd, b, n, o))
STATION_SYSCALL(27, ssize, pwrite, (int fd, const void *b, size n, off o), (fd, b, n, o))
STATION_SYSCALL(28, ssize, pwrite64, (int fd, const void *b, size n, off o), (fd, b, n, o))
STATION_SYSCALL(29, ssize, readv, (int fd, const void *v, int n), (fd, v, n))
STATION_SYSCALL(30, ssize, writev, (int fd, const void *v, int n), (fd, v, n))
STATION_SYSCALL(31, off, lseek, (int fd, off o, int w), (fd, o, w))
STATION_SYSCALL(32, off, lseek64, (int fd, off o, int w), (fd, o, w))
STATION_SYSCALL(33, int, fsync, (int fd), (fd))
STATION_SYSCALL(34, int, fdatasync, (int fd), (fd))
STATION_SYSCALL(35, int, ftruncate, (int fd, off n), (fd, n))
STATION_SYSCALL(36, int, ftruncate64, (int fd, off n), (fd, n))
STATION_SYSCALL(37, int, fstat, (int fd, void *s), (fd, s))
STATION_SYSCALL(38, int, fstat64, (int fd, void *s), (fd, s))
STATION_SYSCALL(39, int, stat, (const char *p, void *s), (p, s))
STATION_SYSCALL(40, int, stat64, (const char *p, void *s), (p, s))
STATION_SYSCALL(41, int, lstat, (const char *p, void *s), (p, s))
STATION_SYSCALL(42, int, lstat64, (const char *p, void *s), (p, s))
STATION_SYSCALL(43, int, fstatat, (int d, const char *p, void *s, int f), (d, p, s, f))
STATION_SYSCALL(44, int, fstatat64, (int d, const char *p, void *s, int f), (d, p, s, f))
STATION_SYSCALL(45, int, statx, (int d, const char *p, int f, unsigned m, void *s), (d, p, f, m, s))
STATION_SYSCALL(46, int, access, (const char *p, int m), (p, m))
STATION_SYSCALL(47, int, unlink, (const char *p), (p))
STATION_SYSCALL(48, int, rename, (const char *a, const char *b), (a, b))
STATION_SYSCALL(49, int, poll, (void *f, unsigned long n, int t), (f, n, t))
STATION_SYSCALL(50, int, ppoll, (void *f, unsigned long n, const void *t, const void *s), (f, n, t, s))
STATION_SYSCALL(51, int, nanosleep, (const timespec *r, timespec *rem), (r, rem))
STATION_SYSCALL(52, int, clock_nanosleep, (clockid_t k, int f, const timespec *r, timespec *rem), (k, f, r, rem))
STATION_SYSCALL(53, int, eventfd_write, (int fd, unsigned long v), (fd, v))
STATION_SYSCALL(54, int, eventfd_read, (int fd, unsigned long *v), (fd, v))
STATION_SYSCALL(55, int, dup, (int fd), (fd))
STATION_SYSCALL(56, int, dup2, (int fd, int to), (fd, to))
STATION_SYSCALL(57, int, dup3, (int fd, int to, int f), (fd, to, f))
STATION_SYSCALL(58, int, pipe, (int *fds), (fds))
STATION_SYSCALL(59, int, pipe2, (int *fds, int f), (fds, f))
