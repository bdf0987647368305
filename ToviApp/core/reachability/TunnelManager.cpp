/*
 * Runs cloudflared as a child process and moves it through the TunnelState kinds. start and
 * restart both lead to startWith, which finds the tool, resets the parsing state, arms the start
 * watchdog and launches it. The child's output and error pipes feed ingestBytes, which passes
 * whole, valid UTF-8 pieces to ingest. ingest looks for the URL; when it finds one, the tunnel
 * becomes running, the stored callback is called and the health loop begins. handleExit either
 * completes a pending restart, stays quiet after stop(), or marks the tunnel failed and schedules
 * a respawn. Timers carry a loop number or check the state again when they fire, so work that has
 * been cancelled or replaced does nothing.
 */
#include "core/reachability/TunnelManager.hpp"

#include "core/config/AppConfig.hpp"
#include "core/ports/ProcessLauncher.hpp"
#include "core/ports/StatusProbe.hpp"
#include "core/ports/WakeNotifier.hpp"
#include "platform/Text.hpp"
#include "tunnel/FindTunnelURL.hpp"

#include <QCoreApplication>
#include <QUrl>

namespace tovi::app {
namespace {

const QString kCategory = QStringLiteral("tovi.tunnel");
constexpr std::chrono::seconds kStartWatchdog{45};
constexpr std::chrono::seconds kFirstHealthProbe{15};
constexpr std::chrono::seconds kHealthProbeInterval{120};
constexpr std::chrono::seconds kHealthProbeTimeout{10};
constexpr double kFirstRespawnSeconds = 3;
constexpr double kMaxRespawnSeconds = 30;

bool isHostCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Only plain ASCII without CR counts one character per byte; anything else asks ICU.
bool isOneCharacterPerByte(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r')
            return false;
    }
    return true;
}

QString quotedLiteral(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

// The domain is also kept as a std::string because findTunnelURL is given it next to the
// std::string buffer.
TunnelManager::TunnelManager(Clock& clock, ProcessLauncher& launcher, StatusProbe& probe, WakeNotifier* wake, LogSink log,
                             Options options, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_launcher(launcher)
    , m_probe(probe)
    , m_wake(wake)
    , m_log(std::move(log))
    , m_options(std::move(options))
    , m_domain(m_options.quickTunnelDomain.toStdString())
{
}

// Both timers are cancelled first, so neither can fire into a manager that is being destroyed.
TunnelManager::~TunnelManager()
{
    m_clock.cancelTimer(m_startWatchdog);
    m_clock.cancelTimer(m_healthTimer);
    // The child's destructor ends a tool still running; its callbacks die with it.
    m_process.reset();
}

// The order here is the search order. The entry next to the executable is left out when the
// application directory is empty.
QStringList TunnelManager::defaultCloudflaredCandidates()
{
    QStringList candidates;
    const QString own = QCoreApplication::applicationDirPath();
    if (!own.isEmpty())
        candidates << own + QStringLiteral("/cloudflared");
    candidates << QStringLiteral("/usr/local/bin/cloudflared") << QStringLiteral("/usr/bin/cloudflared");
    return candidates;
}

// Any kind other than failed prints as "stopped". For example, failed with the text "cloudflared
// exited (status 1)" gives recover(): tunnel failed("cloudflared exited (status 1)") — restarting.
QString TunnelManager::recoverLine(const State& state)
{
    const QString text = state.kind() == State::Kind::failed
                             ? QStringLiteral("failed(") + quotedLiteral(state.text()) + QLatin1Char(')')
                             : QStringLiteral("stopped");
    return QStringLiteral("recover(): tunnel ") + text + QStringLiteral(" — restarting");
}

void TunnelManager::start(int daemonPort, URLCallback onURLAssigned)
{
    startWith(daemonPort, StoredCallback(std::move(onURLAssigned)));
}

void TunnelManager::restart(int daemonPort, URLCallback onURLAssigned)
{
    restartWith(daemonPort, StoredCallback(std::move(onURLAssigned)));
}

// Returns nullopt when no candidate is executable, and also when the list is empty.
std::optional<QString> TunnelManager::locateProgram() const
{
    for (const QString& candidate : m_options.candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// A live process makes this a no-op, so its callback and port stay as they were.
void TunnelManager::startWith(int daemonPort, StoredCallback onURLAssigned)
{
    if (m_process)
        return;
    const std::optional<QString> program = locateProgram();
    if (!program) {
        // Checked again at the next start or restart only: installing the tool is a deliberate act.
        if (m_state.kind() != State::Kind::notInstalled)
            m_log(LogLevel::info, kCategory,
                  QStringLiteral("cloudflared not installed (looked next to tovi, in /usr/local/bin and /usr/bin) "
                                 "— local network only"));
        // The callback and port are stored even without a tool, so a later restart or recover()
        // reuses them.
        m_onURLAssigned = std::move(onURLAssigned);
        m_lastDaemonPort = daemonPort;
        m_deliberatelyStopped = false;
        setState(State::notInstalled());
        return;
    }

    m_onURLAssigned = std::move(onURLAssigned);
    m_lastDaemonPort = daemonPort;
    m_deliberatelyStopped = false;
    // Parsing state left by a previous process is dropped, so a stale partial URL or a cut UTF-8
    // character cannot join the new output.
    m_ingestBuffer.clear();
    m_searchFrom = 0;
    m_outputCarry.clear();
    m_errorCarry.clear();
    // The state leaves running before launch, because ingest only searches for a URL while not
    // running.
    setState(State::starting());
    installWakeObserver();
    scheduleStartWatchdog(daemonPort);

    const QStringList arguments = {QStringLiteral("tunnel"),
                                   QStringLiteral("--url"),
                                   QStringLiteral("http://127.0.0.1:") + QString::number(daemonPort),
                                   QStringLiteral("--no-autoupdate"),
                                   QStringLiteral("--metrics"),
                                   QStringLiteral("127.0.0.1:0"),
                                   QStringLiteral("--loglevel"),
                                   QStringLiteral("info")};
    ChildCallbacks callbacks;
    // The child is ours: its callbacks stop when it is destroyed, and it dies before we do.
    callbacks.onOutput = [this](const QByteArray& bytes) { ingestBytes(Stream::output, bytes); };
    callbacks.onError = [this](const QByteArray& bytes) { ingestBytes(Stream::error, bytes); };
    callbacks.onExit = [this](int status) { handleExit(status); };
    auto launched = m_launcher.launch(*program, arguments, std::move(callbacks));
    if (!launched) {
        // No respawn: the watchdog later finds the state failed and leaves it.
        setState(State::failed(QStringLiteral("spawn failed: ") + launched.error()));
        return;
    }
    m_process = std::move(*launched);
}

// Both timers are cancelled first, so neither a health step nor the watchdog starts a second
// restart. With a process still alive, only the pending flag is set here, and handleExit launches
// the new process once the old one has exited.
void TunnelManager::restartWith(int daemonPort, StoredCallback onURLAssigned)
{
    cancelHealthCheckLoop();
    cancelStartWatchdog();
    m_onURLAssigned = std::move(onURLAssigned);
    m_lastDaemonPort = daemonPort;
    m_deliberatelyStopped = false;
    if (!m_process) {
        startWith(daemonPort, m_onURLAssigned);
        return;
    }
    m_pendingRestart = true;
    setState(State::stopped());
    m_process->terminate();
}

// deliberatelyStopped blocks recover(). Clearing the pending flag and setting stopped make the
// coming exit end quietly, with no relaunch and no respawn.
void TunnelManager::stop()
{
    m_deliberatelyStopped = true;
    m_pendingRestart = false;
    setState(State::stopped());
    if (m_process)
        m_process->terminate();
    cancelHealthCheckLoop();
    cancelStartWatchdog();
}

// Does nothing after stop(), while the tunnel is not down, or before any callback was ever stored.
void TunnelManager::recover()
{
    if (m_deliberatelyStopped || !m_state.isDown() || !m_onURLAssigned)
        return;
    m_log(LogLevel::warn, kCategory, recoverLine(m_state));
    restartWith(m_lastDaemonPort, m_onURLAssigned);
}

// Equal states emit nothing, so listeners only see real transitions.
void TunnelManager::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// Each stream has its own carry. If a read ends on the first byte of a two-byte character, that
// byte waits in the carry until the next read completes it. A zero-length complete prefix means
// nothing can be passed on yet.
void TunnelManager::ingestBytes(Stream stream, const QByteArray& bytes)
{
    std::string& carry = stream == Stream::output ? m_outputCarry : m_errorCarry;
    carry.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::size_t complete = text::completeUtf8Prefix(carry);
    if (complete == 0)
        return;
    const std::string piece = carry.substr(0, complete);
    carry.erase(0, complete);
    if (!text::isValidUtf8(piece))
        return; // a read that is not UTF-8 is dropped whole
    ingest(piece);
}

// The search starts at m_searchFrom, so bytes already known to hold no match are not scanned
// again. While running, nothing is searched, but the buffer is still trimmed.
void TunnelManager::ingest(std::string_view chunk)
{
    m_ingestBuffer.append(chunk);
    if (m_state.kind() != State::Kind::running) {
        const std::optional<std::string> found = findTunnelURL(std::string_view(m_ingestBuffer).substr(m_searchFrom),
                                                               m_domain);
        m_searchFrom = resumeSearchAt(m_ingestBuffer, m_searchFrom);
        if (found) {
            const QString url = QString::fromStdString(*found);
            setState(State::running(url));
            cancelStartWatchdog();
            // Resetting the back-off makes the next failure wait 3 s again.
            m_respawnBackoffSeconds = 0;
            // A stored but empty std::function is skipped.
            if (m_onURLAssigned && *m_onURLAssigned)
                (*m_onURLAssigned)(url);
            m_ingestBuffer.clear();
            m_searchFrom = 0;
            if (m_onURLAssigned)
                startHealthCheckLoop(m_lastDaemonPort, m_onURLAssigned);
        }
    }
    trimIngestBuffer();
}

// For example, 40,000 ASCII bytes keep only the last 8,000. An m_searchFrom of 35,000 then becomes
// 3,000, and one of 10,000 becomes 0. Non-ASCII text counts grapheme clusters instead, so a buffer
// over 32,000 bytes but within 32,000 clusters is kept whole.
void TunnelManager::trimIngestBuffer()
{
    // Bytes bound characters from above, so short buffers need no counting.
    if (m_ingestBuffer.size() <= kMaxIngestCharacters)
        return;
    const std::size_t before = m_ingestBuffer.size();
    if (isOneCharacterPerByte(m_ingestBuffer)) {
        m_ingestBuffer.erase(0, m_ingestBuffer.size() - kKeptIngestCharacters);
    } else {
        const std::vector<std::string> clusters = text::graphemeClusters(m_ingestBuffer);
        if (clusters.size() <= kMaxIngestCharacters)
            return;
        std::string kept;
        for (std::size_t i = clusters.size() - kKeptIngestCharacters; i < clusters.size(); ++i)
            kept += clusters[i];
        m_ingestBuffer = std::move(kept);
    }
    const std::size_t dropped = before - m_ingestBuffer.size();
    m_searchFrom = m_searchFrom > dropped ? m_searchFrom - dropped : 0;
}

std::size_t TunnelManager::resumeSearchAt(std::string_view searched, std::size_t from)
{
    // Everything before this offset has been searched and cannot start a match later: a match
    // still to come either begins in text not yet searched or is the last "https://" whose host
    // characters run up to the end (a URL cut by the read).
    constexpr std::string_view kScheme = "https://";
    const std::size_t found = searched.substr(from).rfind(kScheme);
    if (found != std::string_view::npos) {
        const std::size_t last = from + found;
        std::size_t end = last + kScheme.size();
        while (end < searched.size() && isHostCharacter(searched[end]))
            ++end;
        if (end == searched.size())
            return last;
    }
    return std::max(from, searched.size() >= kScheme.size() - 1 ? searched.size() - (kScheme.size() - 1) : 0);
}

void TunnelManager::handleExit(int status)
{
    // Destroyed later by the port: we may be inside one of its callbacks.
    m_process.reset();
    m_outputCarry.clear();
    m_errorCarry.clear();
    // The pending restart is checked before the stopped state because restartWith sets stopped;
    // the other order would swallow the restart.
    if (m_pendingRestart) {
        m_pendingRestart = false;
        startWith(m_lastDaemonPort, storedOrNoop());
        return;
    }
    if (m_state.kind() == State::Kind::stopped)
        return;
    // Any exit not asked for counts as a failure, with its status, followed by a respawn.
    setState(State::failed(QStringLiteral("cloudflared exited (status %1)").arg(status)));
    scheduleRespawn();
}

// The back-off holds the next delay. The delays run 3 (then stores 6), 6, 12, 24, then min(48, 30)
// = 30, and stay at 30. The timer's id is not kept, so stop() cannot cancel it. The check when it
// fires covers that: only a failed tunnel with no process is relaunched.
void TunnelManager::scheduleRespawn()
{
    const double delay = m_respawnBackoffSeconds > 0 ? m_respawnBackoffSeconds : kFirstRespawnSeconds;
    m_respawnBackoffSeconds = std::min(delay * 2, kMaxRespawnSeconds);
    const int port = m_lastDaemonPort;
    StoredCallback callback = storedOrNoop();
    m_clock.startTimer(std::chrono::milliseconds(static_cast<std::int64_t>(delay * 1000)), this,
                       [this, port, callback = std::move(callback)] {
                           if (!m_process && m_state.kind() == State::Kind::failed)
                               startWith(port, callback);
                       });
}

// Fires 45 s after launch. It acts only if the tunnel is still starting, and clears its id first
// because the timer has already fired.
void TunnelManager::scheduleStartWatchdog(int daemonPort)
{
    cancelStartWatchdog();
    StoredCallback callback = storedOrNoop();
    m_startWatchdog = m_clock.startTimer(kStartWatchdog, this, [this, daemonPort, callback = std::move(callback)] {
        m_startWatchdog = 0;
        if (m_state.kind() != State::Kind::starting)
            return;
        m_log(LogLevel::warn, kCategory,
              QStringLiteral("cloudflared stuck starting >%1s — restarting").arg(kStartWatchdog.count()));
        restartWith(daemonPort, callback);
    });
}

void TunnelManager::cancelStartWatchdog()
{
    m_clock.cancelTimer(m_startWatchdog);
    m_startWatchdog = 0;
}

// Each loop gets a fresh number, so timers and probe answers belonging to an earlier loop see a
// mismatch and stop.
void TunnelManager::startHealthCheckLoop(int daemonPort, StoredCallback onURLAssigned)
{
    cancelHealthCheckLoop();
    m_consecutiveFailures = 0;
    const std::uint64_t loop = ++m_healthLoopCounter;
    m_healthLoop = loop;
    m_healthTimer = m_clock.startTimer(kFirstHealthProbe, this,
                                       [this, loop, daemonPort, callback = std::move(onURLAssigned)] {
                                           healthCheckStep(loop, daemonPort, callback);
                                       });
}

// Zeroing the loop number makes the answer of a probe still in flight be dropped.
void TunnelManager::cancelHealthCheckLoop()
{
    m_clock.cancelTimer(m_healthTimer);
    m_healthTimer = 0;
    m_healthLoop = 0;
}

// Two unhealthy answers in a row restart the tunnel; a healthy answer resets the count, so fail,
// ok, fail never restarts. The next step is timed 120 s from this answer.
void TunnelManager::healthCheckStep(std::uint64_t loop, int daemonPort, StoredCallback onURLAssigned)
{
    if (loop != m_healthLoop)
        return;
    m_healthTimer = 0;
    probeTunnel([this, loop, daemonPort, callback = std::move(onURLAssigned)](bool healthy) {
        if (loop != m_healthLoop)
            return; // cancelled during the probe
        m_consecutiveFailures = healthy ? 0 : m_consecutiveFailures + 1;
        if (m_consecutiveFailures >= 2) {
            m_consecutiveFailures = 0;
            restartWith(daemonPort, callback);
            return;
        }
        m_healthTimer = m_clock.startTimer(kHealthProbeInterval, this, [this, loop, daemonPort, callback] {
            healthCheckStep(loop, daemonPort, callback);
        });
    });
}

// When the tunnel is not running, or the public URL plus "/health" is not valid in strict mode,
// the answer is unhealthy at once and synchronous.
void TunnelManager::probeTunnel(std::function<void(bool healthy)> done)
{
    if (m_state.kind() != State::Kind::running) {
        done(false);
        return;
    }
    const QUrl url(m_state.text() + QStringLiteral("/health"), QUrl::StrictMode);
    if (!url.isValid()) {
        done(false);
        return;
    }
    m_probe.get(url, kHealthProbeTimeout, this, [done = std::move(done)](int status) { done(isHealthyStatus(status)); });
}

// Connects only once, at the first launch that finds the tool. With a null notifier, wakes are not
// watched.
void TunnelManager::installWakeObserver()
{
    if (m_wakeObserverInstalled || !m_wake)
        return;
    m_wakeObserverInstalled = true;
    connect(m_wake, &WakeNotifier::woke, this, &TunnelManager::recoverAfterWake);
}

// After a wake, a running tunnel is probed and restarted only if unhealthy. A failed or starting
// tunnel restarts at once, without waiting for its respawn timer or watchdog.
void TunnelManager::recoverAfterWake()
{
    switch (m_state.kind()) {
    case State::Kind::running:
        probeTunnel([this](bool healthy) {
            if (!healthy)
                restartWith(m_lastDaemonPort, storedOrNoop());
        });
        break;
    case State::Kind::failed:
    case State::Kind::starting:
        restartWith(m_lastDaemonPort, storedOrNoop());
        break;
    case State::Kind::stopped:
    case State::Kind::notInstalled:
        break;
    }
}

// With no callback stored, the timer and wake paths pass a do-nothing callback. startWith stores
// it, so recover() treats a callback as present from then on.
TunnelManager::StoredCallback TunnelManager::storedOrNoop() const
{
    return m_onURLAssigned ? m_onURLAssigned : StoredCallback(URLCallback([](const QString&) {}));
}

} // namespace tovi::app
