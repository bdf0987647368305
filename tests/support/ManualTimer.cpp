/*
 * Keeps pending tasks in a map keyed by (due time, id), so tasks with equal due times run in
 * scheduling order. m_dueOf maps each id back to its key for cancel(). advance() releases m_mutex
 * around each task, so tasks can call back into the timer.
 */
#include "support/ManualTimer.hpp"

namespace tovi::testing {

Timer::Clock::time_point ManualTimer::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

Timer::Id ManualTimer::schedule(std::chrono::milliseconds delay, Task task)
{
    std::lock_guard lock(m_mutex);
    const Id id = ++m_lastId;
    const Clock::time_point due = m_now + delay;
    m_pending.emplace(std::pair(due, id), std::move(task));
    m_dueOf.emplace(id, due);
    return id;
}

void ManualTimer::cancel(Id id)
{
    // Declared before the lock, so the cancelled task is destroyed after the lock is released.
    Task dropped; // destroyed outside the lock
    std::lock_guard lock(m_mutex);
    const auto due = m_dueOf.find(id);
    if (due == m_dueOf.end())
        return;
    const auto pending = m_pending.find(std::pair(due->second, id));
    dropped = std::move(pending->second);
    m_pending.erase(pending);
    m_dueOf.erase(due);
}

std::size_t ManualTimer::advance(std::chrono::milliseconds step)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point target = m_now + step;
    std::size_t ran = 0;
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        const auto first = m_pending.begin();
        m_now = first->first.first;
        Task task = std::move(first->second);
        // Erased before the task runs, so a task cancelling its own id finds nothing.
        m_dueOf.erase(first->first.second);
        m_pending.erase(first);
        lock.unlock();
        task();
        task = nullptr;
        ++ran;
        lock.lock();
    }
    // Example: with now at T and tasks due at T+10 ms and T+30 ms, advance(20 ms) runs one task
    // with now at T+10 ms, leaves now at T+20 ms and returns 1.
    m_now = target;
    return ran;
}

std::size_t ManualTimer::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

std::size_t ManualTimer::scheduledCount() const
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and only grow, so the last id is the count ever scheduled.
    return static_cast<std::size_t>(m_lastId);
}

} // namespace tovi::testing
