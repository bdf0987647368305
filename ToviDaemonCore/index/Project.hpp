#pragma once
// One indexed project folder: a value fixed at creation. Its JSON form has the keys "name",
// "path", "pkgName", "readmeLine" and "mtime"; the two optional ones are left out when absent and
// may be missing or null when decoding.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovi {

struct Project {
    std::string name;                      // last path component of path
    std::string path;                      // scan root joined with entry names by "/"
    std::optional<std::string> pkgName;    // "name" of the folder's package.json
    std::optional<std::string> readmeLine; // first meaningful README line
    double mtime = 0;                      // folder modification time, ms since 1970; 0 when unreadable

    nlohmann::json jsonObject() const;
    // nullopt unless "name", "path" (strings) and "mtime" (number) are present and the optional
    // members are strings or null.
    static std::optional<Project> fromJson(const nlohmann::json& json);

    bool operator==(const Project&) const = default;
};

} // namespace tovi
