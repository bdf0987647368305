#pragma once
// One deliverable of a run as clients see it: id within the run, file name, kind ("file",
// "image", "html", "diff" or "answer"), media type and size in bytes. A plain value; its JSON
// object is the same in the archive files and in every answer the daemon sends.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tovi {

struct Artifact {
    std::string id;
    std::string name;
    std::string kind;
    std::string mime;
    std::int64_t size = 0;

    // Exactly "id", "name", "kind", "mime" (strings) and "size" (integer).
    nlohmann::json jsonObject() const;
    // All five members required with the right types; anything else gives nullopt.
    static std::optional<Artifact> fromJson(const nlohmann::json& json);

    bool operator==(const Artifact&) const = default;
};

} // namespace tovi
