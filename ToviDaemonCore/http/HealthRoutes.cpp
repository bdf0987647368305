// The routes HTTPHandler answers itself: GET "/health" and GET and POST "/keep-awake".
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
    m_context.keepAwake.setEnabled(enabled->get<bool>());
    writeJSON({{"enabled", m_context.keepAwake.isEnabled()}});
}

} // namespace tovi
