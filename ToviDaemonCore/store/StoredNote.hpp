#pragma once
// One note with all its runs, oldest first: the content of one note file in the archive.
#include "platform/Iso8601.hpp"
#include "store/NoteRun.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi {

struct StoredNote {
    std::string id;
    std::string title;
    SystemTime createdAt;
    SystemTime updatedAt;
    std::vector<NoteRun> runs;

    nlohmann::json toJson() const;
    // One undecodable run fails the whole note.
    static std::optional<StoredNote> fromJson(const nlohmann::json& json);

    bool operator==(const StoredNote&) const = default;
};

} // namespace tovi
