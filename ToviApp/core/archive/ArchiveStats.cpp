#include "core/archive/ArchiveStats.hpp"

namespace tovi::app {

void ArchiveStats::add(const NoteRun& run, SystemTime weekStart)
{
    ++totalRuns;
    totalDurationMs += run.durationMs;
    totalCostUsd += run.costUsd.value_or(0.0);
    if (run.startedAt > weekStart)
        ++runsThisWeek;
    if (!lastActedAt || run.startedAt > *lastActedAt)
        lastActedAt = run.startedAt;
}

ArchiveStats ArchiveStats::of(const std::vector<NoteRun>& runs, SystemTime now)
{
    ArchiveStats stats;
    for (const NoteRun& run : runs)
        stats.add(run, now - kWeek);
    return stats;
}

ArchiveStats ArchiveStats::of(const std::vector<NoteRunPair>& pairs, SystemTime now)
{
    ArchiveStats stats;
    for (const NoteRunPair& pair : pairs)
        stats.add(pair.run, now - kWeek);
    return stats;
}

} // namespace tovi::app
