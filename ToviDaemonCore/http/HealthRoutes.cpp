/*
 * Answers the health and keep-awake routes from an HTTPHandler's context. Reads answer at once,
 * while a set checks the body on the loop, stores the flag through runInBackground on the
 * user-initiated pool and writes the result from the completion.
 */
#include "http/HealthRoutes.hpp"

#include "http/HTTPHandler.hpp"
#include "index/KeepAwakeBridge.hpp"
#include "index/ProjectIndex.hpp"

namespace tovi {

RouteAnswer handleHealth(HTTPHandler& http)
{
    const ServerContext& context = http.context();
    // One snapshot feeds both count and indexedAt, so the two agree.
    const ProjectIndexSnapshot snapshot = context.index.snapshot();
    return HTTPResponse::json(200, {{"ok", true},
                                    {"projects", snapshot.count()},
                                    {"indexedAt", std::int64_t(snapshot.indexedAt)},
                                    {"uptimeMs", std::int64_t(ServerContext::nowMilliseconds() - context.startedAt)},
                                    {"keepAwake", context.keepAwake.isEnabled()}});
}

RouteAnswer handleKeepAwakeGet(HTTPHandler& http)
{
    return HTTPResponse::json(200, {{"enabled", http.context().keepAwake.isEnabled()}});
}

RouteAnswer handleKeepAwakeSet(HTTPHandler& http, const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    // Text that is not JSON, JSON that is not an object, and a missing or non-boolean "enabled"
    // all get the same 400.
    if (parsed.is_discarded() || !parsed.is_object())
        return HTTPResponse::text(400, "missing enabled");
    auto enabled = parsed.find("enabled");
    if (enabled == parsed.end() || !enabled->is_boolean())
        return HTTPResponse::text(400, "missing enabled");
    // The writer stores the flag (a file write with the default one): off the loop.
    KeepAwakeBridge* keepAwake = &http.context().keepAwake;
    http.runInBackground<bool>(
        WorkerPool::userInitiated(),
        [keepAwake, on = enabled->get<bool>()] {
            keepAwake->setEnabled(on);
            // Reads the flag back after storing it, so the answer reports what was stored rather
            // than what was asked for.
            return keepAwake->isEnabled();
        },
        [](HTTPHandler& http, bool now) {
            http.writeJSON({{"enabled", now}});
        });
    // The answer is written by writeJSON in the completion callback.
    return kAnswersLater;
}

} // namespace tovi
