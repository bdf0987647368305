#include "store/UsageStats.hpp"

#include "store/NoteRun.hpp"
#include "store/NoteStore.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

// Run specs below list only their leading fields; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovi {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

SystemTime utc(const char* iso)
{
    auto time = parseIso8601(iso);
    EXPECT_TRUE(time.has_value()) << iso;
    return time.value_or(SystemTime{});
}

// Local wall-clock parts of a time in the current zone.
std::tm local(SystemTime time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

struct RunSpec {
    SystemTime startedAt;
    std::optional<double> cost;
    std::optional<std::int64_t> tokens;
    std::optional<std::string> model;
    std::string project = "Proj";
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
};

NoteRun makeRun(const RunSpec& spec, const std::string& id = "run")
{
    NoteRun run;
    run.id = id;
    run.prompt = "p";
    run.response = "r";
    run.project = spec.project;
    run.cwd = "/tmp";
    run.exitCode = 0;
    run.startedAt = spec.startedAt;
    run.durationMs = 10;
    run.costUsd = spec.cost;
    run.tokens = spec.tokens;
    run.model = spec.model;
    run.inputTokens = spec.inputTokens;
    run.outputTokens = spec.outputTokens;
    run.cacheReadTokens = spec.cacheReadTokens;
    run.cacheCreationTokens = spec.cacheCreationTokens;
    return run;
}

// Each test picks its own zone; the process's zone is restored afterwards.
class UsageStatsTest : public ::testing::Test {
protected:
    void useZone(const std::string& zone)
    {
        m_zone.reset(); // restore first, so the new guard saves the process's own value
        m_zone = std::make_unique<ScopedEnv>(std::map<std::string, std::optional<std::string>>{{"TZ", zone}});
        ::tzset();
    }
    void TearDown() override
    {
        m_zone.reset();
        ::tzset();
    }

private:
    std::unique_ptr<ScopedEnv> m_zone;
};

TEST_F(UsageStatsTest, Window_RawValuesLabelsAndOrder)
{
    using W = UsageStats::Window;
    ASSERT_EQ(UsageStats::kAllWindows.size(), 3u);
    EXPECT_EQ(UsageStats::kAllWindows[0], W::week);
    EXPECT_EQ(UsageStats::kAllWindows[1], W::month);
    EXPECT_EQ(UsageStats::kAllWindows[2], W::quarter);
    EXPECT_EQ(UsageStats::days(W::week), 7);
    EXPECT_EQ(UsageStats::id(W::quarter), 90);
    EXPECT_EQ(UsageStats::label(W::week), "7d");
    EXPECT_EQ(UsageStats::label(W::month), "30d");
    EXPECT_EQ(UsageStats::label(W::quarter), "90d");
    EXPECT_EQ(UsageStats::windowFromRawValue(30), W::month);
    EXPECT_FALSE(UsageStats::windowFromRawValue(14).has_value());
    EXPECT_FALSE(UsageStats::windowFromRawValue(0).has_value());
}

TEST_F(UsageStatsTest, DisplayModel_MapsIdentifiersToFamilyAndVersion)
{
    struct Case {
        std::optional<std::string> id;
        const char* display;
    };
    const Case kCases[] = {
        {std::nullopt, "Unknown"},
        {std::string(), "Unknown"},
        {"claude-opus-4-1-77", "Opus 4.1"},
        {"claude-3-5-haiku-88", "Haiku 3.5"},
        {"claude-sonnet-4-123", "Sonnet 4.123"},
        {"claude-sonnet-4-20250514", "Sonnet 4.20250514"},
        {"claude-opus", "Opus"},
        {"CLAUDE-OPUS-4", "Opus 4"},
        {"OPUS-4-1", "Opus 4.1"},
        {"local-model-7b", "local-model-7b"},
        {"Local-Model-7B", "Local-Model-7B"},
        {"opus-04-007-9", "Opus 04.007"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id.value_or("(absent)"));
        EXPECT_EQ(UsageStats::displayModel(c.id), c.display);
    }
}

TEST_F(UsageStatsTest, EmptyArchive_GivesOneZeroPointPerDayOfEachWindow)
{
    useZone("UTC");
    const SystemTime now = utc("2026-03-11T15:00:00Z");
    for (UsageStats::Window window : UsageStats::kAllWindows) {
        SCOPED_TRACE(UsageStats::label(window));
        const UsageStats stats = UsageStats::compute(window, std::vector<NoteRun>{}, now);
        EXPECT_TRUE(stats.isEmpty());
        EXPECT_EQ(stats.window, window);
        ASSERT_EQ(stats.daily.size(), static_cast<size_t>(UsageStats::days(window)));
        for (const auto& point : stats.daily) {
            EXPECT_EQ(point.cost, 0);
            EXPECT_EQ(point.tokens, 0);
        }
        EXPECT_EQ(stats.daily.back().date, utc("2026-03-11T00:00:00Z"));
        EXPECT_EQ(stats.daily.front().date, stats.rangeStart);
        EXPECT_EQ(stats.rangeEnd, utc("2026-03-11T00:00:00Z"));
        EXPECT_TRUE(stats.byModel.empty());
        EXPECT_TRUE(stats.byProject.empty());
        EXPECT_EQ(stats.totalCost, 0);
        EXPECT_EQ(stats.totalTokens, 0);
        EXPECT_EQ(stats.activeDays, 0);
        EXPECT_EQ(stats.avgCostPerRun, 0);
        EXPECT_EQ(stats.cacheSavingsUsd, 0);
    }
    EXPECT_EQ(UsageStats::compute(UsageStats::Window::quarter, std::vector<NoteRun>{}, now).rangeStart,
              utc("2025-12-12T00:00:00Z"));
}

TEST_F(UsageStatsTest, WeekOnAWednesday_RunsFromThePreviousThursdayToTheEndOfToday)
{
    useZone("Europe/Berlin");
    // Wednesday 2026-06-17, 14:00 local (UTC+2).
    const SystemTime now = utc("2026-06-17T12:00:00Z");
    const SystemTime thursdayMidnight = utc("2026-06-10T22:00:00Z"); // Thursday 00:00 local
    const SystemTime tomorrowMidnight = utc("2026-06-17T22:00:00Z");
    const std::vector<NoteRun> runs = {
        makeRun({thursdayMidnight, 1.0}),                             // counted: exactly at start
        makeRun({thursdayMidnight - std::chrono::seconds(1), 100.0}), // before start
        makeRun({tomorrowMidnight, 100.0}),                           // exactly at end
        makeRun({utc("2026-06-17T21:59:59Z"), 2.0}),                  // later today (23:59:59 local)
    };
    const UsageStats stats = UsageStats::compute(UsageStats::Window::week, runs, now);
    EXPECT_EQ(stats.rangeStart, thursdayMidnight);
    EXPECT_EQ(stats.rangeEnd, utc("2026-06-16T22:00:00Z"));
    EXPECT_EQ(local(stats.rangeStart).tm_wday, 4);
    EXPECT_EQ(local(stats.rangeEnd).tm_wday, 3);
    EXPECT_EQ(stats.totalRuns, 2);
    EXPECT_DOUBLE_EQ(stats.totalCost, 3.0);
    EXPECT_EQ(stats.activeDays, 2);
    ASSERT_EQ(stats.daily.size(), 7u);
    EXPECT_EQ(stats.daily.front().cost, 1.0);
    EXPECT_EQ(stats.daily.back().cost, 2.0);
    EXPECT_EQ(stats.daily.back().date, stats.rangeEnd);
}

TEST_F(UsageStatsTest, Totals_TokensPreferTheRunTotalWhileCountersAddUp)
{
    useZone("UTC");
    const SystemTime now = utc("2026-03-11T15:00:00Z");
    const std::vector<NoteRun> runs = {
        makeRun({utc("2026-03-11T01:00:00Z"), 0.5, 1000, "claude-opus-4-1", "A", 10, 20, 30, 40}),
        makeRun({utc("2026-03-10T01:00:00Z"), std::nullopt, std::nullopt, std::nullopt, "", 1, 2, 1'000'000, 4}),
        makeRun({utc("2026-03-10T02:00:00Z"), 1.5, std::nullopt, "OPUS-4-1", "A", 0, 0, 0, 0}),
    };
    const UsageStats stats = UsageStats::compute(UsageStats::Window::week, runs, now);
    EXPECT_EQ(stats.totalRuns, 3);
    EXPECT_EQ(stats.totalTokens, 1000 + (1 + 2 + 1'000'000 + 4));
    EXPECT_EQ(stats.inputTokens, 11);
    EXPECT_EQ(stats.uncachedInputTokens(), 11);
    EXPECT_EQ(stats.outputTokens, 22);
    EXPECT_EQ(stats.cacheReadTokens, 1'000'030);
    EXPECT_EQ(stats.cacheCreationTokens, 44);
    EXPECT_DOUBLE_EQ(stats.cacheSavingsUsd, 1'000'030 * 2.7 / 1'000'000);
    EXPECT_DOUBLE_EQ(stats.totalCost, 2.0);
    EXPECT_DOUBLE_EQ(stats.avgCostPerRun, 2.0 / 3);
    EXPECT_EQ(stats.activeDays, 2);
    EXPECT_EQ(stats.daily[5].tokens, 1'000'007);
    EXPECT_EQ(stats.daily[5].cost, 1.5);
    EXPECT_EQ(stats.daily[6].tokens, 1000);

    // Model ids differing in case or the "claude-" prefix share one entry; the run without a
    // model or a cost still shows, with cost 0.
    ASSERT_EQ(stats.byModel.size(), 2u);
    EXPECT_EQ(stats.byModel[0].name, "Opus 4.1");
    EXPECT_DOUBLE_EQ(stats.byModel[0].cost, 2.0);
    EXPECT_DOUBLE_EQ(stats.byModel[0].sharePct, 100);
    EXPECT_EQ(stats.byModel[0].tokens, 1000);
    EXPECT_EQ(stats.byModel[1], (UsageStats::Breakdown{"Unknown", 0, 0, 1'000'007}));

    ASSERT_EQ(stats.byProject.size(), 2u);
    EXPECT_EQ(stats.byProject[0].name, "A");
    EXPECT_EQ(stats.byProject[1].name, "No project");
    EXPECT_EQ(stats.byProject[1].cost, 0);
}

TEST_F(UsageStatsTest, CacheSavings_AMillionCacheReadTokensSaveTwoDollarsSeventy)
{
    useZone("UTC");
    const SystemTime now = utc("2026-03-11T15:00:00Z");
    const UsageStats stats = UsageStats::compute(
        UsageStats::Window::week, {makeRun({now, std::nullopt, std::nullopt, std::nullopt, "P", 0, 0, 1'000'000, 0})}, now);
    EXPECT_EQ(stats.cacheSavingsUsd, 2.7);
}

TEST_F(UsageStatsTest, Breakdowns_ShareTheCostAndSortHighestFirst)
{
    useZone("UTC");
    const SystemTime now = utc("2026-03-11T15:00:00Z");
    const SystemTime t = utc("2026-03-11T09:00:00Z");
    const std::vector<NoteRun> runs = {
        makeRun({t, 1.0, 5, "claude-sonnet-4-5", "A"}),
        makeRun({t, 2.0, 7, "claude-haiku-3-5", "B"}),
        makeRun({t, 1.0, 9, "claude-sonnet-4-5", "A"}),
        makeRun({t, std::nullopt, 1, "claude-opus-4", "  "}),
    };
    const UsageStats stats = UsageStats::compute(UsageStats::Window::month, runs, now);
    ASSERT_EQ(stats.byProject.size(), 3u);
    std::set<std::string> topTwo = {stats.byProject[0].name, stats.byProject[1].name};
    EXPECT_EQ(topTwo, (std::set<std::string>{"A", "B"}));
    EXPECT_DOUBLE_EQ(stats.byProject[0].sharePct, 50);
    EXPECT_DOUBLE_EQ(stats.byProject[1].sharePct, 50);
    EXPECT_EQ(stats.byProject[2], (UsageStats::Breakdown{"  ", 0, 0, 1})); // blanks keep their name
    ASSERT_EQ(stats.byModel.size(), 3u);
    EXPECT_EQ(stats.byModel[2].name, "Opus 4");
    EXPECT_EQ(stats.activeDays, 1);

    // With no costs at all every share is 0.
    const UsageStats free = UsageStats::compute(
        UsageStats::Window::week, {makeRun({t, std::nullopt, 3, "x", "A"}), makeRun({t, std::nullopt, 4, "y", "B"})}, now);
    EXPECT_EQ(free.totalCost, 0);
    for (const auto& entry : free.byProject)
        EXPECT_EQ(entry.sharePct, 0);
    for (const auto& entry : free.byModel)
        EXPECT_EQ(entry.sharePct, 0);
}

// Days follow the local calendar through a daylight-saving change: every point sits at local
// midnight, and the 23-hour day holds exactly its own runs.
TEST_F(UsageStatsTest, DaylightSavingWeek_PointsStayOnLocalMidnights)
{
    useZone("America/New_York");
    // Clocks go forward at 02:00 on Sunday 2026-03-08. Now: Wednesday 2026-03-11 12:00 EDT.
    const SystemTime now = utc("2026-03-11T16:00:00Z");
    const std::vector<NoteRun> runs = {
        makeRun({utc("2026-03-08T04:59:59Z"), 1.0}), // Sat 23:59:59 EST
        makeRun({utc("2026-03-08T05:00:00Z"), 2.0}), // Sun 00:00:00 EST
        makeRun({utc("2026-03-09T03:59:59Z"), 4.0}), // Sun 23:59:59 EDT
        makeRun({utc("2026-03-09T04:00:00Z"), 8.0}), // Mon 00:00:00 EDT
    };
    const UsageStats stats = UsageStats::compute(UsageStats::Window::week, runs, now);
    ASSERT_EQ(stats.daily.size(), 7u);
    EXPECT_EQ(stats.rangeStart, utc("2026-03-05T05:00:00Z")); // Thu 00:00 EST
    EXPECT_EQ(stats.rangeEnd, utc("2026-03-11T04:00:00Z"));   // Wed 00:00 EDT
    int mday = 5;
    for (const auto& point : stats.daily) {
        const std::tm parts = local(point.date);
        EXPECT_EQ(parts.tm_mday, mday++);
        EXPECT_EQ(parts.tm_hour, 0);
        EXPECT_EQ(parts.tm_min, 0);
    }
    EXPECT_EQ(stats.daily[2].cost, 1.0); // Saturday
    EXPECT_EQ(stats.daily[3].cost, 6.0); // Sunday
    EXPECT_EQ(stats.daily[4].cost, 8.0); // Monday
    EXPECT_EQ(stats.daily[4].date - stats.daily[3].date, std::chrono::hours(23));
    EXPECT_EQ(stats.activeDays, 3);

    // The autumn change gives a 25-hour day.
    const UsageStats autumn = UsageStats::compute(UsageStats::Window::week, std::vector<NoteRun>{},
                                                  utc("2026-11-03T17:00:00Z"));
    ASSERT_EQ(autumn.daily.size(), 7u);
    EXPECT_EQ(autumn.daily[6].date - autumn.daily[5].date, std::chrono::hours(24));
    EXPECT_EQ(autumn.daily[5].date - autumn.daily[4].date, std::chrono::hours(25));
}

// In a zone whose clock skips midnight, the day starts at 01:00 and the runs of the hours around
// the jump land on their own calendar days.
TEST_F(UsageStatsTest, SkippedMidnight_DayStartsAtItsFirstExistingMoment)
{
    struct Case {
        const char* zone;
        const char* now;             // a moment on the day whose midnight is skipped
        const char* skippedDayStart; // that day's 01:00 local, in UTC
        const char* weekStart;       // six days earlier, 00:00 local, in UTC
        const char* lastBefore;      // 23:59:59 local on the day before, in UTC
    };
    const Case kCases[] = {
        {"America/Sao_Paulo", "2018-11-04T15:00:00Z", "2018-11-04T03:00:00Z", "2018-10-29T03:00:00Z",
         "2018-11-04T02:59:59Z"},
        {"Asia/Beirut", "2024-03-31T09:00:00Z", "2024-03-30T22:00:00Z", "2024-03-24T22:00:00Z", "2024-03-30T21:59:59Z"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.zone);
        useZone(c.zone);
        const SystemTime dayStart = utc(c.skippedDayStart);
        const std::vector<NoteRun> runs = {
            makeRun({utc(c.weekStart), 1.0}),                    // first second of the window
            makeRun({utc(c.lastBefore), 2.0}),                   // the day before
            makeRun({dayStart, 4.0}),                            // 01:00, first moment of the day
            makeRun({dayStart + std::chrono::minutes(30), 8.0}), // 01:30
        };
        const UsageStats today = UsageStats::compute(UsageStats::Window::week, runs, utc(c.now));
        EXPECT_EQ(today.rangeEnd, dayStart);
        EXPECT_EQ(today.rangeStart, utc(c.weekStart));
        ASSERT_EQ(today.daily.size(), 7u);
        EXPECT_EQ(today.daily[0].cost, 1.0);
        EXPECT_EQ(today.daily[5].cost, 2.0);
        EXPECT_EQ(today.daily[6].date, dayStart);
        EXPECT_EQ(today.daily[6].cost, 12.0);
        EXPECT_EQ(today.totalRuns, 4);

        // Two days later the skipped day is in the middle of the window; the day after it starts
        // at its own midnight, 23 hours after the skipped day's start.
        const UsageStats later = UsageStats::compute(UsageStats::Window::week, runs, utc(c.now) + std::chrono::hours(48));
        ASSERT_EQ(later.daily.size(), 7u);
        EXPECT_EQ(later.daily[4].date, dayStart);
        EXPECT_EQ(later.daily[4].cost, 12.0);
        EXPECT_EQ(later.daily[5].date - later.daily[4].date, std::chrono::hours(23));
        EXPECT_EQ(local(later.daily[5].date).tm_hour, 0);
        EXPECT_EQ(later.totalRuns, 3); // the first run has left the window
    }
}

// Leaving daylight saving at midnight repeats the last hour of the day before: both 23:30s belong
// to that day, and the next day starts after the second one.
TEST_F(UsageStatsTest, RepeatedHourBeforeMidnight_StaysOnTheSameDay)
{
    useZone("America/Sao_Paulo");
    const SystemTime firstLate = utc("2018-02-18T01:30:00Z");  // Sat 23:30 -02
    const SystemTime secondLate = utc("2018-02-18T02:30:00Z"); // Sat 23:30 -03
    const SystemTime sunday = utc("2018-02-18T03:00:00Z");     // Sun 00:00 -03
    const UsageStats stats = UsageStats::compute(
        UsageStats::Window::week, {makeRun({firstLate, 1.0}), makeRun({secondLate, 2.0}), makeRun({sunday, 4.0})},
        utc("2018-02-19T15:00:00Z"));
    ASSERT_EQ(stats.daily.size(), 7u);
    EXPECT_EQ(stats.daily[4].cost, 3.0);
    EXPECT_EQ(stats.daily[5].date, sunday);
    EXPECT_EQ(stats.daily[5].cost, 4.0);
    EXPECT_EQ(stats.daily[5].date - stats.daily[4].date, std::chrono::hours(25));
}

TEST_F(UsageStatsTest, FromStore_ReadsEveryArchivedRun)
{
    useZone("UTC");
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir.path());
    const SystemTime now = utc("2026-03-11T15:00:00Z");
    EXPECT_TRUE(store.recordRun("n1", "", makeRun({utc("2026-03-11T09:00:00Z"), 1.0, 10, "claude-opus-4-1", "A"}, "r1")));
    EXPECT_TRUE(store.recordRun("n1", "", makeRun({utc("2026-03-10T09:00:00Z"), 2.0, 20, "claude-sonnet-4-5", "B"}, "r2")));
    EXPECT_TRUE(store.recordRun("n2", "", makeRun({utc("2026-01-01T09:00:00Z"), 4.0, 40, "claude-opus-4-1", "A"}, "r3")));
    const UsageStats week = UsageStats::compute(UsageStats::Window::week, store, now);
    EXPECT_EQ(week.totalRuns, 2);
    EXPECT_DOUBLE_EQ(week.totalCost, 3.0);
    EXPECT_EQ(week.totalTokens, 30);
    const UsageStats quarter = UsageStats::compute(UsageStats::Window::quarter, store, now);
    EXPECT_EQ(quarter.totalRuns, 3);
    ASSERT_FALSE(quarter.byModel.empty());
    EXPECT_EQ(quarter.byModel[0], (UsageStats::Breakdown{"Opus 4.1", 5.0, 5.0 / 7.0 * 100, 50}));
    EXPECT_EQ(quarter.byProject[0].name, "A");
    EXPECT_EQ(UsageStats::compute(UsageStats::Window::month, store, now).totalRuns, 2);
}

// Many notes whose runs interleave in time, costs that round differently in another order, absent
// and empty models, no project: the store's figures are those of every run of the archive, to the
// last bit, and stay so as the archive changes between computations.
TEST_F(UsageStatsTest, FromStore_SameFiguresAsEveryArchivedRunAsTheArchiveChanges)
{
    useZone("Europe/Berlin");
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir.path());
    const SystemTime now = utc("2026-03-29T15:00:00Z"); // the clock moved forward this morning
    const std::optional<std::string> models[] = {"claude-opus-4-1", "claude-sonnet-4-5", std::nullopt, "", "local-7b"};
    auto record = [&](int i) {
        RunSpec spec{now - std::chrono::minutes(37) * i * i % std::chrono::hours(24 * 95), 0.1 * (i % 7) + 0.01,
                     i % 4 ? std::optional<std::int64_t>(1000 + i) : std::nullopt, models[i % 5],
                     i % 6 ? "project-" + std::to_string(i % 6) : ""};
        spec.inputTokens = i;
        spec.cacheReadTokens = 3 * i;
        EXPECT_TRUE(store.recordRun("note-" + std::to_string(i % 13), "", makeRun(spec, "run-" + std::to_string(i))));
    };
    auto everyRun = [&] {
        std::vector<NoteRun> runs;
        for (auto& pair : store.allRuns())
            runs.push_back(std::move(pair.run));
        return runs;
    };
    for (int i = 0; i < 150; ++i)
        record(i);
    for (UsageStats::Window window : UsageStats::kAllWindows) {
        SCOPED_TRACE(UsageStats::label(window));
        const UsageStats stats = UsageStats::compute(window, store, now);
        EXPECT_GT(stats.totalRuns, 0);
        EXPECT_EQ(stats, UsageStats::compute(window, everyRun(), now));
    }
    for (int i = 150; i < 160; ++i)
        record(i);
    EXPECT_TRUE(store.deleteNote("note-3"));
    EXPECT_EQ(UsageStats::compute(UsageStats::Window::quarter, store, now),
              UsageStats::compute(UsageStats::Window::quarter, everyRun(), now));
}

} // namespace
} // namespace tovi
