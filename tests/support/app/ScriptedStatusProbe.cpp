/*
 * Answers each get() before it returns, unless the script says kNever; then the callback waits in
 * m_held beside a guarded context.
 */
#include "support/app/ScriptedStatusProbe.hpp"

namespace tovi::app::testing {

void ScriptedStatusProbe::get(const QUrl& url, std::chrono::milliseconds timeout, QObject* context,
                              std::function<void(int status)> done)
{
    m_requests.push_back({url, timeout});
    int status = m_default;
    if (!m_script.empty()) {
        status = m_script.front();
        m_script.pop_front();
    }
    if (status == kNever) {
        m_held.emplace_back(context, std::move(done));
        return;
    }
    done(status);
}

void ScriptedStatusProbe::answerHeld(int status)
{
    // Moved out first so a callback that makes a new held request is kept for a later answerHeld;
    // a destroyed context is skipped.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [context, done] : held) {
        if (context)
            done(status);
    }
}

} // namespace tovi::app::testing
