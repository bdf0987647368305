/*
 * Tests UsageModel in two parts. The static rules are checked on statistics computed from the
 * fixture's store, or built by hand: subtitle, top list and bar widths, share texts, tiles,
 * summary, breakdown lines, y-axis labels, content state and chart points. The live model's
 * background loads are checked too: a result is applied only when it comes from the newest load
 * started, and a reload starts only on new runs or a window change after the first load. A result
 * whose model is gone is dropped. GatedCompute holds each background computation until the test
 * releases it, so finishing order can be forced.
 */
#include "core/usage/UsageModel.hpp"
#include "support/Patience.hpp"

#include "app/usage/UsageFixture.hpp"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace tovi::app {
namespace {

using tovi::UsageStats;
using usagetest::HandBackCounter;
using usagetest::costRun;
using usagetest::kNow;
using usagetest::UsageFixture;

// English month names for the date texts, whatever the machine's locale.
class EnglishLocale {
public:
    // m_previous is default-constructed before this body runs, so it holds the default locale from
    // before the switch, and the destructor puts that back.
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Aggregate order is name, cost in dollars, share as a percentage (100 means all of the cost),
// then tokens.
UsageStats::Breakdown entry(const char* name, double cost, double share, std::int64_t tokens)
{
    return {name, cost, share, tokens};
}

// Computing over no runs still gives real month dates for kNow; only byModel is replaced, and
// every other field keeps what compute gave for an empty list.
UsageStats statsWith(std::vector<UsageStats::Breakdown> models)
{
    UsageStats stats = UsageStats::compute(UsageStats::Window::month, std::vector<NoteRun>{}, toSystemTime(kNow()));
    stats.byModel = std::move(models);
    return stats;
}

TEST(UsageRules, SubtitleNamesTheWindowsFirstAndLastDay)
{
    EnglishLocale english;
    UsageFixture f;
    struct Case {
        UsageStats::Window window;
        const char* want;
    };
    // The span is inclusive, ending on today. The week covers 7 days (Dec 5 to 11), the month 30
    // (Nov 12 to Dec 11), and the quarter 90 (18 in September, 31 + 30 in October and November, 11
    // in December).
    const Case kCases[] = {
        {UsageStats::Window::week, "Dec 5 to Dec 11"},
        {UsageStats::Window::month, "Nov 12 to Dec 11"},
        {UsageStats::Window::quarter, "Sep 13 to Dec 11"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(UsageModel::subtitle(UsageStats::compute(c.window, f.store, toSystemTime(kNow()))), QString(c.want));
    }
    // With no statistics there is no subtitle at all, not an empty text.
    EXPECT_EQ(UsageModel::subtitle(std::nullopt), std::nullopt);
}

TEST(UsageRules, TopListBarsAndSlivers)
{
    struct Case {
        const char* name;
        std::vector<UsageStats::Breakdown> entries;
        std::vector<UsageBar> want;
    };
    // Each bar's fraction is its cost over the largest cost: B gets 2/4 = 0.5 and C gets 1/4 =
    // 0.25, and D is left out because only three rows are kept. The boolean is true for the first
    // row even when every cost is zero. Token counts of 1000 and up are shortened (1200 gives
    // "1.2k"), while 999 stays whole.
    const Case kCases[] = {
        {"two entries: the top fills, zero cost is a sliver",
         {entry("Opus 4.1", 3.5, 100, 1200), entry("Haiku 3.5", 0, 0, 999)},
         {{"Opus 4.1", "$3.50", 1.0, true, "100% of cost · 1.2k tok"},
          {"Haiku 3.5", "$0.00", 0.0, false, "0.0% of cost · 999 tok"}}},
        {"all zero: every bar a sliver, every share 0.0%",
         {entry("A", 0, 0, 0), entry("B", 0, 0, 0)},
         {{"A", "$0.00", 0.0, true, "0.0% of cost · 0 tok"}, {"B", "$0.00", 0.0, false, "0.0% of cost · 0 tok"}}},
        {"only the first three, fractions of the largest",
         {entry("A", 4, 40, 1), entry("B", 2, 20, 1), entry("C", 1, 10, 1), entry("D", 1, 10, 1)},
         {{"A", "$4.00", 1.0, true, "40% of cost · 1 tok"},
          {"B", "$2.00", 0.5, false, "20% of cost · 1 tok"},
          {"C", "$1.00", 0.25, false, "10% of cost · 1 tok"}}},
        {"none", {}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageModel::topList(statsWith(c.entries), UsageMode::model), c.want);
    }
    // barWidth scales the track width by the fraction but keeps a sliver. For 300 px, both 0 and
    // 0.005 (1.5 px) come out as 3.
    EXPECT_EQ(UsageModel::barWidth(300, 1.0), 300);
    EXPECT_EQ(UsageModel::barWidth(300, 0.0), 3);
    EXPECT_EQ(UsageModel::barWidth(300, 0.005), 3);
    EXPECT_EQ(UsageModel::barWidth(300, 0.5), 150);
}

TEST(UsageRules, SharesRoundAtTen)
{
    struct Case {
        double pct;
        const char* want;
    };
    // Below ten a share keeps one decimal (4.24 gives "4.2%", 0 gives "0.0%", and 9.96 gives
    // "10.0%" because the input is below ten). From ten on it is a whole percent, and 99.5 rounds
    // to "100%".
    const Case kCases[] = {{42.0, "42%"}, {4.24, "4.2%"}, {9.96, "10.0%"}, {10, "10%"},
                           {0, "0.0%"},   {100, "100%"},  {99.5, "100%"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(UsageModel::share(c.pct), QString(c.want));
    }
}

TEST(UsageRules, TilesSummaryAndTitles)
{
    UsageFixture f;
    // costRun splits the 1.5M tokens into half uncached input (750k), a quarter output (375k) and
    // a quarter cache reads (375k); these are the figures the tiles expect.
    f.record("n1", costRun("r1", kNow().addSecs(-3600), 1.25, "claude-sonnet-4-5", "app", 1'500'000));
    const UsageStats stats = UsageStats::compute(UsageStats::Window::month, f.store, toSystemTime(kNow()));

    const std::vector<UsageTile> wantTiles = {
        {"Processed tokens", "1.5M", "across 1 runs", false},        {"Cached input", "375k", "read from cache", false},
        {"Uncached input", "750k", "billed input", false},           {"Output", "375k", "generated", false},
        {"Cache savings", "$1.01", "estimated, Sonnet rates", true},
    };
    EXPECT_EQ(UsageModel::tiles(stats), wantTiles);

    UsageStats three = stats;
    // activeDays is overridden so that the summary shows "3 of 30", where 30 is the month's day
    // count. The average cost is 1.25 over 1 run.
    three.activeDays = 3;
    const std::vector<UsageSummaryLine> wantSummary = {{"Total runs", "1"},
                                                       {"Avg cost / run", "$1.25"},
                                                       {"Cache savings", "$1.01"},
                                                       {"Active days", "3 of 30"}};
    EXPECT_EQ(UsageModel::summary(three), wantSummary);

    EXPECT_EQ(UsageModel::topListTitle(UsageMode::project), "Top projects");
    EXPECT_EQ(UsageModel::topListTitle(UsageMode::model), "Top models");
    EXPECT_EQ(UsageModel::columnTitle(UsageMode::project), "Project");
    EXPECT_EQ(UsageModel::chartTitle(UsageMetric::tokens), "Daily tokens");
    EXPECT_EQ(UsageModel::chartTitle(UsageMetric::cost), "Daily cost");
}

TEST(UsageRules, BreakdownDividersAndIcons)
{
    struct Case {
        const char* name;
        std::vector<UsageStats::Breakdown> entries;
        std::vector<bool> dividers;
    };
    // Every row has a divider below it except the last; an empty list gives no lines.
    const Case kCases[] = {
        {"one row: none", {entry("A", 1, 100, 5)}, {false}},
        {"three rows: below the first two",
         {entry("A", 3, 50, 5), entry("B", 2, 33.3, 5), entry("C", 1, 16.7, 5)},
         {true, true, false}},
        {"none", {}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UsageStats stats = statsWith(c.entries);
        stats.byProject = c.entries;
        for (UsageMode mode : {UsageMode::model, UsageMode::project}) {
            const auto lines = UsageModel::breakdownLines(stats, mode);
            ASSERT_EQ(lines.size(), c.dividers.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].dividerBelow, c.dividers[i]);
                EXPECT_EQ(lines[i].icon, mode == UsageMode::project ? "folder" : "cpu");
            }
        }
    }
    // The markup name is kept as literal text. The cost prints with two decimals, the share keeps
    // the one-decimal rule below ten, and 123,456 tokens shorten to "123k".
    const auto lines = UsageModel::breakdownLines(statsWith({entry("<b>x</b>", 12.345, 4.24, 123'456)}), UsageMode::model);
    EXPECT_EQ(lines.front(), (UsageBreakdownLine{"cpu", "<b>x</b>", "$12.35", "4.2%", "123k tok", false}));
}

TEST(UsageRules, YAxisLabelsPerMetric)
{
    struct Case {
        const char* name;
        double max;
        UsageMetric metric;
        std::vector<UsageAxisLabel> want;
    };
    // Cost labels switch to thousands ("$1.0k") once ticks reach 1000, and token labels switch to
    // k and M. A zero maximum still gives the two ticks 0 and 1.
    const Case kCases[] = {
        {"cost", 7.3, UsageMetric::cost, {{0, "$0.00"}, {2, "$2.00"}, {4, "$4.00"}, {6, "$6.00"}, {8, "$8.00"}}},
        {"cost in thousands",
         3100,
         UsageMetric::cost,
         {{0, "$0.00"}, {1000, "$1.0k"}, {2000, "$2.0k"}, {3000, "$3.0k"}, {4000, "$4.0k"}}},
        {"tokens",
         1'700'000,
         UsageMetric::tokens,
         {{0, "0"}, {500'000, "500k"}, {1'000'000, "1.0M"}, {1'500'000, "1.5M"}, {2'000'000, "2.0M"}}},
        {"few tokens", 3, UsageMetric::tokens, {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}}},
        {"nothing plotted", 0, UsageMetric::cost, {{0, "$0.00"}, {1, "$1.00"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageModel::yAxisLabels(c.max, c.metric), c.want);
    }
}

TEST(UsageRules, ContentStatesAndRunsOnlyOutsideTheWindow)
{
    UsageFixture f;
    // The run is 10 days old, which is outside the 7-day week but inside the 30-day month.
    f.record("n1", costRun("old", kNow().addDays(-10), 2.0, "claude-opus-4-1"));
    const UsageStats week = UsageStats::compute(UsageStats::Window::week, f.store, toSystemTime(kNow()));
    const UsageStats month = UsageStats::compute(UsageStats::Window::month, f.store, toSystemTime(kNow()));
    EXPECT_EQ(UsageModel::content(week, false), UsageContent::empty);
    EXPECT_EQ(UsageModel::content(week, true), UsageContent::empty);
    EXPECT_EQ(UsageModel::content(month, false), UsageContent::figures);
    EXPECT_EQ(UsageModel::content(month, true), UsageContent::figures);
    // With no statistics, true gives blank and false gives empty. Once statistics exist, the flag
    // no longer changes the state.
    EXPECT_EQ(UsageModel::content(std::nullopt, true), UsageContent::blank);
    EXPECT_EQ(UsageModel::content(std::nullopt, false), UsageContent::empty);
}

TEST(UsageRules, ChartPointsPerWindowAndMetric)
{
    UsageFixture f;
    // The run is 60 s before noon UTC, so it lies on the same calendar day in the time zones the
    // fixture covers, and it lands on the last point.
    f.record("n1", costRun("r1", kNow().addSecs(-60), 0.5, "claude-haiku-3-5", "app", 2000));
    for (UsageStats::Window w : UsageStats::kAllWindows) {
        const UsageStats stats = UsageStats::compute(w, f.store, toSystemTime(kNow()));
        const auto cost = UsageModel::chartPoints(stats, UsageMetric::cost);
        const auto tokens = UsageModel::chartPoints(stats, UsageMetric::tokens);
        // Each window has one point per day, and the last point is today's local date.
        ASSERT_EQ(int(cost.size()), UsageStats::days(w));
        EXPECT_EQ(cost.back().value, 0.5);
        EXPECT_EQ(tokens.back().value, 2000.0);
        EXPECT_EQ(cost.back().day.date(), kNow().toLocalTime().date());
    }
}

// A computation that waits until the test releases it. Each load is told apart by the time it
// took (the test sets the clock to kNow + n seconds before load n); the statistics it returns
// carry that n in totalRuns.
class GatedCompute {
public:
    // The key is the whole number of seconds between the clock's now and kNow; the test sets it
    // before each load. The computation blocks until that key or every key is released. It then
    // returns empty statistics for the window, with totalRuns set to the key, so the test can tell
    // which load was applied.
    UsageCompute function()
    {
        return [this](UsageStats::Window w, SystemTime now) {
            const int key = int(std::chrono::duration_cast<std::chrono::seconds>(now - toSystemTime(kNow())).count());
            std::unique_lock lock(m_mutex);
            // The predicate covers a release that happened before this wait began, as well as
            // spurious wakeups.
            m_changed.wait(lock, [&] { return m_all || m_released.contains(key); });
            UsageStats stats = UsageStats::compute(w, std::vector<NoteRun>{}, now);
            stats.totalRuns = key;
            return stats;
        };
    }
    void release(int key)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(key);
        // notify_all is used because several loads may be waiting at once, each on its own key.
        m_changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        // This frees every current and later computation; it is used where no single key will be
        // released.
        m_all = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_all = false;
    std::set<int> m_released;
};

TEST(UsageModel, OutOfOrderLoadsKeepTheNewestAndStayLoadingUntilItEnds)
{
    UsageFixture f;
    GatedCompute gate;
    {
        // The model lives in an inner scope, so it is destroyed before releaseAll and the gate is
        // done with before the fixture's destructor waits for the pool.
        UsageModel model(f.library, {gate.function(), f.clock, f.pool});
        // The clock is set before each load so that its computation reads key 1.
        f.clock.set(kNow().addSecs(1));
        model.load();
        f.clock.set(kNow().addSecs(2));
        // Because load() has already run, a window change starts a second load, with key 2.
        model.setWindow(UsageStats::Window::week);
        EXPECT_EQ(model.loadsStartedForTesting(), 2u);
        EXPECT_TRUE(model.loading());

        gate.release(2); // the newest finishes first
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.stats().has_value(); }, tovi::testing::kPatienceMs));
        EXPECT_EQ(model.stats()->totalRuns, 2);
        EXPECT_EQ(model.stats()->window, UsageStats::Window::week);
        // Loading ends when the newest load ends, even though load 1 is still blocked.
        EXPECT_FALSE(model.loading());

        QSignalSpy statsChanged(&model, &UsageModel::statsChanged);
        gate.release(1);
        f.pool.waitForDone();
        // These calls process queued events, so the stale result from load 1 has had its chance to
        // be handed back.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The older result is dropped: no statsChanged, and totalRuns stays 2.
        EXPECT_EQ(statsChanged.count(), 0);
        EXPECT_EQ(model.stats()->totalRuns, 2);

        // The older finishing first keeps `loading` until the newer ends.
        f.clock.set(kNow().addSecs(3));
        model.load();
        f.clock.set(kNow().addSecs(4));
        model.load();
        gate.release(3);
        // One active thread left means load 3 has finished while load 4 is still blocked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.pool.activeThreadCount() == 1; }, tovi::testing::kPatienceMs));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.loading());
        // Load 3's result was not applied even though it is newer than the shown one, because load
        // 4 was started after it.
        EXPECT_EQ(model.stats()->totalRuns, 2);
        gate.release(4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, tovi::testing::kPatienceMs));
        EXPECT_EQ(model.stats()->totalRuns, 4);
    }
    gate.releaseAll();
}

TEST(UsageModel, LoadsOnNewRunsButNotOnAnEqualRepublishOrRedraws)
{
    UsageFixture f;
    UsageModel model(f.library, f.source());
    model.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, tovi::testing::kPatienceMs));
    ASSERT_EQ(model.loadsStartedForTesting(), 1u);
    EXPECT_EQ(model.stats()->totalRuns, 0);

    // The first refresh republishes the same runs. The spy is created only after settling, so the
    // second refresh's signal proves that a republish reached the model without starting a load.
    f.library.refresh(); // same runs republished
    f.settle();
    QSignalSpy refreshed(&f.library, &NotesLibrary::refreshed);
    f.library.refresh();
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(model.loadsStartedForTesting(), 1u);

    // Metric and mode change only how the loaded figures are shown, and setting the current window
    // is a no-op; none of these starts a load.
    model.setMetric(UsageMetric::tokens);
    model.setMode(UsageMode::project);
    model.setWindow(UsageStats::Window::month); // already the window
    EXPECT_EQ(model.loadsStartedForTesting(), 1u);

    // Recording a run changes the store, and the model starts a load by itself without any call
    // from the test.
    f.record("n1", costRun("r1", kNow().addSecs(-60), 0.75, "claude-opus-4-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stats() && model.stats()->totalRuns == 1; },
                                tovi::testing::kPatienceMs));
    f.settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.loadsStartedForTesting(), 2u);
    EXPECT_DOUBLE_EQ(model.stats()->totalCost, 0.75);
}

TEST(UsageModel, NothingLoadsBeforeTheFirstLoadWhichTakesTheChosenWindowAndNewestRuns)
{
    UsageFixture f;
    UsageModel model(f.library, f.source());
    QSignalSpy windowChanged(&model, &UsageModel::windowChanged);
    // Before the first load, a window change is announced but does not load. New runs do not load
    // either.
    model.setWindow(UsageStats::Window::week);
    EXPECT_EQ(windowChanged.count(), 1);
    f.record("n1", costRun("r1", kNow().addSecs(-60), 0.75, "claude-opus-4-1"));
    f.library.refresh();
    f.settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.loadsStartedForTesting(), 0u);
    EXPECT_FALSE(model.loading());

    model.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(model.loadsStartedForTesting(), 1u);
    EXPECT_EQ(model.stats()->window, UsageStats::Window::week);
    // The first load uses the week chosen earlier and sees the run recorded before it.
    EXPECT_EQ(model.stats()->totalRuns, 1);

    // From then on a window change loads.
    model.setWindow(UsageStats::Window::quarter);
    EXPECT_EQ(model.loadsStartedForTesting(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(model.stats()->window, UsageStats::Window::quarter);
}

TEST(UsageModel, ModelGoneMidLoadDropsTheResult)
{
    enum class Gone { whileComputing, whileTheResultWaitsInTheQueue };
    struct Case {
        const char* name;
        Gone gone;
    };
    const Case kCases[] = {
        {"gone while computing", Gone::whileComputing},
        {"gone while the result waits in the queue", Gone::whileTheResultWaitsInTheQueue},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UsageFixture f;
        GatedCompute gate;
        auto model = std::make_unique<UsageModel>(f.library, UsageSource{gate.function(), f.clock, f.pool});
        // The counter is created after the model, so it counts only hand-backs from the load
        // below.
        HandBackCounter handBacks;
        model->load();
        if (c.gone == Gone::whileComputing)
            model.reset();
        gate.releaseAll();
        // Once the pool is idle the result has been posted but not delivered; the filter sees
        // events only when they are delivered, so the count is still 0.
        f.pool.waitForDone(); // the result is then queued to the GUI thread
        EXPECT_EQ(handBacks.count(), 0);
        // In the first case the model is already gone and this reset does nothing; in the second
        // case the model goes while its result waits in the queue.
        model.reset();
        QCoreApplication::processEvents();
        // The result came back once and found no model: applying it to the freed one would stop
        // the sanitizer build here.
        EXPECT_EQ(handBacks.count(), 1);
    }
}

} // namespace
} // namespace tovi::app
