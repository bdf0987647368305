/*
 * Keeps pending timers in an id-keyed map and an elapsed offset from a fixed start; now() and
 * monotonic() both derive from that offset, which only advance() moves.
 */
#include "support/app/ManualClock.hpp"

#include <algorithm>

namespace tovi::app::testing {

ManualClock::ManualClock(QDateTime start)
    : m_start(std::move(start))
{
}

QDateTime ManualClock::now() const { return m_start.addMSecs(m_elapsed.count()); }

Clock::TimerId ManualClock::startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task)
{
    const TimerId id = m_next++;
    // Negative delays clamp to zero, so such a timer falls due at once and fires on the next
    // advance(), even advance(0).
    m_timers.emplace(id, Timer{m_elapsed + std::max(delay, std::chrono::milliseconds(0)), context, std::move(task)});
    return id;
}

void ManualClock::cancelTimer(TimerId id) { m_timers.erase(id); }

void ManualClock::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = m_elapsed + by;
    for (;;) {
        auto next = m_timers.end();
        // The earliest due timer is searched anew each round because a task may start or cancel
        // timers; on equal due times the lower id wins.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        // Moved out and erased before the task runs, so the task may cancel or start timers
        // without touching this entry.
        Timer timer = std::move(next->second);
        m_timers.erase(next);
        m_elapsed = std::max(m_elapsed, timer.due);
        // A timer whose context object was destroyed is dropped without running, its QPointer
        // having become null.
        if (timer.context)
            timer.task();
    }
    m_elapsed = target;
}

std::size_t ManualClock::pendingTimers() const
{
    return static_cast<std::size_t>(
        std::count_if(m_timers.begin(), m_timers.end(), [](const auto& entry) { return !entry.second.context.isNull(); }));
}

std::vector<std::chrono::milliseconds> ManualClock::pendingDelays() const
{
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& [id, timer] : m_timers) {
        if (timer.context)
            delays.push_back(timer.due - m_elapsed);
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

} // namespace tovi::app::testing
