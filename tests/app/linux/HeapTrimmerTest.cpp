/*
 * Checks HeapTrimmer against a fake clock. Nothing is armed on construction; each schedule()
 * starts a quiet period of kQuietPeriod again, and the trim callback runs once when a period
 * passes with no new call. Destroying the trimmer first cancels its timer, so the callback never
 * runs.
 */
#include "linux/HeapTrimmer.hpp"

#include "support/app/FakeClock.hpp"

#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(HeapTrimmer, TrimsOnceAfterAQuietPeriod)
{
    FakeClock clock;
    int trims = 0;
    HeapTrimmer trimmer(clock, [&trims] { ++trims; });
    EXPECT_EQ(clock.pendingTimers(), 0) << "nothing until asked";

    trimmer.schedule();
    // One millisecond short of the quiet period, no trim has run yet.
    clock.advance(HeapTrimmer::kQuietPeriod - 1ms);
    EXPECT_EQ(trims, 0);
    // Each call starts the quiet period again: a run of section changes trims once, at its end.
    trimmer.schedule();
    clock.advance(HeapTrimmer::kQuietPeriod - 1ms);
    EXPECT_EQ(trims, 0);
    clock.advance(1ms);
    EXPECT_EQ(trims, 1);
    // No repeat: a trim runs only after another schedule().
    clock.advance(1h);
    EXPECT_EQ(trims, 1);

    trimmer.schedule();
    clock.advance(HeapTrimmer::kQuietPeriod);
    EXPECT_EQ(trims, 2);
}

TEST(HeapTrimmer, DestroyedBeforeTheQuietPeriodEndsTrimsNothing)
{
    FakeClock clock;
    int trims = 0;
    {
        HeapTrimmer trimmer(clock, [&trims] { ++trims; });
        trimmer.schedule();
    }
    clock.advance(1h);
    EXPECT_EQ(trims, 0);
    // Destruction removed the pending timer rather than leaving it to fire.
    EXPECT_EQ(clock.pendingTimers(), 0);
}


} // namespace
} // namespace tovi::app::testing
