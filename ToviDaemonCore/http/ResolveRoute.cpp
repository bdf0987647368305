#include "http/ResolveRoute.hpp"

#include <nlohmann/json.hpp>

#include "http/RouteContext.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/JsonText.hpp"
#include "run/Resolver.hpp"

namespace tovi {

RouteAnswer handleResolve(const RouteContext& context, const std::string& body)
{
    std::string prompt;
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_discarded() && json.is_object()) {
        auto member = json.find("prompt");
        if (member != json.end() && member->is_string())
            prompt = member->get<std::string>();
    }

    // The published list is read without waiting; scoring it takes about 6 us a folder (0.1 s for
    // 20,000), so it runs on the pool and the loop's other connections are not held up meanwhile.
    return answerLater(context.pool, [snapshot = context.index.snapshot(), prompt = std::move(prompt),
                                      home = std::filesystem::path(context.config.homeFolder)] {
        const std::optional<RouteHit> hit = Resolver::resolve(prompt, snapshot.list());
        nlohmann::json payload;
        if (hit) {
            payload = {{"cwd", hit->project.path},
                       {"name", hit->project.name},
                       {"confidence", hit->confidence},
                       {"source", "auto"}};
        } else {
            payload = {{"cwd", home.string()},
                       {"name", home.filename().string()},
                       {"confidence", 0},
                       {"source", "fallback"}};
        }
        return HTTPResponse::jsonData(compactJSON(payload));
    });
}

} // namespace tovi
