/*
 * Tests FakeClock, whose timers fire only inside advance(). Each due timer runs in due-time order,
 * then in start order, with now() set to its due time. Timers started by a callback fire in the
 * same advance() once they are due. Cancelled timers and timers whose context object has been
 * destroyed never fire, and setNow() moves wall time but not monotonic time. SystemClock is then
 * checked for zero-delay timers that run only from the event loop, and for 1000 ms timers that
 * never fire early.
 */
#include "support/app/FakeClock.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <vector>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, AdvanceFiresDueTimersInTimeOrderWithNowAtTheirDueTime)
{
    FakeClock clock;
    QObject context;
    const QDateTime start = clock.now();
    std::vector<std::pair<std::string, qint64>> fired;
    // Each callback records its name and the milliseconds from start to clock.now() at the moment
    // it fires, which shows that now() equals the due time.
    auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, start.msecsTo(clock.now())); }; };
    clock.startTimer(300ms, &context, record("c"));
    clock.startTimer(100ms, &context, record("a"));
    clock.startTimer(100ms, &context, record("b")); // same due time: start order
    clock.startTimer(301ms, &context, record("late"));

    // At 99 ms nothing is due. Advancing 201 ms more reaches 300: a and b fire at 100 and c at
    // 300, while late stays 1 ms away.
    EXPECT_EQ(clock.advance(99ms), 0);
    EXPECT_EQ(clock.advance(201ms), 3);
    const std::vector<std::pair<std::string, qint64>> want{{"a", 100}, {"b", 100}, {"c", 300}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(start.msecsTo(clock.now()), 300);
    EXPECT_EQ(clock.pendingTimers(), 1);
    EXPECT_EQ(clock.nextTimerIn(), 1ms);
}

TEST(FakeClock, TimersStartedWhileFiringFireInTheSameAdvanceWhenDue)
{
    FakeClock clock;
    QObject context;
    int ticks = 0;
    // The tick restarts itself each time, so within 45 s it fires at 10, 20, 30 and 40 s, and the
    // next one is due at 50 s, 5 s away.
    std::function<void()> tick = [&] {
        ++ticks;
        clock.startTimer(10s, &context, tick);
    };
    clock.startTimer(10s, &context, tick);
    clock.advance(45s);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(clock.nextTimerIn(), 5s);
}

TEST(FakeClock, CancelledTimersAndTimersOfDestroyedContextsDoNotFire)
{
    FakeClock clock;
    auto context = std::make_unique<QObject>();
    QObject keeper;
    int fired = 0;
    const auto cancelled = clock.startTimer(1s, &keeper, [&] { ++fired; });
    clock.startTimer(1s, context.get(), [&] { ++fired; });
    clock.cancelTimer(cancelled);
    // A repeated cancel and a cancel of id 0 are both ignored.
    clock.cancelTimer(cancelled); // twice: ignored
    clock.cancelTimer(0);
    // Destroying the context drops its timer without any cancel.
    context.reset();
    EXPECT_EQ(clock.advance(2s), 0);
    EXPECT_EQ(fired, 0);
}

TEST(FakeClock, MonotonicIgnoresWallClockChanges)
{
    FakeClock clock;
    const auto before = clock.monotonic();
    // setNow() moves only the wall time; advance() then moves both clocks, taking the new wall
    // time to 00:00:01.500.
    clock.setNow(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(clock.monotonic(), before);
    clock.advance(1500ms);
    EXPECT_EQ(clock.monotonic() - before, 1500ms);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2020, 1, 1), QTime(0, 0, 1, 500), Qt::UTC));
}

} // namespace
} // namespace tovi::app::testing

namespace tovi::app {
namespace {

// The real clock, with zero delays only: nothing here waits on time passing.
TEST(SystemClock, ZeroDelayTimersFireOnTheContextThreadUnlessCancelled)
{
    SystemClock clock;
    QObject context;
    int fired = 0;
    int cancelledFired = 0;
    clock.startTimer(std::chrono::milliseconds(0), &context, [&] { ++fired; });
    const auto cancelled = clock.startTimer(std::chrono::milliseconds(0), &context, [&] { ++cancelledFired; });
    clock.cancelTimer(cancelled);
    // Zero-delay timers never run inside startTimer(); the loop below pumps events up to 100
    // times, 10 ms each.
    EXPECT_EQ(fired, 0); // never synchronously
    for (int i = 0; i < 100 && fired == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_GT(clock.monotonic().count(), 0);
    // monotonic() is positive, and now() is in UTC.
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
}

// The one test that lets real time pass: the timers' precision is what it checks. A coarse timer
// may fire up to 5% early; a 30 s health boundary then lands under 30 s.
TEST(SystemClock, TimersNeverFireBeforeTheirDelayOnTheMonotonicClock)
{
    SystemClock clock;
    QObject context;
    // Twenty 1000 ms timers are each measured from a point taken before any of them starts, so
    // every elapsed time must be at least 1000 ms.
    constexpr int kTimers = 20;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> elapsed;
    for (int i = 0; i < kTimers; ++i)
        clock.startTimer(std::chrono::milliseconds(1000), &context,
                         [&] { elapsed.push_back(std::chrono::steady_clock::now() - started); });
    ASSERT_TRUE(testing::waitUntil([&] { return elapsed.size() == kTimers; }, tovi::testing::kPatienceMs));
    for (const auto& each : elapsed)
        EXPECT_GE(each, std::chrono::milliseconds(1000))
            << std::chrono::duration_cast<std::chrono::microseconds>(each).count() << " us";
}

} // namespace
} // namespace tovi::app
