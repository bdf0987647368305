#pragma once
// One archived run of the Claude Code tool, as the archiving sink builds it at the end of a run
// and as it stands in its note's file. A plain value; the run pipeline fills all nineteen fields.
#include "platform/Iso8601.hpp"
#include "store/Artifact.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi {

struct NoteRun {
    std::string id;
    std::string prompt;
    std::string response;
    std::optional<std::string> answer;
    std::string project;
    std::string cwd;
    std::int32_t exitCode = 0;
    SystemTime startedAt;
    std::int64_t durationMs = 0;
    std::optional<double> costUsd;
    std::optional<std::int64_t> tokens;
    std::optional<std::string> model;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::vector<std::string> tools;
    std::optional<std::string> sessionId;
    std::vector<Artifact> artifacts;

    // Absent optionals are left out; a cost that is not a finite number is left out too.
    nlohmann::json toJson() const;
    // Strict: a missing or mistyped required member, or a timestamp with a fraction, gives nullopt.
    // The four token counts default to 0 and "artifacts" to empty when missing or null.
    static std::optional<NoteRun> fromJson(const nlohmann::json& json);

    bool operator==(const NoteRun&) const = default;
};

} // namespace tovi
