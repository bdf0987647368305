#include "store/UsageStats.hpp"

#include "platform/Text.hpp"
#include "store/NoteRun.hpp"
#include "store/NoteStore.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

namespace tovi {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr double kCacheSavingsPerMillion = 2.7;

// The local calendar day that holds `seconds` (seconds since 1970).
year_month_day localDay(std::time_t seconds)
{
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return year_month_day{std::chrono::year{parts.tm_year + 1900},
                          std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                          std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

// The first second whose local date is `day`. Local midnight can be skipped by a clock change
// (the day then starts at 01:00) or fall inside a repeated hour, so the start is searched for
// rather than built from 00:00:00: the local date only moves forward with time, and the search
// spans every offset a zone can have around the day's midnight in UTC.
std::time_t startOfLocalDay(year_month_day day)
{
    const std::time_t utcMidnight = static_cast<std::time_t>(sys_days{day}.time_since_epoch().count()) * 86400;
    std::time_t low = utcMidnight - 30 * 3600;  // local date is still the day before here
    std::time_t high = utcMidnight + 30 * 3600; // and already `day` or later here
    while (low + 1 < high) {
        const std::time_t mid = low + (high - low) / 2;
        if (localDay(mid) < day)
            low = mid;
        else
            high = mid;
    }
    return high;
}

SystemTime timeFromSeconds(std::time_t seconds) { return SystemTime{std::chrono::seconds{seconds}}; }

std::time_t secondsFromTime(SystemTime time)
{
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

std::int64_t dayKey(year_month_day day) { return sys_days{day}.time_since_epoch().count(); }

struct Sums {
    double cost = 0;
    std::int64_t tokens = 0;
};

// One list per map, highest cost first; equal costs keep the map's (name) order.
std::vector<UsageStats::Breakdown> breakdown(const std::map<std::string, Sums>& sums, double total)
{
    std::vector<UsageStats::Breakdown> list;
    list.reserve(sums.size());
    for (const auto& [name, s] : sums)
        list.push_back({name, s.cost, total > 0 ? s.cost / total * 100 : 0, s.tokens});
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.cost > b.cost; });
    return list;
}

bool containsText(const std::string& haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string::npos;
}

} // namespace

std::string UsageStats::label(Window window) { return std::to_string(days(window)) + "d"; }

std::optional<UsageStats::Window> UsageStats::windowFromRawValue(int rawValue)
{
    for (Window window : kAllWindows) {
        if (days(window) == rawValue)
            return window;
    }
    return std::nullopt;
}

std::string UsageStats::displayModel(const std::optional<std::string>& model)
{
    if (!model || model->empty())
        return "Unknown";
    const std::string lower = text::toLower(*model);
    std::string family;
    if (containsText(lower, "opus"))
        family = "Opus";
    else if (containsText(lower, "sonnet"))
        family = "Sonnet";
    else if (containsText(lower, "haiku"))
        family = "Haiku";
    else
        return *model;

    std::string rest;
    constexpr std::string_view kPrefix = "claude-";
    for (std::size_t i = 0; i < lower.size();) {
        if (lower.compare(i, kPrefix.size(), kPrefix) == 0) {
            i += kPrefix.size();
        } else {
            rest.push_back(lower[i]);
            ++i;
        }
    }

    std::vector<std::string> digitRuns;
    std::string current;
    for (char c : rest) {
        if (c >= '0' && c <= '9') {
            current.push_back(c);
        } else if (!current.empty()) {
            digitRuns.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        digitRuns.push_back(std::move(current));

    if (digitRuns.empty())
        return family;
    std::string result = family + " " + digitRuns[0];
    if (digitRuns.size() > 1)
        result += "." + digitRuns[1];
    return result;
}

UsageStats UsageStats::compute(Window window, const NoteStore& store, SystemTime now)
{
    return compute(window, store.usageRuns(), now);
}

UsageStats UsageStats::compute(Window window, const std::vector<NoteRun>& runs, SystemTime now)
{
    std::vector<RunUsage> usage;
    usage.reserve(runs.size());
    for (const NoteRun& run : runs)
        usage.push_back(RunUsage::of(run));
    return compute(window, usage, now);
}

UsageStats UsageStats::compute(Window window, const std::vector<RunUsage>& runs, SystemTime now)
{
    // The user may have changed time zones since the last computation.
    ::tzset();

    const year_month_day today = localDay(secondsFromTime(now));
    const year_month_day firstDay{sys_days{today} - std::chrono::days{days(window) - 1}};
    const year_month_day dayAfterToday{sys_days{today} + std::chrono::days{1}};
    const SystemTime start = timeFromSeconds(startOfLocalDay(firstDay));
    const SystemTime todayStart = timeFromSeconds(startOfLocalDay(today));
    const SystemTime end = timeFromSeconds(startOfLocalDay(dayAfterToday));

    UsageStats stats;
    stats.window = window;
    stats.rangeStart = start;
    stats.rangeEnd = todayStart;

    std::unordered_map<std::int64_t, Sums> byDay;
    std::set<std::int64_t> activeDays;
    std::map<std::string, Sums> byModel;
    std::map<std::string, Sums> byProject;
    // An archive holds few distinct model ids; each is named once.
    std::unordered_map<std::string, std::string> modelNames;
    const std::string noModel;

    for (const RunUsage& run : runs) {
        if (run.startedAt < start || run.startedAt >= end)
            continue;
        const double cost = run.costUsd.value_or(0);
        const std::int64_t tokens = run.tokens ? *run.tokens
                                               : run.inputTokens + run.outputTokens + run.cacheReadTokens
                                                     + run.cacheCreationTokens;
        ++stats.totalRuns;
        stats.totalCost += cost;
        stats.totalTokens += tokens;
        stats.inputTokens += run.inputTokens;
        stats.outputTokens += run.outputTokens;
        stats.cacheReadTokens += run.cacheReadTokens;
        stats.cacheCreationTokens += run.cacheCreationTokens;

        const std::int64_t day = dayKey(localDay(secondsFromTime(run.startedAt)));
        Sums& daySums = byDay[day];
        daySums.cost += cost;
        daySums.tokens += tokens;
        activeDays.insert(day);

        const std::string& modelId = run.model ? *run.model : noModel;
        auto named = modelNames.find(modelId);
        if (named == modelNames.end())
            named = modelNames.emplace(modelId, displayModel(modelId)).first;
        Sums& modelSums = byModel[named->second];
        modelSums.cost += cost;
        modelSums.tokens += tokens;

        Sums& projectSums = byProject[run.project.empty() ? std::string("No project") : run.project];
        projectSums.cost += cost;
        projectSums.tokens += tokens;
    }

    // One point per calendar day, each at that day's own first moment (not 24-hour steps, which
    // drift off the day's start across a clock change).
    for (sys_days d = sys_days{firstDay}; d <= sys_days{today}; d += std::chrono::days{1}) {
        const year_month_day day{d};
        const auto found = byDay.find(dayKey(day));
        const Sums sums = found == byDay.end() ? Sums{} : found->second;
        stats.daily.push_back({timeFromSeconds(startOfLocalDay(day)), sums.cost, sums.tokens});
    }

    stats.byModel = breakdown(byModel, stats.totalCost);
    stats.byProject = breakdown(byProject, stats.totalCost);
    stats.activeDays = static_cast<std::int64_t>(activeDays.size());
    stats.avgCostPerRun = stats.totalRuns > 0 ? stats.totalCost / static_cast<double>(stats.totalRuns) : 0;
    stats.cacheSavingsUsd = static_cast<double>(stats.cacheReadTokens) * kCacheSavingsPerMillion / 1'000'000;
    return stats;
}

} // namespace tovi
