#pragma once
// Totals over the runs the notes library read (at most its newest 5,000): count, duration, cost,
// runs of the last seven days (rolling) and the latest start. A plain value.
#include "store/NoteRun.hpp"
#include "store/NoteStore.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovi::app {

struct ArchiveStats {
    static constexpr std::chrono::seconds kWeek{604800};

    std::int64_t totalRuns = 0;
    std::int64_t totalDurationMs = 0;
    double totalCostUsd = 0;
    std::int64_t runsThisWeek = 0; // started strictly later than now - 604,800 s
    std::optional<SystemTime> lastActedAt;

    static ArchiveStats of(const std::vector<NoteRun>& runs, SystemTime now);
    static ArchiveStats of(const std::vector<NoteRunPair>& pairs, SystemTime now);

    bool operator==(const ArchiveStats&) const = default;

    void add(const NoteRun& run, SystemTime weekStart);
};

} // namespace tovi::app
