// The real timer: due order, cancelling (also of a task that is running) and its end.
#include "platform/ThreadTimer.hpp"
#include "support/Patience.hpp"
#include "support/ThreadSleep.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tovi::ThreadTimer;
using tovi::Timer;
using tovi::testing::kPatience;

TEST(ThreadTimer, RunsTasksInOrderOfDueTimeAndNotCancelledOnes)
{
    ThreadTimer timer("tovi.test.timer");
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<void> last;
    const auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        };
    };
    const Timer::Clock::time_point before = timer.now();
    timer.schedule(30ms, [&] {
        record("30 ms")();
        last.set_value();
    });
    timer.schedule(10ms, record("10 ms"));
    const Timer::Id cancelled = timer.schedule(5ms, record("cancelled"));
    timer.schedule(20ms, record("20 ms, first"));
    timer.schedule(20ms, record("20 ms, second"));
    timer.cancel(cancelled);
    timer.cancel(cancelled); // twice, and unknown ids: nothing happens
    timer.cancel(0);
    timer.cancel(9999);
    ASSERT_EQ(last.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_GE(timer.now() - before, 30ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"10 ms", "20 ms, first", "20 ms, second", "30 ms"}));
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
    const auto threadsNamed = [](const std::string& name) {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            count += comm == name;
        }
        return count;
    };
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    std::atomic<bool> ran{false};
    {
        ThreadTimer timer("tovi.test.end");
        timer.schedule(1h, [&ran, held = std::move(held)] { ran = true; });
        std::promise<void> started;
        timer.schedule(0ms, [&] { started.set_value(); });
        started.get_future().wait(); // the thread is named by now
        EXPECT_EQ(threadsNamed("tovi.test.end"), 1);
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired()) << "the pending task outlived its timer";
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(threadsNamed("tovi.test.end"), 0) << "the timer's thread outlived it";
}
