/*
 * Runs the periodic health check of the local daemon and the tunnel, and turns each reading into
 * one overall status. start and serverChanged each bump a loop counter and schedule an immediate
 * probe. Every timer and HTTP callback carries its loop number and does nothing once a newer loop
 * exists, so only one probe chain is live. A probe snapshots the supervisor and asks the local
 * /health endpoint when the server runs. finishProbe then picks the verdict, drives tunnel
 * recovery, logs, tracks red streaks for a delayed notification and schedules the next timed
 * probe.
 */
#include "core/reachability/HealthMonitor.hpp"

#include "core/config/AppConfig.hpp"
#include "core/ports/DesktopNotifier.hpp"
#include "core/ports/StatusProbe.hpp"
#include "core/server/DaemonPort.hpp"
#include "core/server/ServerStatusReader.hpp"

#include <QUrl>

namespace tovi::app {
namespace {

const QString kCategory = QStringLiteral("tovi.health");

} // namespace

QString HealthMonitor::OverallStatus::describe() const
{
    // Amber and red always show their reason. Green shows one only when it has one, e.g.
    // "GREEN(tunnel not installed (LAN only))".
    switch (m_kind) {
    case Kind::amber:
        return QStringLiteral("AMBER(") + m_reason + QLatin1Char(')');
    case Kind::red:
        return QStringLiteral("RED(") + m_reason + QLatin1Char(')');
    case Kind::starting:
        return QStringLiteral("STARTING");
    case Kind::green:
        return m_reason.isEmpty() ? QStringLiteral("GREEN") : QStringLiteral("GREEN(") + m_reason + QLatin1Char(')');
    }
    // Reached only with a value outside the enum.
    return {};
}

HealthMonitor::HealthMonitor(Clock& clock, StatusProbe& probe, DesktopNotifier& notifier,
                             const ServerStatusReader& supervisor, RecoverableTunnel& tunnel, const AppConfig& config,
                             LogSink log, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_probe(probe)
    , m_notifier(notifier)
    , m_supervisor(supervisor)
    , m_tunnel(tunnel)
    , m_config(config)
    , m_log(std::move(log))
{
}

QString HealthMonitor::tunnelText(const TunnelState& state)
{
    switch (state.kind()) {
    case TunnelState::Kind::running:
        return QStringLiteral("running");
    case TunnelState::Kind::starting:
        return QStringLiteral("starting");
    case TunnelState::Kind::stopped:
        return QStringLiteral("stopped");
    case TunnelState::Kind::notInstalled:
        return QStringLiteral("not installed");
    case TunnelState::Kind::failed:
        // Only the failed state carries its text into the description.
        return QStringLiteral("failed(") + state.text() + QLatin1Char(')');
    }
    return {};
}

QString HealthMonitor::notificationBody(const QString& reason)
{
    QString escaped;
    escaped.reserve(reason.size());
    // Only &, < and > are replaced by entities, so "a<b" becomes "a&lt;b"; quotes pass unchanged.
    for (QChar c : reason) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return QStringLiteral("Tovi can't reach the daemon: ") + escaped + QStringLiteral(". View logs for details.");
}

void HealthMonitor::start()
{
    // Cancelling the pending timer and bumping the loop retires any earlier chain, including a
    // probe whose HTTP answer is still outstanding.
    m_clock.cancelTimer(m_nextProbe);
    const std::uint64_t loop = ++m_loop;
    m_nextProbe = m_clock.startTimer(std::chrono::milliseconds(0), this,
                                     [this, loop] { probeOnce(loop, ProbeKind::timed); });
}

void HealthMonitor::serverChanged()
{
    // Before the first start there is no loop to restart.
    if (m_loop == 0)
        return;
    // A running server whose port is not yet known does not trigger a probe.
    if (m_supervisor.serverStatus().state == ServerState::running && m_supervisor.runningPort() <= 0)
        return;
    m_clock.cancelTimer(m_nextProbe);
    const std::uint64_t loop = ++m_loop;
    // The extra probe replaces the timed chain. Its finish schedules the next timed probe, so the
    // interval restarts from here.
    m_nextProbe = m_clock.startTimer(std::chrono::milliseconds(0), this,
                                     [this, loop] { probeOnce(loop, ProbeKind::extra); });
}

void HealthMonitor::scheduleNextProbe(std::uint64_t loop)
{
    // A stale loop schedules nothing, which ends its chain.
    if (loop != m_loop)
        return;
    m_nextProbe = m_clock.startTimer(kProbeInterval, this, [this, loop] { probeOnce(loop, ProbeKind::timed); });
}

void HealthMonitor::probeOnce(std::uint64_t loop, ProbeKind kind)
{
    if (loop != m_loop)
        return;
    // The timer that ran this probe has fired and needs no cancelling.
    m_nextProbe = 0;
    ++m_probeCount;
    const ServerStatus server = m_supervisor.serverStatus();
    // A server that has not been asked to start yet is starting, not down: the start-up task may
    // still be waiting for the rendezvous registration.
    const bool starting = server.state == ServerState::starting
                          || (server.state == ServerState::stopped && m_supervisor.bootPending());
    // The server keeps the port it bound until it is restarted, whatever the settings say now.
    const int port = daemonPort(m_supervisor, m_config);
    // The server runs the tool it started with; before a start, the configured one is what it will run.
    const QString claudeBin = m_supervisor.runningClaudeBin().isEmpty() ? m_config.claudeBin()
                                                                        : m_supervisor.runningClaudeBin();
    // The start time is kept so finishProbe can log how long the probe took.
    const Reading reading{server.state == ServerState::running, starting, port, claudeBin, m_clock.monotonic()};
    // When the server isn't running, no request is made and the probe finishes at once as
    // unanswered.
    if (!reading.serverRunning) {
        finishProbe(loop, kind, reading, false);
        return;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/health").arg(port));
    // Answers arriving after a restart are dropped by the loop check. The verdict uses this
    // reading's snapshot, not fresh supervisor state.
    m_probe.get(url, kLocalProbeTimeout, this, [this, loop, kind, reading](int status) {
        if (loop == m_loop)
            finishProbe(loop, kind, reading, isHealthyStatus(status));
    });
}

void HealthMonitor::finishProbe(std::uint64_t loop, ProbeKind kind, const Reading& reading, bool localAnswered)
{
    const TunnelState tunnelState = m_tunnel.tunnelState();
    const QString tunnelDescription = tunnelText(tunnelState);

    // A timed probe adds to the counter only while the server runs, answered locally and the
    // tunnel is down without a deliberate stop; any other timed reading resets it. Every second
    // count drives recovery and restarts the count: down, down, recover, down, down, recover
    // again.
    if (kind == ProbeKind::extra) {
        // The tunnel's recovery counts the timed probes only.
    } else if (reading.serverRunning && tunnelState.isDown() && localAnswered && !m_tunnel.deliberatelyStopped()) {
        if (++m_tunnelDownProbes >= 2) {
            m_tunnelDownProbes = 0;
            m_log(LogLevel::warn, kCategory,
                  QStringLiteral("tunnel down ") + tunnelDescription + QStringLiteral(" — driving recovery"));
            m_tunnel.recover();
        }
    } else {
        m_tunnelDownProbes = 0;
    }

    // The tool is checked when the probe finishes, not when the reading was taken.
    const bool toolUsable = isExecutableFile(reading.claudeBin);
    const qint64 elapsedMs = (m_clock.monotonic() - reading.startedAt).count();

    OverallStatus verdict = OverallStatus::green();
    // Order decides: starting beats everything, then an unreachable server, then an unusable tool,
    // then the tunnel. Stopped and failed tunnels both reach the final amber case.
    if (reading.serverStarting) {
        verdict = OverallStatus::starting();
    } else if (!reading.serverRunning || !localAnswered) {
        verdict = OverallStatus::red(toolUsable
                                         ? QStringLiteral("local server unreachable on 127.0.0.1:%1").arg(reading.port)
                                         : QStringLiteral("local server unreachable; claude binary missing"));
    } else if (!toolUsable) {
        verdict = OverallStatus::red(QStringLiteral("claude binary not executable at ") + reading.claudeBin);
    } else if (tunnelState.kind() == TunnelState::Kind::running) {
        verdict = OverallStatus::green();
    } else if (tunnelState.kind() == TunnelState::Kind::notInstalled) {
        verdict = OverallStatus::green(QStringLiteral("tunnel not installed (LAN only)"));
    } else if (tunnelState.kind() == TunnelState::Kind::starting) {
        verdict = OverallStatus::amber(QStringLiteral("tunnel starting"));
    } else {
        verdict = OverallStatus::amber(QStringLiteral("tunnel degraded — auto-recovering"));
    }

    // Non-green verdicts are logged on every probe, green ones only on every fourth (probes 4, 8,
    // 12).
    if (verdict.kind() != OverallStatus::Kind::green || m_probeCount % 4 == 0) {
        m_log(LogLevel::info, kCategory,
              QStringLiteral("probe %1ms — local=%2 tunnel=%3 dispatcher=%4 → %5")
                  .arg(elapsedMs)
                  .arg(localAnswered ? QStringLiteral("ok") : QStringLiteral("FAIL"), tunnelDescription,
                       toolUsable ? QStringLiteral("ok") : QStringLiteral("FAIL"), verdict.describe()));
    }

    trackRedStreak(verdict);

    // statusChanged fires only on a real change, while published fires after every probe.
    if (verdict != m_status) {
        m_log(LogLevel::info, kCategory,
              QStringLiteral("status ") + m_status.describe() + QStringLiteral(" → ") + verdict.describe());
        m_status = verdict;
        Q_EMIT statusChanged();
    }
    // The next timed probe follows every finish, whether this probe was timed or extra.
    scheduleNextProbe(loop);
    Q_EMIT published();
}

void HealthMonitor::trackRedStreak(const OverallStatus& verdict)
{
    if (verdict.kind() == OverallStatus::Kind::red) {
        // The first red reading starts the streak and only logs. A notification needs a later red
        // reading at least kRedBeforeNotifying after the start, and at most one is posted per
        // streak.
        if (!m_redSince) {
            m_redSince = m_clock.monotonic();
            m_notifiedThisRedStreak = false;
            m_log(LogLevel::warn, kCategory, QStringLiteral("entered RED — ") + verdict.reason());
        } else if (!m_notifiedThisRedStreak && m_clock.monotonic() - *m_redSince >= kRedBeforeNotifying) {
            m_notifiedThisRedStreak = true;
            postRedNotification(verdict.reason());
        }
        return;
    }
    // Any non-red verdict ends the streak, so the next red reading starts a fresh timer.
    if (m_redSince)
        m_log(LogLevel::info, kCategory, QStringLiteral("left RED → ") + verdict.describe());
    m_redSince.reset();
    m_notifiedThisRedStreak = false;
}

void HealthMonitor::postRedNotification(const QString& reason)
{
    m_log(LogLevel::warn, kCategory, QStringLiteral("RED for >30s — surfacing notification: ") + reason);
    const QString body = notificationBody(reason);
    // Permission is requested only once per monitor. Every later notification goes straight to
    // delivery, whatever the first answer was.
    if (m_notificationAuthRequested) {
        deliverNotification(body);
        return;
    }
    m_notificationAuthRequested = true;
    // The body is captured so that the first notification is delivered once permission is granted.
    m_notifier.requestPermission(this, [this, body](bool granted) {
        if (!granted) {
            m_log(LogLevel::warn, kCategory, QStringLiteral("notification permission denied; falling back to silent log"));
            return;
        }
        deliverNotification(body);
    });
}

void HealthMonitor::deliverNotification(const QString& body)
{
    // The identifier is built from wall-clock seconds since the epoch and travels in the hints
    // with a fixed kind.
    const QString identifier = QStringLiteral("tovi.health.") + QString::number(m_clock.now().toSecsSinceEpoch());
    const QVariantMap hints{{QStringLiteral("x-tovi-kind"), QStringLiteral("tovi.health.red")},
                            {QStringLiteral("x-tovi-id"), identifier}};
    m_notifier.notify(QStringLiteral("Tovi daemon needs attention"), body, hints);
}

} // namespace tovi::app
