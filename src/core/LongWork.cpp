#include "core/LongWork.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

void RunAside(const std::function<void()> &step, const std::function<void()> &atPace)
{
    // This thread wakes when the step ends, not at its next look: a short step (a small file
    // written, a sync) costs only its own time.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread aside([&] {
        try {
            step();
        } catch (...) {
            // Thrown again on this thread once the step has ended.
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> held(lock);
        done = true;
        ended.notify_one();
    });
    TProgressPace pace;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(lock);
            if (ended.wait_for(held, std::chrono::milliseconds(10), [&done] { return done; })) break;
        }
        if (pace.Due() && atPace) atPace();
    }
    aside.join();
    if (failure) std::rethrow_exception(failure);
}
