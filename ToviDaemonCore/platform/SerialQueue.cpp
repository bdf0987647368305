#include "platform/SerialQueue.hpp"

#include "platform/Files.hpp"

#include <cerrno>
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

struct SerialQueue::Shared {
    Shared(std::string queueLabel, threads::Priority queuePriority)
        : label(std::move(queueLabel))
        , priority(queuePriority)
    {
    }
    std::string label;
    threads::Priority priority;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::multimap<Clock::time_point, std::shared_ptr<DelayedTask::State>> delayed;
    bool stopping = false;
    bool running = false; // a task is running
};

namespace {

std::function<void()>& workerStartHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SerialQueue::setWorkerStartHookForTesting(std::function<void()> hook) { workerStartHook() = std::move(hook); }

SerialQueue::SerialQueue(std::string label, threads::Priority priority)
    : m_label(label)
    , m_shared(std::make_shared<Shared>(std::move(label), priority))
    , m_thread([shared = m_shared] { run(shared); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        const bool dueDelayed = !m_shared->delayed.empty() && m_shared->delayed.begin()->first <= Clock::now();
        if (!m_shared->running && m_shared->tasks.empty() && !dueDelayed)
            m_shared->delayed.clear(); // dropped as on any stop; nothing may run once the owner is gone
    }
    m_shared->wake.notify_all();
    // The worker is joined even when it has nothing left to run: a worker let go could end while
    // the process runs its exit handlers, and the libraries it used (the hashing one keeps state
    // per thread) free that state from both sides then. A background worker gets a small share of
    // a busy machine, enough to wake and end.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // destroyed by one of its own tasks: it cannot join itself
    else
        m_thread.join();
}

bool SerialQueue::isCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }

void SerialQueue::async(Task task)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tasks.push_back(std::move(task));
    }
    m_shared->wake.notify_one();
}

SerialQueue::DelayedTask SerialQueue::asyncAfter(std::chrono::milliseconds delay, Task task)
{
    auto state = std::make_shared<DelayedTask::State>();
    state->task = std::move(task);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->delayed.emplace(Clock::now() + delay, state);
    }
    m_shared->wake.notify_one();
    return DelayedTask(state);
}

void SerialQueue::reportSyncFromOwnThread() const
{
#ifndef NDEBUG
    files::logLine("tovi-daemon: sync() called on queue " + m_label + " from its own thread");
    std::abort();
#endif
}

void SerialQueue::run(const std::shared_ptr<Shared>& shared)
{
    if (const std::function<void()> hook = workerStartHook())
        hook();
    {
        std::string name = shared->label.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
    }
    if (!threads::setCurrentPriority(shared->priority))
        files::logLine("tovi-daemon: cannot move queue " + shared->label
                       + " to its scheduling class: " + std::strerror(errno));
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // Move due delayed tasks to the end of the ordinary queue.
        const auto now = Clock::now();
        while (!shared->delayed.empty() && shared->delayed.begin()->first <= now) {
            auto state = shared->delayed.begin()->second;
            shared->delayed.erase(shared->delayed.begin());
            shared->tasks.push_back([state] {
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
        if (!shared->tasks.empty()) {
            Task task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
            shared->running = true;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            shared->running = false;
            continue;
        }
        if (shared->stopping)
            return;
        if (shared->delayed.empty())
            shared->wake.wait(lock);
        else {
            const Clock::time_point next = shared->delayed.begin()->first; // a copy: the map may change meanwhile
            shared->wake.wait_until(lock, next);
        }
    }
}

} // namespace tovi
