#include "core/LongWork.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

void RunAside(const std::function<void()> &step, const std::function<void()> &atPace)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread aside([&] {
        try {
            step();
        } catch (...) {
            // Thrown again on this thread once the step has ended.
            failure = std::current_exception();
        }
        done = true;
    });
    TProgressPace pace;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done && pace.Due() && atPace) atPace();
    }
    aside.join();
    if (failure) std::rethrow_exception(failure);
}
