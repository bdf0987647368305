/*
 * Runs queued tasks on a fixed set of threads that share one mutex-guarded queue. async() pushes a
 * task and wakes one worker, and each worker takes tasks in order and runs them without the lock.
 * m_running counts running tasks so waitIdle() can wait for an empty queue with nothing running.
 * The destructor sets the stop flag, wakes every worker and joins them once the queue drains.
 */
#include "platform/WorkerPool.hpp"

#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <pthread.h>

namespace tovi {

WorkerPool::WorkerPool(std::string label, unsigned count, threads::Priority priority)
    : m_label(std::move(label))
    , m_priority(priority)
{
    // A count of zero still gets one worker.
    count = std::max(1u, count);
    for (unsigned i = 0; i < count; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        // When the pool is destroyed from inside one of its own tasks, that worker cannot join
        // itself, so it is detached.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void WorkerPool::async(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::run()
{
    // Linux thread names hold at most 15 characters plus the NUL.
    pthread_setname_np(pthread_self(), m_label.substr(0, 15).c_str());
    if (!threads::setCurrentPriority(m_priority))
        files::logLine("tovi-daemon: cannot move the workers of " + m_label
                       + " to their scheduling class: " + std::strerror(errno));
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        // The wait only ends with an empty queue when stopping, so tasks queued before the stop
        // still run.
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& error) {
            files::logLine("tovi-daemon: background task on " + m_label + " failed: " + error.what());
        } catch (...) {
            files::logLine("tovi-daemon: background task on " + m_label + " failed");
        }
        // Releases the task's captures before the lock is taken again.
        task = nullptr;
        lock.lock();
        if (--m_running == 0 && m_tasks.empty())
            m_idle.notify_all();
    }
}

void WorkerPool::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0 && m_tasks.empty(); });
}

} // namespace tovi
