#pragma once
// One row of the archive's "index.json": a note as of its last recording (title, the project,
// folder and exit code of its latest run, its times and run count).
#include "platform/Iso8601.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi {

struct NoteRecord {
    std::string id;
    std::string title;
    std::string project;
    std::string cwd;
    SystemTime createdAt;
    SystemTime updatedAt;
    std::int64_t runCount = 0;
    std::int32_t lastExitCode = 0;

    nlohmann::json toJson() const;
    static std::optional<NoteRecord> fromJson(const nlohmann::json& json);
    // The whole index: one bad row fails the list.
    static std::optional<std::vector<NoteRecord>> listFromJson(const nlohmann::json& json);

    bool operator==(const NoteRecord&) const = default;
};

} // namespace tovi
