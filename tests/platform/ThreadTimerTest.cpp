// The real timer: due order, cancelling (also of a task that is running) and its end.
#include "platform/ThreadTimer.hpp"
#include "support/Patience.hpp"
#include "support/ThreadSleep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tovi::ThreadTimer;
using tovi::Timer;
using tovi::testing::kPatience;

// A task's due time is its delay after the schedule() call, which a busy machine may stretch: each
// task is known to be due between the clock's readings before and after its call, plus its delay.
// Of two tasks, the one surely due first runs first; of two due at the same time, the one
// scheduled first. On an idle machine the windows are narrow: 10 ms, both 20 ms in their order,
// 30 ms.
TEST(ThreadTimer, RunsTasksInOrderOfDueTimeAndNotCancelledOnes)
{
    ThreadTimer timer("tovi.test.timer");
    struct DueWindow {
        Timer::Clock::time_point earliest;
        Timer::Clock::time_point latest;
    };
    std::map<std::string, DueWindow> due;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<void> allRan;
    const auto schedule = [&](std::chrono::milliseconds delay, std::string name) {
        const Timer::Clock::time_point before = timer.now();
        const Timer::Id id = timer.schedule(delay, [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            if (ran.size() == 4)
                allRan.set_value();
        });
        due[name] = {before + delay, timer.now() + delay};
        return id;
    };
    const Timer::Clock::time_point before = timer.now();
    schedule(30ms, "30 ms");
    schedule(10ms, "10 ms");
    const Timer::Id cancelled = schedule(5ms, "cancelled");
    schedule(20ms, "20 ms, first");
    schedule(20ms, "20 ms, second");
    timer.cancel(cancelled);
    timer.cancel(cancelled); // twice, and unknown ids: nothing happens
    timer.cancel(0);
    timer.cancel(9999);
    ASSERT_EQ(allRan.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_GE(timer.now() - before, 30ms);
    // A task due now runs after every task already due, so the cancelled one had its turn too.
    std::promise<void> drained;
    timer.schedule(0ms, [&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(kPatience), std::future_status::ready);

    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 4u) << ::testing::PrintToString(ran);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "cancelled"), 0);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        for (std::size_t j = i + 1; j < ran.size(); ++j)
            EXPECT_FALSE(due[ran[j]].latest < due[ran[i]].earliest) << ran[j] << " was due before " << ran[i];
    }
    EXPECT_LT(std::find(ran.begin(), ran.end(), "20 ms, first"), std::find(ran.begin(), ran.end(), "20 ms, second"));
}

// Once cancel() returns, the task is over: whoever cancels may then destroy what it uses.
TEST(ThreadTimer, CancelWaitsForTheTaskThatIsRunning)
{
    ThreadTimer timer("tovi.test.timer");
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    const Timer::Id id = timer.schedule(0ms, [&, released = release.get_future().share()] {
        entered.set_value();
        released.wait();
        finished = true;
    });
    entered.get_future().wait();

    std::atomic<pid_t> cancellerId{0};
    std::atomic<bool> cancelReturned{false};
    bool finishedWhenCancelReturned = false;
    std::thread canceller([&] {
        cancellerId = tovi::testing::currentThreadId();
        timer.cancel(id);
        finishedWhenCancelReturned = finished.load();
        cancelReturned = true;
    });
    while (cancellerId.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(tovi::testing::waitUntilThreadSleeps(cancellerId.load(), cancelReturned))
        << "cancel() returned while its task was still running";
    release.set_value();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned);
}

TEST(ThreadTimer, ATaskMayCancelItselfAndScheduleAnother)
{
    ThreadTimer timer("tovi.test.timer");
    std::promise<void> second;
    auto id = std::make_shared<std::atomic<Timer::Id>>(0);
    std::promise<void> scheduled;
    *id = timer.schedule(0ms, [&, id, ready = scheduled.get_future().share()] {
        ready.wait();
        timer.cancel(*id); // must not wait for itself
        timer.schedule(0ms, [&] { second.set_value(); });
    });
    scheduled.set_value();
    EXPECT_EQ(second.get_future().wait_for(kPatience), std::future_status::ready);
}

// Going away drops what is not due (and what it holds) and ends the thread; nothing runs after.
TEST(ThreadTimer, DestructionDropsPendingTasksAndEndsItsThread)
{
    // A joined thread is gone from /proc/self/task, or still listed for a moment as exiting.
    const auto threadEnded = [](pid_t tid) {
        std::string stat;
        std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/stat"), stat);
        const std::size_t name = stat.rfind(')');
        return stat.empty()
               || (name != std::string::npos && name + 2 < stat.size() && (stat[name + 2] == 'Z' || stat[name + 2] == 'X'));
    };
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    std::atomic<bool> ran{false};
    pid_t timerThread = 0;
    {
        ThreadTimer timer("tovi.test.end");
        timer.schedule(1h, [&ran, held = std::move(held)] { ran = true; });
        std::promise<pid_t> started;
        timer.schedule(0ms, [&] { started.set_value(tovi::testing::currentThreadId()); });
        timerThread = started.get_future().get();
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + std::to_string(timerThread) + "/comm"), name);
        EXPECT_EQ(name, "tovi.test.end");
        EXPECT_FALSE(threadEnded(timerThread));
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired()) << "the pending task outlived its timer";
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(threadEnded(timerThread)) << "the timer's thread outlived it";
}
