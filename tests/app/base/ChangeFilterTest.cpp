/*
 * Checks ChangeFilter, which keeps the last value it was given and reports whether each new value
 * differs from it. The constructor can seed that value, and reset replaces it without reporting
 * anything. A table of cases feeds changed() one value at a time and checks last() after every
 * call.
 */
#include "core/base/ChangeFilter.hpp"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using tovi::app::ChangeFilter;

TEST(ChangeFilter, LetsThroughOnlyValuesThatDifferFromTheLastOne)
{
    struct Case {
        const char* name;
        std::optional<QString> start; // the value the listener already holds; none: nothing yet
        std::vector<QString> values;
        std::vector<bool> want;
    };
    const Case kCases[] = {
        {"first value without a start is a change", std::nullopt, {"a"}, {true}},
        {"first value equal to the start is not", QStringLiteral("a"), {"a"}, {false}},
        {"first value other than the start is", QStringLiteral("a"), {"b"}, {true}},
        {"equal assignments repeated", std::nullopt, {"a", "a", "a"}, {true, false, false}},
        {"back and forth", std::nullopt, {"a", "b", "a", "a"}, {true, true, true, false}},
        {"empty is a value like any other", QStringLiteral("a"), {"", "", "a"}, {true, false, true}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without a start, the first value counts as a change; a seeded filter compares even the
        // first value against the seed.
        ChangeFilter<QString> filter = c.start ? ChangeFilter<QString>(*c.start) : ChangeFilter<QString>();
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            SCOPED_TRACE(c.values[i].toStdString());
            EXPECT_EQ(filter.changed(c.values[i]), c.want[i]);
            EXPECT_EQ(filter.last(), c.values[i]);
        }
    }
}

TEST(ChangeFilter, ResetTakesTheValueWithoutReportingIt)
{
    ChangeFilter<std::optional<bool>> paired;
    EXPECT_TRUE(paired.changed(false));
    paired.reset(true); // the listener starts over from what it reads now
    // After reset(true), true is no change, but nullopt differs from both true and false, so the
    // empty optional is tracked like any other value.
    EXPECT_FALSE(paired.changed(true));
    EXPECT_TRUE(paired.changed(std::nullopt));
    EXPECT_TRUE(paired.changed(true));
}
