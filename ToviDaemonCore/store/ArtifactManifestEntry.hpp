#pragma once
// One row of the artifact store's "manifest.json": which run and note an artifact belongs to,
// its id, kind, name, media type, size, content digest and the time its run was ingested.
#include "platform/Iso8601.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi {

struct ArtifactManifestEntry {
    std::string id;
    std::string runId;
    std::string noteId;
    std::string kind;
    std::string name;
    std::string mime;
    std::int64_t size = 0;
    std::string sha256;
    SystemTime createdAt;

    nlohmann::json toJson() const;
    // All nine members required.
    static std::optional<ArtifactManifestEntry> fromJson(const nlohmann::json& json);
    // The whole manifest: one bad row fails the list.
    static std::optional<std::vector<ArtifactManifestEntry>> listFromJson(const nlohmann::json& json);

    bool operator==(const ArtifactManifestEntry&) const = default;
};

} // namespace tovi
