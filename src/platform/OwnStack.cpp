#include "platform/OwnStack.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cxxabi.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OWN_STACK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(OWN_STACK_ASAN)
#define OWN_STACK_ASAN 1
#endif
#ifdef OWN_STACK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The work's stack: deep enough for the database, the widgets a message box makes and a
// sanitizer's larger frames. Pages are taken from the system only as they are touched.
constexpr std::size_t kOwnStackBytes = 8u * 1024u * 1024u;

// The exception state the C++ runtime keeps per thread: the caught exceptions under way and
// the count of those in flight. Each piece of work keeps its own while it is away.
struct OwnStackEh {
    void *caught = nullptr;
    unsigned int uncaught = 0;
};

void swapOwnStackEh(OwnStackEh &kept)
{
    auto *now = reinterpret_cast<OwnStackEh *>(abi::__cxa_get_globals());
    std::swap(now->caught, kept.caught);
    std::swap(now->uncaught, kept.uncaught);
}

} // namespace

struct TOwnStack::Parts {
    ucontext_t work{};
    ucontext_t loop{};
    void *mapping = nullptr;
    std::size_t mapped = 0;
    char *low = nullptr; // the usable stack, above its guard page
    std::size_t size = 0;
    std::function<void()> body;
    Calls hooks;
    OwnStackEh eh;
    bool started = false, done = false, running = false;
    bool waiting = false, wakeOnEvents = false, hurry = false;
    qint64 deadline = 0; // on the wake clock
#ifdef OWN_STACK_ASAN
    void *fakeStack = nullptr;
    const void *loopBottom = nullptr;
    std::size_t loopSize = 0;
#endif
};

struct TOwnStackAccess {
    static TOwnStack *make() { return new TOwnStack; }
    static void destroy(TOwnStack *s) { delete s; }
    static TOwnStack::Parts &parts(TOwnStack *s) { return *s->parts_; }
    static void setParts(TOwnStack *s, TOwnStack::Parts *p) { s->parts_ = p; }
};

namespace {

// Per thread: work runs only on the thread that started it.
thread_local TOwnStack *g_ownRunning = nullptr;
thread_local std::vector<TOwnStack *> g_ownAlive;

QElapsedTimer &ownStackClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock;
}

void ownStackResume(TOwnStack *stack);

// Takes waiting work up again: at its time, and, for work that waits for events, each time
// the event loop has served what came (it is about to sleep, or woke).
class OwnStackWaker : public QObject {
public:
    OwnStackWaker()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { takeUp(false); });
    }
    void Watch()
    {
        QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(QThread::currentThread());
        if (!d || d == dispatcher_) return;
        dispatcher_ = d;
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { takeUp(true); });
        QObject::connect(d, &QAbstractEventDispatcher::awake, this, [this] { takeUp(true); });
    }
    // The timer runs until the nearest time a piece of work waits for.
    void Arm()
    {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (TOwnStack *s : g_ownAlive) {
            const TOwnStack::Parts &p = TOwnStackAccess::parts(s);
            if (p.waiting) nearest = std::min(nearest, p.deadline);
        }
        if (nearest == std::numeric_limits<qint64>::max()) {
            timer_.stop();
            return;
        }
        const qint64 in = std::max<qint64>(0, nearest - ownStackClock().elapsed());
        timer_.start(int(std::min<qint64>(in, std::numeric_limits<int>::max())));
    }

private:
    void takeUp(bool events)
    {
        // Only from the event loop's own stack: work that runs a loop of its own (a wait not
        // yet made its own) is not entered again from inside it.
        if (g_ownRunning || g_ownAlive.empty()) return;
        const qint64 now = ownStackClock().elapsed();
        const std::vector<TOwnStack *> all = g_ownAlive;
        for (TOwnStack *s : all) {
            if (std::find(g_ownAlive.begin(), g_ownAlive.end(), s) == g_ownAlive.end()) continue;
            const TOwnStack::Parts &p = TOwnStackAccess::parts(s);
            if (p.waiting && ((events && p.wakeOnEvents) || p.deadline <= now)) ownStackResume(s);
        }
        Arm();
    }
    QTimer timer_;
    QPointer<QAbstractEventDispatcher> dispatcher_;
};

OwnStackWaker &ownStackWaker()
{
    static OwnStackWaker *w = new OwnStackWaker; // lives as long as the program's thread
    return *w;
}

void ownStackEntry()
{
    TOwnStack *self = g_ownRunning;
    TOwnStack::Parts &p = TOwnStackAccess::parts(self);
#ifdef OWN_STACK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &p.loopBottom, &p.loopSize);
#endif
    try {
        if (p.body) p.body();
    } catch (...) {
        // The body keeps its own failures; one that escapes ends the work.
    }
    p.body = nullptr;
    p.done = true;
#ifdef OWN_STACK_ASAN
    __sanitizer_start_switch_fiber(nullptr, p.loopBottom, p.loopSize);
#endif
    swapcontext(&p.work, &p.loop);
}

void ownStackRelease(TOwnStack *stack)
{
    TOwnStack::Parts &p = TOwnStackAccess::parts(stack);
    g_ownAlive.erase(std::remove(g_ownAlive.begin(), g_ownAlive.end(), stack), g_ownAlive.end());
    std::function<void()> ended = std::move(p.hooks.Ended);
    if (p.mapping) munmap(p.mapping, p.mapped);
    delete &p;
    TOwnStackAccess::setParts(stack, nullptr);
    TOwnStackAccess::destroy(stack);
    if (ended) ended();
}

// Runs the work until its next wait or its end; from the event loop's stack only.
void ownStackResume(TOwnStack *stack)
{
    TOwnStack::Parts &p = TOwnStackAccess::parts(stack);
    if (g_ownRunning || p.running || p.done) return;
    p.waiting = false;
    p.running = true;
    g_ownRunning = stack;
    if (p.hooks.Switched) p.hooks.Switched(true);
    swapOwnStackEh(p.eh);
#ifdef OWN_STACK_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, p.low, p.size);
#endif
    swapcontext(&p.loop, &p.work);
#ifdef OWN_STACK_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    swapOwnStackEh(p.eh);
    g_ownRunning = nullptr;
    p.running = false;
    if (p.hooks.Switched) p.hooks.Switched(false);
    if (p.done) ownStackRelease(stack);
}

// The work on the caller's stack, to its end.
TOwnStack *runOnCallersStack(const std::function<void()> &body, const TOwnStack::Calls &calls)
{
    if (calls.Switched) calls.Switched(true);
    try {
        body();
    } catch (...) {
        // As on a stack of its own: the body keeps its own failures.
    }
    if (calls.Switched) calls.Switched(false);
    if (calls.Ended) calls.Ended();
    return nullptr;
}

} // namespace

TOwnStack::~TOwnStack() = default;

TOwnStack *TOwnStack::Start(std::function<void()> body, Calls hooks)
{
    if (!body) return nullptr;
    // Inside other work, or with no event loop to take it up again: run here, to its end.
    const bool canWait = QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread());
    if (g_ownRunning || !canWait) return runOnCallersStack(body, hooks);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = kOwnStackBytes + page;
    void *mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // No room for a stack: the work runs on the caller's, as all work once did.
    if (mapping == MAP_FAILED) return runOnCallersStack(body, hooks);
    // The lowest page stays untouchable: a stack that overflows stops there.
    mprotect(mapping, page, PROT_NONE);
    auto *p = new Parts;
    p->mapping = mapping;
    p->mapped = mapped;
    p->low = static_cast<char *>(mapping) + page;
    p->size = kOwnStackBytes;
    p->body = std::move(body);
    p->hooks = std::move(hooks);
    getcontext(&p->work);
    p->work.uc_stack.ss_sp = p->low;
    p->work.uc_stack.ss_size = p->size;
    p->work.uc_link = nullptr;
    makecontext(&p->work, &ownStackEntry, 0);
    TOwnStack *stack = TOwnStackAccess::make();
    TOwnStackAccess::setParts(stack, p);
    g_ownAlive.push_back(stack);
    ownStackWaker().Watch();
    // ownStackEntry() finds its work through g_ownRunning, which resume sets before the switch.
    ownStackResume(stack);
    // resume released it when it ended already.
    return std::find(g_ownAlive.begin(), g_ownAlive.end(), stack) != g_ownAlive.end() ? stack : nullptr;
}

bool TOwnStack::Inside() { return g_ownRunning != nullptr; }

bool TOwnStack::Hurried() { return g_ownRunning && TOwnStackAccess::parts(g_ownRunning).hurry; }

bool TOwnStack::Wait(int ms, bool wakeOnEvents)
{
    TOwnStack *self = g_ownRunning;
    if (!self) return false;
    Parts &p = TOwnStackAccess::parts(self);
    if (p.hurry) return false;
    p.waiting = true;
    p.wakeOnEvents = wakeOnEvents;
    p.deadline = ownStackClock().elapsed() + std::max(0, ms);
    ownStackWaker().Arm();
#ifdef OWN_STACK_ASAN
    __sanitizer_start_switch_fiber(&p.fakeStack, p.loopBottom, p.loopSize);
#endif
    swapcontext(&p.work, &p.loop);
#ifdef OWN_STACK_ASAN
    __sanitizer_finish_switch_fiber(p.fakeStack, &p.loopBottom, &p.loopSize);
#endif
    return true;
}

void TOwnStack::RunToEnd()
{
    // Only from the event loop's stack; the work cannot be ended from inside other work.
    if (g_ownRunning) return;
    parts_->hurry = true;
    ownStackResume(this);
}

int TOwnStack::Alive() { return int(g_ownAlive.size()); }
