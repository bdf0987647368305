#include "platform/SerialQueue.hpp"

#include "platform/Files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace tovi {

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
    bool stopping = false;
};

SerialQueue::SerialQueue(std::string label, threads::Priority priority, std::function<void()> onWorkerStart)
    : m_label(label)
    , m_shared(std::make_shared<Shared>(std::move(label), priority))
    , m_thread([shared = m_shared, onWorkerStart = std::move(onWorkerStart)] { run(shared, onWorkerStart); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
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

void SerialQueue::reportSyncFromOwnThread() const
{
#ifndef NDEBUG
    files::logLine("tovi-daemon: sync() called on queue " + m_label + " from its own thread");
    std::abort();
#endif
}

void SerialQueue::run(const std::shared_ptr<Shared>& shared, const std::function<void()>& onWorkerStart)
{
    if (onWorkerStart)
        onWorkerStart();
    {
        std::string name = shared->label.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
    }
    if (!threads::setCurrentPriority(shared->priority))
        files::logLine("tovi-daemon: cannot move queue " + shared->label
                       + " to its scheduling class: " + std::strerror(errno));
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (!shared->tasks.empty()) {
            Task task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        if (shared->stopping)
            return;
        shared->wake.wait(lock);
    }
}

} // namespace tovi
