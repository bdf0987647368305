#pragma once
// The real Timer: the steady clock, and one thread of its own that runs each task when it is due.
// cancel() from another thread waits for the task if it is running at that moment. Destruction
// drops the tasks not yet due, waits for one that is running and joins the thread; a task must
// not destroy its own timer.
#include "platform/Timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tovi {

class ThreadTimer final : public Timer {
public:
    explicit ThreadTimer(std::string label = "tovi.timer");
    ~ThreadTimer() override;
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    Clock::time_point now() const override;
    Id schedule(std::chrono::milliseconds delay, Task task) override;
    void cancel(Id id) override;

private:
    void run();

    const std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;    // a task added or the timer stopping
    std::condition_variable m_settled; // the running task ended
    // Ordered by due time, then by id: the order of scheduling among tasks due together.
    std::map<std::pair<Clock::time_point, Id>, Task> m_pending;
    std::map<Id, Clock::time_point> m_dueOf;
    Id m_lastId = 0;
    Id m_running = 0; // the task running now on m_thread; 0: none
    bool m_stopping = false;
    std::thread m_thread; // last: started once the state above exists
};

} // namespace tovi
