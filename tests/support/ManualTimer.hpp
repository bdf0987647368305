#pragma once
// A Timer whose time moves only when the test says so: advance() runs, on the caller's thread and
// in order of due time (then of scheduling), every task that falls due, each with now() at its due
// time. Tasks may schedule or cancel others while they run. Schedule and cancel from any thread;
// advance from one thread at a time.
#include "platform/Timer.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

namespace tovi::testing {

class ManualTimer final : public Timer {
public:
    ManualTimer() = default;
    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;

    Clock::time_point now() const override;
    Id schedule(std::chrono::milliseconds delay, Task task) override;
    void cancel(Id id) override;

    // Moves time on by `step`, running what falls due meanwhile; returns how many tasks ran.
    std::size_t advance(std::chrono::milliseconds step);
    // Tasks scheduled and neither run nor cancelled.
    std::size_t pendingCount() const;
    // Tasks ever scheduled.
    std::size_t scheduledCount() const;

private:
    mutable std::mutex m_mutex;
    Clock::time_point m_now{std::chrono::hours(1)}; // any origin: only differences mean something
    std::map<std::pair<Clock::time_point, Id>, Task> m_pending;
    std::map<Id, Clock::time_point> m_dueOf;
    Id m_lastId = 0;
};

} // namespace tovi::testing
