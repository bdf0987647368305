#pragma once
// Usage figures of the note archive over a window of 7, 30 or 90 calendar days ending today:
// totals, one point per local calendar day, and cost breakdowns by model and by project.
// A pure value: compute() reads the archive's usage once (waiting on the note store's queue) and
// then works on local copies only, so it may run on any thread, several at once. Days are the
// calendar days of the process's local time zone, re-read (tzset) on every computation.
#include "platform/Iso8601.hpp"
#include "store/RunUsage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

struct NoteRun;
class NoteStore;

class UsageStats {
public:
    enum class Window : int { week = 7, month = 30, quarter = 90 };
    static constexpr std::array<Window, 3> kAllWindows{Window::week, Window::month, Window::quarter};
    static int days(Window window) { return static_cast<int>(window); }
    static int id(Window window) { return static_cast<int>(window); }
    static std::string label(Window window); // "7d", "30d", "90d"
    static std::optional<Window> windowFromRawValue(int rawValue);

    struct DayPoint {
        SystemTime date; // first moment of the local calendar day
        double cost = 0;
        std::int64_t tokens = 0;
        bool operator==(const DayPoint&) const = default;
    };

    struct Breakdown {
        std::string name; // display model name or project name
        double cost = 0;
        double sharePct = 0; // of the window's total cost, 0 to 100
        std::int64_t tokens = 0;
        bool operator==(const Breakdown&) const = default;
    };

    Window window = Window::week;
    SystemTime rangeStart;
    SystemTime rangeEnd; // first moment of today (the window's last day)
    double totalCost = 0;
    std::int64_t totalTokens = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    double cacheSavingsUsd = 0;
    std::vector<DayPoint> daily;
    std::vector<Breakdown> byModel;
    std::vector<Breakdown> byProject;
    std::int64_t totalRuns = 0;
    std::int64_t activeDays = 0;
    double avgCostPerRun = 0;

    bool isEmpty() const { return totalRuns == 0; }
    std::int64_t uncachedInputTokens() const { return inputTokens; }
    bool operator==(const UsageStats&) const = default;

    // Every run of the archive (NoteStore::usageRuns()), then compute() over them.
    static UsageStats compute(Window window, const NoteStore& store, SystemTime now);
    static UsageStats compute(Window window, const std::vector<NoteRun>& runs, SystemTime now);
    // Sums in the order given; the same runs in the same order give the same figures.
    static UsageStats compute(Window window, const std::vector<RunUsage>& runs, SystemTime now);

    // "Opus 4.1", "Haiku 3.5", ...; "Unknown" for an absent or empty id; an id of no known family unchanged.
    static std::string displayModel(const std::optional<std::string>& model);
};

} // namespace tovi
