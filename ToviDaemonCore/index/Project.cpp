/*
 * Converts a Project to and from its JSON form. Encoding writes name, path and mtime every time
 * and adds an optional key only when it has a value. Decoding rejects the whole record when any
 * key has the wrong type.
 */
#include "index/Project.hpp"

namespace tovi {

nlohmann::json Project::jsonObject() const
{
    nlohmann::json json = {{"name", name}, {"path", path}, {"mtime", mtime}};
    if (pkgName)
        json["pkgName"] = *pkgName;
    if (readmeLine)
        json["readmeLine"] = *readmeLine;
    return json;
}

std::optional<Project> Project::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto name = json.find("name");
    auto path = json.find("path");
    auto mtime = json.find("mtime");
    if (name == json.end() || !name->is_string() || path == json.end() || !path->is_string() || mtime == json.end()
        || !mtime->is_number())
        return std::nullopt;
    Project project;
    project.name = name->get<std::string>();
    project.path = path->get<std::string>();
    project.mtime = mtime->get<double>();
    // The two optional keys share one loop through member pointers. A missing or null key leaves
    // the member empty; any other non-string value fails the decode.
    for (auto [key, field] : {std::pair{"pkgName", &project.pkgName}, std::pair{"readmeLine", &project.readmeLine}}) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::nullopt;
        *field = it->get<std::string>();
    }
    return project;
}

} // namespace tovi
