#include "platform/SerialQueue.hpp"

#include "platform/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace tovi {

struct SerialQueue::DelayedTask::State {
    std::mutex mutex;
    Task task; // empty once cancelled or run
};

void SerialQueue::DelayedTask::cancel()
{
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        state->task = nullptr;
    }
}

SerialQueue::SerialQueue(std::string label, threads::Priority priority)
    : m_label(std::move(label))
    , m_priority(priority)
    , m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // destroyed by one of its own tasks: cannot join itself
    else
        m_thread.join();
}

bool SerialQueue::isCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }

void SerialQueue::async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

SerialQueue::DelayedTask SerialQueue::asyncAfter(std::chrono::milliseconds delay, Task task)
{
    auto state = std::make_shared<DelayedTask::State>();
    state->task = std::move(task);
    {
        std::lock_guard lock(m_mutex);
        m_delayed.emplace(Clock::now() + delay, state);
    }
    m_wake.notify_one();
    return DelayedTask(state);
}

void SerialQueue::reportSyncFromOwnThread() const
{
#ifndef NDEBUG
    std::fprintf(stderr, "tovi-daemon: sync() called on queue %s from its own thread\n", m_label.c_str());
    std::abort();
#endif
}

void SerialQueue::run()
{
    {
        std::string name = m_label.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
    }
    if (!threads::setCurrentPriority(m_priority))
        files::logLine("tovi-daemon: cannot move queue " + m_label + " to its scheduling class: " + std::strerror(errno));
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Move due delayed tasks to the end of the ordinary queue.
        const auto now = Clock::now();
        while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
            auto state = m_delayed.begin()->second;
            m_delayed.erase(m_delayed.begin());
            m_tasks.push_back([state] {
                Task task;
                {
                    std::lock_guard taskLock(state->mutex);
                    task = std::move(state->task);
                    state->task = nullptr;
                }
                if (task)
                    task();
            });
        }
        if (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        if (m_delayed.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_delayed.begin()->first);
    }
}

} // namespace tovi
