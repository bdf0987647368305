#pragma once
// One listed Claude Code session: a value fixed at creation. Its JSON object is one element of the
// session list the phone reads; "gitBranch" is present only when known.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovi {

struct SessionSummary {
    std::string id;                       // the log's file name without ".jsonl"
    std::string cwd;                      // the session's working folder
    std::string project;                  // display name of the project
    std::string title;                    // display title
    std::int64_t lastModified = 0;        // log modification time, ms since 1970
    std::int64_t messageCount = 0;        // line feeds in the log
    std::optional<std::string> gitBranch; // absent when unknown or "HEAD"

    nlohmann::json jsonObject() const;
    bool operator==(const SessionSummary&) const = default;
};

} // namespace tovi
