/*
 * Answers GET "/health" with a 200 JSON object built on the caller's thread: the index count and
 * time, the uptime and the keep-awake flag.
 */
#include "http/HealthRoute.hpp"

#include "http/RouteContext.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"

namespace tovi {

RouteAnswer handleHealth(const RouteContext& context)
{
    const ProjectIndexSnapshot snapshot = context.index.snapshot();
    // uptimeMs is the current milliseconds minus startedAt; 12000 and 5000 give 7000.
    return HTTPResponse::json(200, {{"ok", true},
                                    {"projects", snapshot.count()},
                                    {"indexedAt", std::int64_t(snapshot.indexedAt)},
                                    {"uptimeMs", std::int64_t(RouteContext::nowMilliseconds() - context.startedAt)},
                                    {"keepAwake", context.keepAwake.isEnabled()}});
}

} // namespace tovi
