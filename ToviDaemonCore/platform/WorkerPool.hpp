#pragma once
// A fixed pool of worker threads for blocking work that leaves the event loops (the programs' own
// two are ProcessPools). Each worker moves itself to the pool's priority when it starts; threads
// and processes a task starts inherit it.
#include "platform/Threads.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi {

class WorkerPool {
public:
    WorkerPool(std::string label, unsigned count, threads::Priority priority = threads::Priority::normal);
    ~WorkerPool(); // runs what is queued, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void async(std::function<void()> task);
    // Returns once nothing is queued and no task is running (for tests and harnesses that must
    // see every piece of work they started finished).
    void waitIdle();

private:
    void run();
    const std::string m_label;
    const threads::Priority m_priority;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    unsigned m_running = 0;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads; // last
};

} // namespace tovi
