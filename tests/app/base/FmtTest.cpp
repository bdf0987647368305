/*
 * Checks the texts Fmt builds for durations, token counts, costs, relative and ambient times and
 * timestamps, with tables of cases that pin the edges where a format changes unit or rounds.
 * withLocale and inZone change process-wide state for one body and then reset it. They show which
 * texts follow the C and Qt locale or the time zone, and which stay fixed.
 */
#include "core/base/Fmt.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>

using tovi::app::Fmt;

namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Runs `body` with the process's C and Qt locale switched to `name`, then restores both.
void withLocale(const char* name, const std::function<void()>& body)
{
    // Copied into a std::string because the pointer setlocale returns can be overwritten by the
    // next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QLocale previousQt;
    // When the locale is missing, ASSERT returns from withLocale before anything has changed, so
    // body is skipped and nothing needs restoring.
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name << " is not generated (scripts/setup.sh)";
    // Qt gets the part of the name before the first dot: de_DE.UTF-8 becomes de_DE, and C stays C.
    QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
    body();
    std::setlocale(LC_ALL, previous.c_str());
    QLocale::setDefault(previousQt);
}

// Runs `body` in the time zone `zone`, then back in UTC.
void inZone(const char* zone, const std::function<void()>& body)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
    body();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

} // namespace

TEST(Fmt, DurationSteps)
{
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // Values under 1000 ms stay in ms. Seconds round half to even, so 1500 and 2500 give 2s and
    // 3500 gives 4s; 59'999 rounds to 60s but stays in seconds. Minutes start at 60'000 and hours
    // at 3'600'000, and hours are not rolled into days (90'061'000 gives 25h 1m).
    const Case kCases[] = {
        {-5, "-5ms"},           {0, "0ms"},           {999, "999ms"},         {1000, "1s"},      {1500, "2s"},
        {2500, "2s"},           {3500, "4s"},         {59'999, "60s"},        {60'000, "1m 0s"}, {61'500, "1m 1s"},
        {3'599'999, "59m 59s"}, {3'600'000, "1h 0m"}, {90'061'000, "25h 1m"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(Fmt::duration(c.ms), QString::fromUtf8(c.text));
    }
}

TEST(Fmt, TokenCountsAndShortTokens)
{
    struct Case {
        std::int64_t n;
        const char* shortText;
    };
    // Below 100k counts show one decimal of thousands, so 99'949 gives 99.9k while 99'960 already
    // rounds to 100.0k. From 100'000 they show whole thousands, and 999'500 rounds to 1000k
    // without moving to M. Millions start at 1'000'000.
    const Case kCases[] = {
        {0, "0"},           {-3, "-3"},          {999, "999"},          {1000, "1.0k"},    {99'949, "99.9k"},
        {99'960, "100.0k"}, {99'999, "100.0k"},  {100'000, "100k"},     {999'499, "999k"}, {999'500, "1000k"},
        {999'999, "1000k"}, {1'000'000, "1.0M"}, {12'345'678, "12.3M"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(Fmt::shortTokens(c.n), QString::fromUtf8(c.shortText));
        EXPECT_EQ(Fmt::tokens(c.n), QString::fromUtf8(c.shortText) + QStringLiteral(" tok"));
    }
}

TEST(Fmt, Costs)
{
    struct Case {
        double usd;
        const char* shortCost;
        const char* bigCost;
    };
    // 999.996 rounds to 1000.00 but stays below shortCost's switch to k at 1000. bigCost keeps two
    // decimals and thousands separators in every case.
    const Case kCases[] = {
        {0, "$0.00", "$0.00"},
        {0.004, "$0.00", "$0.00"},
        {999.99, "$999.99", "$999.99"},
        {999.996, "$1000.00", "$1,000.00"},
        {1000, "$1.0k", "$1,000.00"},
        {1234.5, "$1.2k", "$1,234.50"},
        {12'345, "$12.3k", "$12,345.00"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.usd);
        EXPECT_EQ(Fmt::shortCost(c.usd), QString::fromUtf8(c.shortCost));
        EXPECT_EQ(Fmt::bigCost(c.usd), QString::fromUtf8(c.bigCost));
    }
}

TEST(Fmt, PrintfStyleTextsIgnoreAGermanLocale)
{
    // Here only bigCost follows the locale; the other texts keep a dot as their decimal separator.
    withLocale("de_DE.UTF-8", [] {
        EXPECT_EQ(Fmt::duration(1500), QStringLiteral("2s"));
        EXPECT_EQ(Fmt::tokens(1500), QStringLiteral("1.5k tok"));
        EXPECT_EQ(Fmt::tokens(2'500'000), QStringLiteral("2.5M tok"));
        EXPECT_EQ(Fmt::shortCost(1.5), QStringLiteral("$1.50"));
        EXPECT_EQ(Fmt::shortCost(1500), QStringLiteral("$1.5k"));
        EXPECT_EQ(Fmt::dollars(0.125), QStringLiteral("$0.12"));
        // bigCost is the one locale-following text.
        EXPECT_EQ(Fmt::bigCost(1234.5), QStringLiteral("1.234,50\u00A0$"));
    });
}

TEST(Fmt, BigCostWithoutCurrencyConventionsIsUSEnglish)
{
    for (const char* name : {"C", "POSIX"}) {
        SCOPED_TRACE(name);
        withLocale(name, [] {
            EXPECT_EQ(Fmt::bigCost(53.55), QStringLiteral("$53.55"));
            EXPECT_EQ(Fmt::bigCost(1234.5), QStringLiteral("$1,234.50"));
        });
    }
}

TEST(Fmt, RelativeCountsTheLargestCalendarUnit)
{
    const QDateTime now = utc("2026-12-12T17:50:00Z");
    struct Case {
        const char* date;
        const char* text;
    };
    // A time up to a second before now, or any time after it, reads 0 sec. ago. 23 hours stays in
    // hours and 24 hours becomes 1 day.
    const Case kCases[] = {
        {"2026-12-12T17:50:00Z", "0 sec. ago"},     {"2026-12-12T17:50:00.001Z", "0 sec. ago"},
        {"2026-12-12T17:50:15Z", "0 sec. ago"},     {"2026-12-12T17:49:30Z", "30 sec. ago"},
        {"2026-12-12T17:48:30Z", "1 min. ago"},     {"2026-12-12T15:20:00Z", "2 hr. ago"},
        {"2026-12-11T18:00:00Z", "23 hr. ago"},     {"2026-12-11T17:00:00Z", "1 day ago"},
        {"2026-12-04T17:50:00Z", "1 wk. ago"},      {"2026-11-01T12:00:00Z", "1 mo. ago"},
        {"2024-06-01T12:00:00Z", "2 yr. ago"},      {"2026-12-12T17:55:00Z", "0 sec. ago"},
        {"2026-12-12T17:49:59.999Z", "0 sec. ago"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(Fmt::relative(utc(c.date), now), QString::fromUtf8(c.text));
    }
}

TEST(Fmt, RelativeDayAcrossDaylightSavingChange)
{
    // New York springs forward on 8 March 2026: noon EST to noon EDT is 23 hours and one day.
    const QDateTime noonBefore = utc("2026-03-07T17:00:00Z");
    const QDateTime noonAfter = utc("2026-03-08T16:00:00Z");
    // In New York the two noons are one calendar day apart although only 23 hours passed; in UTC
    // the same pair reads as hours.
    inZone("America/New_York", [&] { EXPECT_EQ(Fmt::relative(noonBefore, noonAfter), QStringLiteral("1 day ago")); });
    EXPECT_EQ(Fmt::relative(noonBefore, noonAfter), QStringLiteral("23 hr. ago"));
}

TEST(Fmt, TimestampMediumDateShortTime)
{
    // The time is shown in the process's time zone, with a narrow no-break space before AM or PM.
    EXPECT_EQ(Fmt::timestamp(utc("2026-12-12T17:50:00Z")), QStringLiteral("Dec 12, 2026, 5:50\u202FPM"));
    inZone("America/New_York",
           [] { EXPECT_EQ(Fmt::timestamp(utc("2026-07-01T12:05:00Z")), QStringLiteral("Jul 1, 2026, 8:05\u202FAM")); });
}

TEST(Fmt, AmbientLine)
{
    const QDateTime now = utc("2026-12-12T17:50:00Z"); // a Saturday
    // No time gives no line. Within a minute either way reads Acting now, then minutes and hours,
    // and from a day back the weekday name.
    EXPECT_EQ(Fmt::ambient(std::nullopt, now), std::nullopt);
    EXPECT_EQ(Fmt::ambient(now.addSecs(-59), now), QStringLiteral("Acting now"));
    EXPECT_EQ(Fmt::ambient(now.addSecs(120), now), QStringLiteral("Acting now"));
    EXPECT_EQ(Fmt::ambient(now.addSecs(-60), now), QStringLiteral("Last note acted 1m ago"));
    EXPECT_EQ(Fmt::ambient(now.addSecs(-7200), now), QStringLiteral("Last note acted 2h ago"));
    EXPECT_EQ(Fmt::ambient(now.addSecs(-86'400), now), QStringLiteral("Last note acted Friday"));
    EXPECT_EQ(Fmt::ambient(now.addDays(-21), now), QStringLiteral("Last note acted Saturday"));
}
