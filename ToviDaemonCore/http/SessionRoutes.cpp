/*
 * Serves the session list and single session transcripts as compact JSON. Input is checked on the
 * calling thread, and the catalog reads are posted through answerLater onto the context's pool.
 */
#include "http/SessionRoutes.hpp"

#include "http/RouteContext.hpp"
#include "platform/Files.hpp"
#include "platform/JsonText.hpp"
#include "sessions/SessionsCatalog.hpp"

#include <cstdint>
#include <optional>

namespace tovi {
namespace {

constexpr std::int64_t kDefaultSessionLimit = 50;

} // namespace

RouteAnswer handleSessions(const RouteContext& context, const Query& query)
{
    std::int64_t limit = kDefaultSessionLimit;
    // A limit that is missing or not a strict integer keeps the default of 50. Any parsed value,
    // zero or negative included, is passed on unchanged.
    if (auto found = query.find("limit"); found != query.end()) {
        if (auto parsed = parseStrictInteger(found->second))
            limit = *parsed;
    }
    // The work captures a pointer to the sessions cache and a projects root computed now, on the
    // calling thread.
    return answerLater(context.pool, [limit, cache = &context.stores.sessions,
                                      root = SessionsCatalog::projectsRoot(context.config.homeFolder)] {
        nlohmann::json sessions = nlohmann::json::array();
        for (const SessionSummary& summary : SessionsCatalog::enumerate(limit, *cache, root))
            sessions.push_back(summary.jsonObject());
        return HTTPResponse::jsonData(compactJSON({{"sessions", std::move(sessions)}}));
    });
}

RouteAnswer handleSession(const RouteContext& context, const std::string& rawId)
{
    std::string id = percentDecodedOrRaw(rawId);
    // The id names a log file inside each project folder: it must stay one plain file name.
    if (!files::isPlainPathComponent(id))
        return HTTPResponse::notFound();
    return answerLater(context.pool, [id = std::move(id), root = SessionsCatalog::projectsRoot(context.config.homeFolder)] {
        auto transcript = SessionsCatalog::transcript(id, root);
        // An id with no transcript answers 404, the same as an id refused above.
        return transcript ? HTTPResponse::jsonData(compactJSON(transcript->jsonObject())) : HTTPResponse::notFound();
    });
}

} // namespace tovi
