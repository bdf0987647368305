/*
 * Drives the Usage section: load() snapshots the window and the time, runs the computation on the
 * source's pool, and publishes the result on the GUI thread only if no later load has started.
 * Setters emit only on a real change; a window change reloads only after the first load, and a
 * library republish reloads only when its recent runs differ from those last seen. The static
 * functions turn one UsageStats into the section's bars, tiles, lines, points and axis labels,
 * each taking its grouping or metric as an argument.
 */
#include "core/usage/UsageModel.hpp"

#include "core/archive/NotesLibrary.hpp"
#include "core/base/Clock.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/base/Fmt.hpp"
#include "core/base/GuiContinuation.hpp"
#include "core/usage/NiceTicks.hpp"

#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tovi::app {

namespace {

// Number of bars in the cost card's top list.
constexpr std::size_t kTopListLength = 3;
// Smallest filled width, in pixels, that barWidth returns.
constexpr double kSliverWidth = 3;

// The core time is taken to local time before its date is formatted, so a day ends at local
// midnight.
QString dayText(SystemTime time)
{
    return QLocale().toString(fromCore(time).toLocalTime().date(), QStringLiteral("MMM d"));
}

} // namespace

// Seeding with the library's current runs means a republish of those same runs does not count as a
// change.
UsageModel::UsageModel(NotesLibrary& library, UsageSource source, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_source(std::move(source))
    , m_seenRuns(library.recentRuns())
{
    connect(&m_library, &NotesLibrary::recentRunsChanged, this, &UsageModel::onRecentRunsChanged);
}

UsageModel::~UsageModel() = default;

void UsageModel::setWindow(Window window)
{
    if (window == m_window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
    // Before the first load the window is only recorded; load() picks it up later.
    if (m_started)
        load();
}

void UsageModel::setMetric(UsageMetric metric)
{
    if (metric == m_metric)
        return;
    m_metric = metric;
    Q_EMIT metricChanged();
}

void UsageModel::setMode(UsageMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void UsageModel::load()
{
    m_started = true;
    // The number is taken before the work starts; the continuation compares it with the newest one
    // to decide whether it may publish.
    const std::uint64_t generation = ++m_generation;
    // With overlapping loads `loading` stays true until the newest finishes: loads 1 and 2
    // started, load 1 ends, its 1 differs from 2 and it is dropped, and only load 2 clears the
    // flag.
    setLoading(true);
    // The window, the time and a copy of the computation go into the worker lambda, so the job
    // reads no member of the model while it runs.
    const Window window = m_window;
    const SystemTime now = toCore(m_source.clock.now());
    QFuture<tovi::UsageStats> result = QtConcurrent::run(&m_source.pool, [compute = m_source.compute, window, now] {
        return compute(window, now);
    });
    continueOnGui(std::move(result), this, [this, generation](tovi::UsageStats stats) {
        // A load started later owns the outcome; it alone clears `loading`.
        if (generation != m_generation)
            return;
        m_stats = std::move(stats);
        Q_EMIT statsChanged();
        setLoading(false);
    });
}

void UsageModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void UsageModel::onRecentRunsChanged()
{
    // The library republishes after every refresh; only different runs mean new figures.
    if (m_seenRuns.changed(m_library.recentRuns()) && m_started)
        load();
}

UsageContent UsageModel::content(const std::optional<tovi::UsageStats>& stats, bool loading)
{
    // Statistics with zero runs show the empty state even while a reload runs; only a load with no
    // statistics yet shows blank.
    if (stats && stats->totalRuns != 0)
        return UsageContent::figures;
    if (loading && !stats)
        return UsageContent::blank;
    return UsageContent::empty;
}

std::optional<QString> UsageModel::subtitle(const std::optional<tovi::UsageStats>& stats)
{
    if (!stats)
        return std::nullopt;
    return dayText(stats->rangeStart) + QStringLiteral(" to ") + dayText(stats->rangeEnd);
}

const std::vector<tovi::UsageStats::Breakdown>& UsageModel::breakdown(const tovi::UsageStats& stats, UsageMode mode)
{
    return mode == UsageMode::project ? stats.byProject : stats.byModel;
}

std::vector<UsageBar> UsageModel::topList(const tovi::UsageStats& stats, UsageMode mode)
{
    const auto& list = breakdown(stats, mode);
    // The largest cost is taken over the shown entries only: costs 8, 4 and 2 give fractions 1,
    // 0.5 and 0.25; when all are 0 every fraction is 0.
    const std::size_t count = std::min(list.size(), kTopListLength);
    double largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, list[i].cost);
    std::vector<UsageBar> bars;
    bars.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = list[i];
        bars.push_back({fromCore(entry.name), Fmt::dollars(entry.cost), largest > 0 ? entry.cost / largest : 0.0, i == 0,
                        share(entry.sharePct) + QStringLiteral(" of cost · ") + Fmt::tokens(entry.tokens)});
    }
    return bars;
}

// Track 200 with fraction 0.005 gives 1, raised to 3; fraction 0 also gives 3.
double UsageModel::barWidth(double trackWidth, double fraction) { return std::max(trackWidth * fraction, kSliverWidth); }

// 42.4 gives "42%" and 4.23 gives "4.2%"; exactly 10 already drops the decimal.
QString UsageModel::share(double sharePct) { return Fmt::fixed(sharePct, sharePct >= 10 ? 0 : 1) + QLatin1Char('%'); }

QString UsageModel::topListTitle(UsageMode mode)
{
    return mode == UsageMode::project ? QStringLiteral("Top projects") : QStringLiteral("Top models");
}

QString UsageModel::columnTitle(UsageMode mode)
{
    return mode == UsageMode::project ? QStringLiteral("Project") : QStringLiteral("Model");
}

QString UsageModel::chartTitle(UsageMetric metric)
{
    return metric == UsageMetric::tokens ? QStringLiteral("Daily tokens") : QStringLiteral("Daily cost");
}

std::vector<UsageTile> UsageModel::tiles(const tovi::UsageStats& stats)
{
    // Five tiles in fixed order; only the cache savings tile marks its delta positive.
    return {
        {QStringLiteral("Processed tokens"), Fmt::shortTokens(stats.totalTokens),
         QStringLiteral("across %1 runs").arg(stats.totalRuns), false},
        {QStringLiteral("Cached input"), Fmt::shortTokens(stats.cacheReadTokens), QStringLiteral("read from cache"), false},
        {QStringLiteral("Uncached input"), Fmt::shortTokens(stats.inputTokens), QStringLiteral("billed input"), false},
        {QStringLiteral("Output"), Fmt::shortTokens(stats.outputTokens), QStringLiteral("generated"), false},
        {QStringLiteral("Cache savings"), Fmt::shortCost(stats.cacheSavingsUsd), QStringLiteral("estimated, Sonnet rates"),
         true},
    };
}

std::vector<UsageBreakdownLine> UsageModel::breakdownLines(const tovi::UsageStats& stats, UsageMode mode)
{
    const auto& list = breakdown(stats, mode);
    const QString icon = mode == UsageMode::project ? QStringLiteral("folder") : QStringLiteral("cpu");
    std::vector<UsageBreakdownLine> lines;
    lines.reserve(list.size());
    // list.back() is read only inside the loop, so an empty grouping yields no lines.
    for (const auto& entry : list) {
        // Rows are identified by name: one named like the last row is drawn as the last.
        lines.push_back({icon, fromCore(entry.name), Fmt::dollars(entry.cost), share(entry.sharePct),
                         Fmt::tokens(entry.tokens), entry.name != list.back().name});
    }
    return lines;
}

std::vector<UsageSummaryLine> UsageModel::summary(const tovi::UsageStats& stats)
{
    return {
        {QStringLiteral("Total runs"), QString::number(stats.totalRuns)},
        {QStringLiteral("Avg cost / run"), Fmt::dollars(stats.avgCostPerRun)},
        {QStringLiteral("Cache savings"), Fmt::shortCost(stats.cacheSavingsUsd)},
        {QStringLiteral("Active days"),
         QStringLiteral("%1 of %2").arg(stats.activeDays).arg(tovi::UsageStats::days(stats.window))},
    };
}

std::vector<UsageChartPoint> UsageModel::chartPoints(const tovi::UsageStats& stats, UsageMetric metric)
{
    std::vector<UsageChartPoint> points;
    points.reserve(stats.daily.size());
    for (const auto& day : stats.daily)
        points.push_back({fromCore(day.date).toLocalTime(), metric == UsageMetric::tokens ? double(day.tokens) : day.cost});
    return points;
}

std::vector<UsageAxisLabel> UsageModel::yAxisLabels(double maxValue, UsageMetric metric)
{
    const bool tokens = metric == UsageMetric::tokens;
    std::vector<UsageAxisLabel> labels;
    // Tokens step by at least 1, cost by at least 0.01: a maximum of 7 tokens rejects step 1 (7
    // intervals) and takes step 2, giving 0, 2, 4, 6, 8.
    for (double value : niceTicks(maxValue, tokens ? 1.0 : 0.01)) {
        if (!std::isfinite(value))
            continue;
        labels.push_back({value,
                          tokens ? Fmt::shortTokens(static_cast<std::int64_t>(std::trunc(value))) : Fmt::shortCost(value)});
    }
    return labels;
}

} // namespace tovi::app
