// The event loops' own rules: a failing task is logged with its text and the loop goes on, and a
// loop stuck inside a task cannot hold shutdown for ever.
#include "http/EventLoopGroup.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

using namespace std::chrono_literals;
using tovi::EventLoopGroup;

TEST(EventLoopGroup, AFailingTaskIsLoggedOnceAndTheLoopGoesOn)
{
    EventLoopGroup group(1);
    std::promise<void> ranAfter;
    ::testing::internal::CaptureStderr();
    group.loop(0)->post([] { throw std::runtime_error("the disk went away"); });
    group.loop(0)->post([&] { ranAfter.set_value(); });
    ASSERT_EQ(ranAfter.get_future().wait_for(tovi::testing::kPatience), std::future_status::ready);
    group.shutdown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "tovi-daemon: event loop task failed: the disk went away\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
}

TEST(EventLoopGroup, ShutdownLeavesALoopStuckInATaskAfterTheGracePeriod)
{
    auto group = std::make_unique<EventLoopGroup>(2, 300ms);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    group->loop(1)->post([&entered, released] {
        entered.set_value();
        released.wait();
    });
    entered.get_future().wait();

    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    group->shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 3s);
    EXPECT_NE(err.find("tovi-daemon: event loop 1 did not stop within 300 ms; leaving it"), std::string::npos) << err;
    EXPECT_EQ(err.find("event loop 0"), std::string::npos) << err;
    group.reset();
    release.set_value(); // the left thread finishes its task and ends by itself
}
