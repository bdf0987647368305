/*
 * Checks niceTicks(max, minStep) against a table of maxima and smallest steps. Ticks always start
 * at 0 and end at or above the maximum. A zero, negative, NaN or infinite maximum gives {0, 1},
 * and a maximum below minStep gives {0, minStep}.
 */
#include "core/usage/NiceTicks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tovi::app::niceTicks;

// For 4.01 with a step of 1, five intervals would be needed to pass the maximum, so the expected
// step is 2 and the ticks end at 6.
TEST(NiceTicks, SmallestStepWithFourIntervalsAtMost)
{
    struct Case {
        const char* name;
        double max;
        double minStep;
        std::vector<double> ticks;
    };
    const Case kCases[] = {
        {"nothing", 0, 1, {0, 1}},
        {"negative", -3, 1, {0, 1}},
        {"NaN", std::nan(""), 0.01, {0, 1}},
        {"infinity", std::numeric_limits<double>::infinity(), 1, {0, 1}},
        {"under a cent", 0.004, 0.01, {0, 0.01}},
        {"three dimes", 0.3, 0.01, {0, 0.1, 0.2, 0.3}},
        {"7 tokens", 7, 1, {0, 2, 4, 6, 8}},
        {"10 tokens", 10, 1, {0, 5, 10}},
        {"1 token", 1, 1, {0, 1}},
        {"12,345 tokens", 12'345, 1, {0, 5000, 10'000, 15'000}},
        {"4 dollars", 4, 0.01, {0, 1, 2, 3, 4}},
        {"4.01 dollars", 4.01, 0.01, {0, 2, 4, 6}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> ticks = niceTicks(c.max, c.minStep);
        // ASSERT stops this case on a size mismatch, so the loop below never indexes past either
        // vector.
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_DOUBLE_EQ(ticks[i], c.ticks[i]) << "tick " << i;
    }
}
