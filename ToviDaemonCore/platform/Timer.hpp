#pragma once
// Time as the daemon's services see it: a steady reading and cancellable one-shot tasks. Services
// take a Timer& so a test drives a 30-minute retention or a debounce with a manual fake
// (tests/support/ManualTimer) instead of waiting for it; main() passes a ThreadTimer.
// Tasks run on the timer's own thread and must be short: anything longer goes to a queue or pool.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tovi {

class Timer {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t; // 0 names no task
    using Task = std::function<void()>;

    virtual ~Timer() = default;

    // Monotonic; only differences mean something.
    virtual Clock::time_point now() const = 0;
    // Runs `task` once, `delay` from now, unless cancelled first. Tasks due at the same time run in
    // the order they were scheduled. Returns a non-zero id. Any thread.
    virtual Id schedule(std::chrono::milliseconds delay, Task task) = 0;
    // After it returns, the task neither runs nor is running (unless it is the task that cancels
    // itself). Ids that are unknown, already run, cancelled or zero are ignored. Any thread.
    virtual void cancel(Id id) = 0;
};

} // namespace tovi
