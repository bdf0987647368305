/*
 * GET answers the flag directly. POST checks its body on the loop and answers a bad one with 400
 * before any work is queued, then stores the flag on the context's pool and answers with the value
 * read back.
 */
#include "http/KeepAwakeRoutes.hpp"

#include "http/RouteContext.hpp"
#include "power/KeepAwakeBridge.hpp"

namespace tovi {

RouteAnswer handleKeepAwakeGet(const RouteContext& context)
{
    return HTTPResponse::json(200, {{"enabled", context.keepAwake.isEnabled()}});
}

RouteAnswer handleKeepAwakeSet(const RouteContext& context, const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return HTTPResponse::text(400, "missing enabled");
    auto enabled = parsed.find("enabled");
    if (enabled == parsed.end() || !enabled->is_boolean())
        return HTTPResponse::text(400, "missing enabled");
    // The writer stores the flag (a file write with the default one): off the loop.
    return answerLater(context.pool, [keepAwake = &context.keepAwake, on = enabled->get<bool>()] {
        keepAwake->setEnabled(on);
        // Reads the flag back after storing it, so the reply shows the stored state.
        return HTTPResponse::json(200, {{"enabled", keepAwake->isEnabled()}});
    });
}

} // namespace tovi
