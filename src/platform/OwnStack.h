#pragma once
// Work that runs on a stack of its own, on the station's one thread. Its waits give the thread
// back to the event loop instead of running a loop of their own below whatever the station
// does next: a window opened meanwhile runs its own loop until it is closed, and the work goes
// on from that loop as from any other, card after card, instead of waiting below the window
// until it closes.
//
// The work takes the thread only from the event loop's own stack, never from inside other
// work, and gives it back at each of its waits. Exceptions thrown inside the work stay inside
// it; the work's caught exceptions are kept apart from those of the code it interrupted.

#include <functional>

class TOwnStack {
public:
    // switched(true) runs each time the work takes the thread, switched(false) each time it
    // gives it back (at a wait and at its end). ended runs once on the event loop's stack
    // after the work ended; the work is gone then.
    struct Calls {
        std::function<void(bool in)> Switched;
        std::function<void()> Ended;
    };

    // Starts body on a stack of its own and runs it until it ends or first waits. Returns the
    // work while it has not ended, nullptr once it has (its Ended ran already). Without an
    // event loop on this thread (nothing could take the work up again) the body runs here,
    // on the caller's stack, to its end.
    static TOwnStack *Start(std::function<void()> body, Calls calls = {});

    // The caller runs inside such work.
    static bool Inside();
    // Inside such work: gives the thread back until ms milliseconds have passed, or, with
    // wakeOnEvents, until the event loop has served what came meanwhile, whichever comes
    // first; true then. Outside, or for work being ended: false at once, nothing waited.
    static bool Wait(int ms, bool wakeOnEvents);
    // The work running now is being ended (RunToEnd): its waits should give up.
    static bool Hurried();

    // From the event loop's stack: the work runs to its end now, each of its waits
    // returning at once and Hurried() true inside it. Its Ended runs before this returns.
    void RunToEnd();

    // Pieces of work started and not ended.
    static int Alive();

    TOwnStack(const TOwnStack &) = delete;
    TOwnStack &operator=(const TOwnStack &) = delete;

    // Its insides, known only to its unit.
    struct Parts;

private:
    TOwnStack() = default;
    ~TOwnStack();
    Parts *parts_ = nullptr;
    friend struct TOwnStackAccess;
};
