#pragma once
// What the usage figures take from one archived run: when it started, its cost, its token counts,
// its model and its project. A plain value, small enough to keep for every run of the archive.
#include "platform/Iso8601.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tovi {

struct NoteRun;

struct RunUsage {
    SystemTime startedAt;
    std::optional<double> costUsd;
    std::optional<std::int64_t> tokens;
    std::optional<std::string> model;
    std::string project;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;

    static RunUsage of(const NoteRun& run);

    bool operator==(const RunUsage&) const = default;
};

} // namespace tovi
