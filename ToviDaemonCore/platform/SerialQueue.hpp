#pragma once
// A labelled serial queue: every task runs in order on one worker thread. sync() blocks the
// caller until its task has run; calling sync() from the queue's own thread is a bug (it aborts in
// debug builds and runs inline otherwise). asyncAfter() schedules a cancellable delayed task.
// Destruction runs the tasks already queued, drops pending delayed tasks and joins the worker;
// a worker with nothing left to run is let go instead of joined (it then touches only state it
// shares with nobody else), so a busy machine that starves a background-class worker never holds
// up the queue's owner. The worker runs at the queue's priority (threads::Priority), set when it starts.
#include "platform/Threads.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tovi {

class SerialQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // Cancels a delayed task; cancelling one that already ran (or twice) does nothing.
    class DelayedTask {
    public:
        DelayedTask() = default;
        void cancel();
        bool valid() const { return !m_state.expired(); }

    private:
        friend class SerialQueue;
        struct State;
        explicit DelayedTask(std::weak_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        std::weak_ptr<State> m_state;
    };

    explicit SerialQueue(std::string label, threads::Priority priority = threads::Priority::normal);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }
    bool isCurrent() const;

    void async(Task task);
    DelayedTask asyncAfter(std::chrono::milliseconds delay, Task task);

    // Runs first on every worker started while it is set, as a worker that has not yet had a
    // processor; null removes it.
    static void setWorkerStartHookForTesting(std::function<void()> hook);

    template<typename Fn>
    auto sync(Fn&& fn) -> std::invoke_result_t<Fn&>
    {
        using Result = std::invoke_result_t<Fn&>;
        if (isCurrent()) {
            reportSyncFromOwnThread();
            return fn();
        }
        // Shared with the queue: the caller may return (and leave this frame) as soon as the result
        // is set, while the queue's thread is still inside the task's call operator.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::ref(fn));
        auto future = task->get_future();
        async([task] { (*task)(); });
        return future.get();
    }

private:
    struct Shared; // everything the worker touches; it outlives the queue when the worker is let go
    static void run(const std::shared_ptr<Shared>& shared);
    void reportSyncFromOwnThread() const;

    const std::string m_label;
    const std::shared_ptr<Shared> m_shared;
    std::thread m_thread; // last: started after the state above exists
};

} // namespace tovi
