#pragma once
// A labelled serial queue: every task runs in order on one worker thread. sync() blocks the
// caller until its task has run; calling sync() from the queue's own thread is a bug (it aborts in
// debug builds and runs inline otherwise). Delayed work goes through a Timer, whose task posts here.
// Destruction runs the tasks already queued and joins the worker. The worker runs at the queue's
// priority (threads::Priority), set when it starts.
#include "platform/Threads.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tovi {

class SerialQueue {
public:
    using Task = std::function<void()>;
    // `onWorkerStart`, when set, runs first on the worker, before it is named or given its priority:
    // a test holds a worker there to stand for one that has not yet had a processor.
    explicit SerialQueue(std::string label, threads::Priority priority = threads::Priority::normal,
                         std::function<void()> onWorkerStart = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }
    bool isCurrent() const;

    void async(Task task);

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
    struct Shared; // everything the worker touches
    static void run(const std::shared_ptr<Shared>& shared, const std::function<void()>& onWorkerStart);
    void reportSyncFromOwnThread() const;

    const std::string m_label;
    const std::shared_ptr<Shared> m_shared;
    std::thread m_thread; // last: started after the state above exists
};

} // namespace tovi
