#include "http/IndexRoutes.hpp"

#include "http/RouteContext.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/JsonText.hpp"

#include <cstdint>
#include <optional>

namespace tovi {
namespace {

nlohmann::json optionalText(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

RouteAnswer handleIndex(const RouteContext& context)
{
    // The snapshot is taken now; turning a large index into JSON happens off the loop.
    return answerLater(context.pool, [snapshot = context.index.snapshot()] {
        nlohmann::json projects = nlohmann::json::array();
        for (const Project& project : snapshot.list()) {
            projects.push_back({
                {"name", project.name},
                {"path", project.path},
                {"pkgName", optionalText(project.pkgName)},
                {"readmeLine", optionalText(project.readmeLine)},
                {"mtime", project.mtime},
            });
        }
        return HTTPResponse::jsonData(compactJSON({
            {"count", snapshot.count()},
            {"indexedAt", static_cast<std::int64_t>(snapshot.indexedAt)},
            {"projects", std::move(projects)},
        }));
    });
}

RouteAnswer handleReindex(const RouteContext& context)
{
    // The index belongs to the server's owner and outlives every connection's background work.
    // The phone waits for the count, so the rescan runs on the request pool at normal priority
    // (the background class could leave it waiting for minutes on a busy machine).
    return answerLater(context.pool, [index = &context.index] {
        return HTTPResponse::json(200, {{"count", index->rebuild()}});
    });
}

} // namespace tovi
