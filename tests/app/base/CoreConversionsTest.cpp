/*
 * Checks the conversions between core and Qt types: std::string and QString as UTF-8, string
 * vectors and QStringList, and SystemTime and QDateTime in UTC to the millisecond.
 */
#include "core/base/CoreConversions.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

TEST(CoreConversions, TextsRoundTripAsUtf8)
{
    const std::string text = "J\xc3\xbcrgen \xe2\x86\x92 \xf0\x9f\x93\xa6";
    EXPECT_EQ(fromCore(text), QStringLiteral("J\u00fcrgen \u2192 \U0001F4E6"));
    EXPECT_EQ(toCore(fromCore(text)), text);
    EXPECT_EQ(fromCore(std::vector<std::string>{"a", "", text}),
              (QStringList{QStringLiteral("a"), QString(), fromCore(text)}));
    EXPECT_EQ(toCore(QStringList{QStringLiteral("x"), QStringLiteral("y")}), (std::vector<std::string>{"x", "y"}));
}

TEST(CoreConversions, TimesAreUtcToTheMillisecond)
{
    // 1'738'314'902'417'999 microseconds becomes 1'738'314'902'417 ms, so the trailing 999
    // microseconds are dropped, not rounded up.
    const SystemTime t{std::chrono::microseconds(1'738'314'902'417'999)};
    const QDateTime converted = fromCore(t);
    EXPECT_EQ(converted, QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 417), Qt::UTC));
    EXPECT_EQ(converted.timeSpec(), Qt::UTC);
    EXPECT_EQ(toCore(converted), SystemTime{std::chrono::milliseconds(1'738'314'902'417)});
    // Before 1970 the millisecond rounds down, not towards zero.
    EXPECT_EQ(fromCore(SystemTime{std::chrono::microseconds(-1)}).toMSecsSinceEpoch(), -1);
    // An invalid QDateTime converts to a default-constructed SystemTime.
    EXPECT_EQ(toCore(QDateTime()), SystemTime{});
}

} // namespace
} // namespace tovi::app
