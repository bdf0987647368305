#include "http/SessionRoutes.hpp"

#include "http/RouteContext.hpp"
#include "platform/Files.hpp"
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

} // namespace

RouteAnswer handleSessions(const RouteContext& context, const Query& query)
{
    std::int64_t limit = kDefaultSessionLimit;
    if (auto found = query.find("limit"); found != query.end()) {
        if (auto parsed = parseStrictInteger(found->second))
            limit = *parsed;
    }
    return answerLater(context.pool, [limit, cache = &context.stores.sessions] {
        nlohmann::json sessions = nlohmann::json::array();
        for (const SessionSummary& summary : SessionsCatalog::enumerate(limit, *cache, SessionsCatalog::projectsRoot()))
            sessions.push_back(summary.jsonObject());
        return HTTPResponse::jsonData(compactJSON({{"sessions", std::move(sessions)}}).value_or(R"({"sessions":[]})"));
    });
}

RouteAnswer handleSession(const RouteContext& context, const std::string& rawId)
{
    std::string id = percentDecodedOrRaw(rawId);
    // The id names a log file inside each project folder: it must stay one plain file name.
    if (!files::isPlainPathComponent(id))
        return HTTPResponse::notFound();
    return answerLater(context.pool, [id = std::move(id)] {
        auto transcript = SessionsCatalog::transcript(id);
        std::optional<std::string> body = transcript ? compactJSON(transcript->jsonObject()) : std::nullopt;
        return body ? HTTPResponse::jsonData(std::move(*body)) : HTTPResponse::notFound();
    });
}

} // namespace tovi
