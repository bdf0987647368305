#include "http/SessionRoutes.hpp"

#include "config/Config.hpp"
#include "http/HTTPHandler.hpp"
#include "http/ServerContext.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/Files.hpp"
#include "platform/WorkerPool.hpp"
#include "sessions/SessionsCatalog.hpp"

#include <cstdint>
#include <optional>

namespace tovi {
namespace {

constexpr std::int64_t kDefaultSessionLimit = 50;

std::optional<std::string> compactJSON(const nlohmann::json& value)
{
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

nlohmann::json optionalText(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

RouteAnswer handleSessions(HTTPHandler& http, const Query& query)
{
    std::int64_t limit = kDefaultSessionLimit;
    if (auto found = query.find("limit"); found != query.end()) {
        if (auto parsed = parseStrictInteger(found->second))
            limit = *parsed;
    }
    http.runInBackground<std::string>(
        WorkerPool::userInitiated(),
        [limit, cache = &http.context().stores.sessions] {
            nlohmann::json sessions = nlohmann::json::array();
            for (const SessionSummary& summary : SessionsCatalog::enumerate(limit, *cache, SessionsCatalog::projectsRoot()))
                sessions.push_back(summary.jsonObject());
            return compactJSON({{"sessions", std::move(sessions)}}).value_or(R"({"sessions":[]})");
        },
        [](HTTPHandler& http, std::string body) { http.writeJSONData(std::move(body)); });
    return kAnswersLater;
}

RouteAnswer handleSession(HTTPHandler& http, const std::string& rawId)
{
    std::string id = percentDecodedOrRaw(rawId);
    // The id names a log file inside each project folder: it must stay one plain file name.
    if (!files::isPlainPathComponent(id))
        return HTTPResponse::notFound();
    http.runInBackground<std::optional<std::string>>(
        WorkerPool::userInitiated(),
        [id = std::move(id)]() -> std::optional<std::string> {
            auto transcript = SessionsCatalog::transcript(id);
            if (!transcript)
                return std::nullopt;
            return compactJSON(transcript->jsonObject());
        },
        [](HTTPHandler& http, std::optional<std::string> body) {
            if (body)
                http.writeJSONData(std::move(*body));
            else
                http.write(HTTPResponse::notFound());
        });
    return kAnswersLater;
}

RouteAnswer handleIndex(HTTPHandler& http)
{
    // The snapshot is taken now; turning a large index into JSON happens off the loop.
    http.runInBackground<std::string>(
        WorkerPool::userInitiated(),
        [snapshot = http.context().index.snapshot()] {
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
            return serializeJSON({
                {"count", snapshot.count()},
                {"indexedAt", static_cast<std::int64_t>(snapshot.indexedAt)},
                {"projects", std::move(projects)},
            });
        },
        [](HTTPHandler& http, std::string body) { http.writeJSONData(std::move(body)); });
    return kAnswersLater;
}

RouteAnswer handleReindex(HTTPHandler& http)
{
    // The index belongs to the server's owner and outlives every connection's background work.
    // The phone waits for the count, so the rescan runs on the request pool at normal priority
    // (the background class could leave it waiting for minutes on a busy machine).
    ProjectIndex* index = &http.context().index;
    http.runInBackground<std::size_t>(
        WorkerPool::userInitiated(), [index] { return index->rebuild(); },
        [](HTTPHandler& http, std::size_t count) {
            http.writeJSON({{"count", count}});
        });
    return kAnswersLater;
}

} // namespace tovi
