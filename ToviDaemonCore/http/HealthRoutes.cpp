// The routes HTTPHandler answers itself: GET "/health" and GET and POST "/keep-awake". The
// health and keep-awake reads take only short locks on the loop; storing the flag runs on the pool.
#include "http/HTTPHandler.hpp"

#include "index/KeepAwakeBridge.hpp"
#include "index/ProjectIndex.hpp"

namespace tovi {

void HTTPHandler::handleHealth()
{
    const ProjectIndexSnapshot snapshot = m_context.index.snapshot();
    writeJSON({{"ok", true},
               {"projects", snapshot.count()},
               {"indexedAt", std::int64_t(snapshot.indexedAt)},
               {"uptimeMs", std::int64_t(ServerContext::nowMilliseconds() - m_context.startedAt)},
               {"keepAwake", m_context.keepAwake.isEnabled()}});
}

void HTTPHandler::handleKeepAwakeGet() { writeJSON({{"enabled", m_context.keepAwake.isEnabled()}}); }

void HTTPHandler::handleKeepAwakeSet(const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return writeSimple(400, "missing enabled");
    }
    auto enabled = parsed.find("enabled");
    if (enabled == parsed.end() || !enabled->is_boolean())
        return writeSimple(400, "missing enabled");
    // The writer stores the flag (a file write with the default one): off the loop.
    KeepAwakeBridge* keepAwake = &m_context.keepAwake;
    runInBackground<bool>(
        WorkerPool::userInitiated(),
        [keepAwake, on = enabled->get<bool>()] {
            keepAwake->setEnabled(on);
            return keepAwake->isEnabled();
        },
        [](HTTPHandler& http, bool now) { http.writeJSON({{"enabled", now}}); });
}

} // namespace tovi
