#include "platform/ThreadTimer.hpp"

#include <pthread.h>

namespace tovi {

ThreadTimer::ThreadTimer(std::string label)
    : m_label(std::move(label))
    , m_thread([this] { run(); })
{
}

ThreadTimer::~ThreadTimer()
{
    decltype(m_pending) dropped; // destroyed outside the lock, like a cancelled task
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_pending);
        m_dueOf.clear();
    }
    m_wake.notify_all();
    m_thread.join(); // after the task that may be running
}

Timer::Clock::time_point ThreadTimer::now() const { return Clock::now(); }

Timer::Id ThreadTimer::schedule(std::chrono::milliseconds delay, Task task)
{
    const Clock::time_point due = Clock::now() + delay;
    Id id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        if (m_stopping)
            return id; // never runs: the owner is going
        m_pending.emplace(std::pair(due, id), std::move(task));
        m_dueOf.emplace(id, due);
    }
    m_wake.notify_one();
    return id;
}

void ThreadTimer::cancel(Id id)
{
    if (id == 0)
        return;
    Task dropped; // destroyed outside the lock: what it captured may cancel or schedule in turn
    std::unique_lock lock(m_mutex);
    if (const auto due = m_dueOf.find(id); due != m_dueOf.end()) {
        const auto pending = m_pending.find(std::pair(due->second, id));
        dropped = std::move(pending->second);
        m_pending.erase(pending);
        m_dueOf.erase(due);
        return;
    }
    if (std::this_thread::get_id() == m_thread.get_id())
        return; // the running task cancels itself: it is past the point of not running
    m_settled.wait(lock, [&] { return m_running != id; });
}

void ThreadTimer::run()
{
    ::pthread_setname_np(::pthread_self(), m_label.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto first = m_pending.begin();
        const Clock::time_point due = first->first.first; // a copy: the map may change while waiting
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        m_running = first->first.second;
        Task task = std::move(first->second);
        m_dueOf.erase(m_running);
        m_pending.erase(first);
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        m_running = 0;
        m_settled.notify_all();
    }
}

} // namespace tovi
