#pragma once
// A device conversation that returns to the event loop while it waits: a coroutine that
// starts at once, runs until its first wait for a device and goes on when the reply, the
// loss of the line or its time-out comes. A conversation awaits another with co_await; the
// one a timer or the poll engine starts is kept by its starter, who is told once it ended.
// An operator's command, whose sequence needs each answer before it goes on, may still wait
// for a conversation inside a nested event loop (WaitNested).
//
// Destroying a task that has not ended ends its conversation where it stands: the objects
// of its frame are destroyed, nothing of it runs again.

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

template <typename T>
class TDevTask {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter; // the conversation awaiting this one
        std::function<void()> finished; // the starter's note that it ended

        TDevTask get_return_object() { return TDevTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        struct TFinal {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
            {
                promise_type &p = h.promise();
                if (p.waiter) return p.waiter;
                // The note may destroy the task: nothing of the frame is touched after it.
                if (p.finished) {
                    std::function<void()> f = std::move(p.finished);
                    f();
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        TFinal final_suspend() noexcept { return {}; }
        void return_value(T v) { value = std::move(v); }
        void unhandled_exception() { error = std::current_exception(); }
    };

    TDevTask() = default;
    TDevTask(TDevTask &&o) noexcept : h_(std::exchange(o.h_, {})) {}
    TDevTask &operator=(TDevTask &&o) noexcept
    {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    TDevTask(const TDevTask &) = delete;
    TDevTask &operator=(const TDevTask &) = delete;
    ~TDevTask() { reset(); }

    bool Valid() const { return bool(h_); }
    bool Done() const { return h_ && h_.done(); }
    // The result of an ended conversation; a conversation that threw throws it again here.
    T Result()
    {
        if (h_.promise().error) std::rethrow_exception(h_.promise().error);
        return std::move(*h_.promise().value);
    }
    // Told once the conversation ended (at once when it has already ended).
    void OnFinished(std::function<void()> f)
    {
        if (Done()) f();
        else h_.promise().finished = std::move(f);
    }
    void reset()
    {
        if (h_) h_.destroy();
        h_ = {};
    }

    // Awaiting one conversation from another.
    bool await_ready() const noexcept { return h_.done(); }
    void await_suspend(std::coroutine_handle<> w) noexcept { h_.promise().waiter = w; }
    T await_resume() { return Result(); }

private:
    explicit TDevTask(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

// Runs the event loop until the conversation ended, the program stops or boundMs passed,
// for a sequence that cannot go on without the answer (an operator's command). A
// conversation still running at the bound or the stop is ended where it stands, and
// fallback is returned.
template <typename T>
T WaitNested(TDevTask<T> task, int boundMs, T fallback);
bool WaitNestedLoop(const std::function<bool()> &done, const std::function<void(std::function<void()>)> &onFinished, int boundMs);
// The program stops: every such nested wait ends now.
void EndNestedDeviceWaits();
// The program stops: every conversation waiting on a TDevWakeup goes on, to see the stop.
void WakeEveryDeviceWait();

template <typename T>
T WaitNested(TDevTask<T> task, int boundMs, T fallback)
{
    if (!task.Done() && !WaitNestedLoop([&task] { return task.Done(); }, [&task](std::function<void()> f) { task.OnFinished(std::move(f)); }, boundMs))
        return fallback;
    return task.Result();
}

class QObject;

// A pause of a conversation (co_await TDevPause(ms)): back in the event loop for its time,
// then it goes on. A conversation ended during the pause is not resumed.
class TDevPause {
public:
    explicit TDevPause(int ms) : ms_(ms) {}
    ~TDevPause();
    TDevPause(const TDevPause &) = delete;
    TDevPause &operator=(const TDevPause &) = delete;
    bool await_ready() const noexcept { return ms_ <= 0; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

private:
    int ms_;
    QObject *context_ = nullptr; // its timer's context, gone with the pause
};

// Where a conversation waits for the next thing that happens on its line. Wake() (called
// from the line's signals, by the time-out of the wait and by the program's stop) has the
// waiting conversation go on from the event loop, never from inside the signal; a wake with
// nobody waiting is dropped. An awaiter destroyed while it waits (its conversation ended)
// withdraws the wait.
class TDevWakeup {
public:
    TDevWakeup();
    ~TDevWakeup();
    TDevWakeup(const TDevWakeup &) = delete;
    TDevWakeup &operator=(const TDevWakeup &) = delete;

    struct TNext {
        TDevWakeup &wakeup;
        std::coroutine_handle<> handle;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept;
        void await_resume() const noexcept {}
        ~TNext();
    };
    // co_await Next(): until the next wake.
    TNext Next() { return TNext{*this, {}}; }
    void Wake();
    // The time-out of a wait: it wakes the conversation and TimedOut() says so until the next
    // start. Stopped, it says nothing.
    void StartTimeout(qint64 ms);
    void StopTimeout();
    bool TimedOut() const { return timedOut_; }
    // The context of the line's signal connections (gone with the wake-up).
    QObject *Context() const { return context_; }

private:
    QObject *context_;
    QObject *timer_;
    std::coroutine_handle<> waiter_;
    bool posted_ = false;
    bool timedOut_ = false;
};

// One conversation at a time with a device: the poll's sequence and an operator's command
// take turns, so neither meets the other's exchange on the line half-way. A command that
// comes while a poll sequence runs waits in its nested loop until the sequence ends; a poll
// sequence that comes while a command runs waits, back in the event loop, for the command's
// end, and then polls as it would have.
class TDeviceTurn {
public:
    TDeviceTurn();
    ~TDeviceTurn();
    TDeviceTurn(const TDeviceTurn &) = delete;
    TDeviceTurn &operator=(const TDeviceTurn &) = delete;

    // Held for an operator's command on the device; waits for a poll sequence under way.
    class TCommand {
    public:
        explicit TCommand(TDeviceTurn &turn);
        ~TCommand();
        TCommand(const TCommand &) = delete;
        TCommand &operator=(const TCommand &) = delete;

    private:
        TDeviceTurn &turn_;
    };
    // Held by a poll sequence from its start (after PollTurn) to its end.
    class TPoll {
    public:
        explicit TPoll(TDeviceTurn &turn) : turn_(turn) { turn_.polling_ = true; }
        ~TPoll() { turn_.polling_ = false; }
        TPoll(const TPoll &) = delete;
        TPoll &operator=(const TPoll &) = delete;

    private:
        TDeviceTurn &turn_;
    };
    // Ends once no command holds the device.
    TDevTask<bool> PollTurn();

    bool Polling() const { return polling_; }
    int Commands() const { return commands_; }

private:
    struct TCommandsEnd {
        TDeviceTurn &turn;
        std::coroutine_handle<> handle;
        bool await_ready() const noexcept { return turn.commands_ == 0; }
        void await_suspend(std::coroutine_handle<> h) noexcept;
        void await_resume() const noexcept {}
        ~TCommandsEnd();
    };
    void commandEnded();

    int commands_ = 0;
    bool polling_ = false;
    std::coroutine_handle<> pollWaiter_;
    QObject *context_ = nullptr; // where a waiting poll sequence goes on from
};
