/*
 * Runs the quit steps once, filling in the log flush and the exit when the caller leaves them
 * empty.
 */
#include "core/shell/QuitSequence.hpp"

#include "core/base/ToviLog.hpp"
#include "core/reachability/AdvertiserService.hpp"
#include "core/reachability/TunnelService.hpp"
#include "core/server/ServerSupervisor.hpp"

#include <cstdio>
#include <cstdlib>

namespace tovi::app {

QuitSequence::QuitSequence(Steps steps)
    : m_steps(std::move(steps))
{
    if (!m_steps.flushLog)
        m_steps.flushLog = [] { ToviLog::flush(); };
    if (!m_steps.exit)
        m_steps.exit = [](int code) { std::quick_exit(code); };
}

void QuitSequence::quit()
{
    // Set before any step, so a second signal during the waits returns at once.
    if (m_quitting)
        return;
    m_quitting = true;
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("quitting"));
    m_steps.supervisor.endLiveRuns();
    m_steps.tunnel.stop();
    m_steps.advertiser.stop();
    // False means the bounded wait ran out; the sequence still flushes and exits.
    if (!m_steps.supervisor.shutdown(m_steps.serverBound))
        ToviLog::warn(QStringLiteral("tovi.boot"), QStringLiteral("the server thread did not end in time"));
    m_steps.flushLog();
    std::fflush(stdout);
    std::fflush(stderr);
    m_steps.exit(0);
}

} // namespace tovi::app
