#pragma once
// The Usage section's state and every rule of what it shows. The state (window, statistics,
// loading, metric, grouping) lives on the GUI thread; a load computes the statistics of the
// chosen window on the user-initiated pool and hands them back through a guarded continuation.
// Loads are numbered: only the newest started one publishes, `loading` stays true until it ends,
// and a result that arrives after the model is gone is dropped. A load starts on load() (first
// showing, "Refresh"), and after the first one on a window change and when the library publishes
// different recent runs: before the section is first shown nobody looks at the figures, and the
// first showing loads the window then chosen over the archive as it then stands.
// The static functions are the section's text and number rules, pure and table-tested.
#include "core/base/ChangeFilter.hpp"
#include "store/NoteStore.hpp"
#include "store/UsageStats.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

namespace tovi::app {

class Clock;
class NotesLibrary;

enum class UsageMetric { cost, tokens };
enum class UsageMode { model, project };

// Which of its three states the content area shows.
enum class UsageContent { figures, blank, empty };

// One bar of the cost card's top list.
struct UsageBar {
    QString name;
    QString cost;    // "$12.34"
    double fraction; // of the largest cost in the list, 0 to 1
    bool isTop;
    QString caption; // "42% of cost · 1.2k tok"
    bool operator==(const UsageBar&) const = default;
};

struct UsageTile {
    QString label;
    QString value;
    QString delta;
    bool deltaPositive;
    bool operator==(const UsageTile&) const = default;
};

// One line of the breakdown table.
struct UsageBreakdownLine {
    QString icon; // symbol name: "folder" or "cpu"
    QString name;
    QString cost;
    QString share;
    QString tokens;
    bool dividerBelow;
    bool operator==(const UsageBreakdownLine&) const = default;
};

struct UsageSummaryLine {
    QString label;
    QString value;
    bool operator==(const UsageSummaryLine&) const = default;
};

struct UsageChartPoint {
    QDateTime day; // local start of the day
    double value;
};

struct UsageAxisLabel {
    double value;
    QString text;
    bool operator==(const UsageAxisLabel&) const = default;
};

// Computes the statistics of a window at a time; may run on any thread, several at once.
using UsageCompute = std::function<tovi::UsageStats(tovi::UsageStats::Window, SystemTime now)>;

// Where the figures come from: the computation (the note store's in the application), the
// clock whose time a load takes and the user-initiated pool it runs on. All outlive the model.
struct UsageSource {
    UsageCompute compute;
    Clock& clock;
    QThreadPool& pool;
};

class UsageModel : public QObject {
    Q_OBJECT
public:
    using Window = tovi::UsageStats::Window;

    // Starts nothing; the view calls load() when first shown. `library` outlives the model.
    UsageModel(NotesLibrary& library, UsageSource source, QObject* parent = nullptr);
    ~UsageModel() override;

    Window window() const { return m_window; }
    const std::optional<tovi::UsageStats>& stats() const { return m_stats; }
    bool loading() const { return m_loading; }
    UsageMetric metric() const { return m_metric; }
    UsageMode mode() const { return m_mode; }

    // A different window starts a load once load() has been called.
    void setWindow(Window window);
    // Only redraw; no load.
    void setMetric(UsageMetric metric);
    void setMode(UsageMode mode);
    // Returns at once; the result arrives later on the GUI thread.
    void load();

    // Loads started so far (tests).
    std::uint64_t loadsStartedForTesting() const { return m_generation; }

    // --- The section's rules -------------------------------------------------------------
    static UsageContent content(const std::optional<tovi::UsageStats>& stats, bool loading);
    // Absent without statistics; else "Nov 12 to Dec 11" ("MMM d" in the current locale).
    static std::optional<QString> subtitle(const std::optional<tovi::UsageStats>& stats);
    static const std::vector<tovi::UsageStats::Breakdown>& breakdown(const tovi::UsageStats& stats, UsageMode mode);
    // The cost card's bars: the first three entries of the grouping's list.
    static std::vector<UsageBar> topList(const tovi::UsageStats& stats, UsageMode mode);
    // A bar's filled width on a track: never narrower than a 3-px sliver.
    static double barWidth(double trackWidth, double fraction);
    // "42%" from 10 up, else "4.2%".
    static QString share(double sharePct);
    static QString topListTitle(UsageMode mode);   // "Top models" / "Top projects"
    static QString columnTitle(UsageMode mode);    // "Model" / "Project"
    static QString chartTitle(UsageMetric metric); // "Daily cost" / "Daily tokens"
    static std::vector<UsageTile> tiles(const tovi::UsageStats& stats);
    static std::vector<UsageBreakdownLine> breakdownLines(const tovi::UsageStats& stats, UsageMode mode);
    static std::vector<UsageSummaryLine> summary(const tovi::UsageStats& stats);
    static std::vector<UsageChartPoint> chartPoints(const tovi::UsageStats& stats, UsageMetric metric);
    // The y axis: niceTicks over the largest plotted value, each written by shortCost or by
    // shortTokens of the value truncated to a whole number; a value that is not a number is left out.
    static std::vector<UsageAxisLabel> yAxisLabels(double maxValue, UsageMetric metric);

Q_SIGNALS:
    void windowChanged();
    void statsChanged();
    void loadingChanged();
    void metricChanged();
    void modeChanged();

private:
    void setLoading(bool loading);
    void onRecentRunsChanged();

    NotesLibrary& m_library;
    UsageSource m_source;
    Window m_window = Window::month;
    std::optional<tovi::UsageStats> m_stats;
    bool m_loading = false;
    UsageMetric m_metric = UsageMetric::cost;
    UsageMode m_mode = UsageMode::model;
    ChangeFilter<std::vector<NoteRunPair>> m_seenRuns;
    bool m_started = false; // load() has been called
    std::uint64_t m_generation = 0;
};

} // namespace tovi::app
