/*
 * Turns the onboarding window's inputs into its current step, its check lines and its texts. The
 * free functions build the readiness lines, the starting promise, the Claude Code hint and the
 * done texts from plain values. OnboardingModel keeps those values in m_facts and the other
 * fields, and hands them to the functions on each read. Its setters emit a signal only when a
 * value really changes. The step moves from welcome to starting or pair, and then to done, through
 * setUp, continueToPair, back and the delayed timer that paired() starts; windowShown goes back to
 * welcome. recheck tests the configured and running Claude Code paths again; it runs from the fact
 * setters, on config changes, on health publications and when the window is activated.
 */
#include "core/pairing/OnboardingModel.hpp"

#include "core/base/Clock.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/pairing/PairingModel.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/reachability/HealthMonitor.hpp"

namespace tovi::app {

// Each of the four sections pushes one line. For example, a failed server, 3 projects, a
// notInstalled tunnel, and a configured path that works while the running one does not, give:
// failed "daemon isn't running", done "Projects indexed (3 found)", done "Local network only" and
// failed "relaunch Tovi".
std::vector<CheckLine> readinessLines(const ReadinessFacts& facts)
{
    std::vector<CheckLine> lines;
    switch (facts.server.state) {
    case ServerState::running:
        lines.push_back({CheckMark::done, QStringLiteral("Daemon running")});
        break;
    case ServerState::failed:
        lines.push_back({CheckMark::failed, QStringLiteral("Tovi’s daemon isn’t running.")});
        break;
    case ServerState::stopped:
    case ServerState::starting:
        lines.push_back({CheckMark::spinner, QStringLiteral("Daemon running")});
        break;
    }
    // A count of zero reads as still indexing, so the spinner stays until at least one project is
    // found.
    if (facts.indexedProjectCount > 0)
        lines.push_back({CheckMark::done, QStringLiteral("Projects indexed (%1 found)").arg(facts.indexedProjectCount)});
    else
        lines.push_back({CheckMark::spinner, QStringLiteral("Indexing your projects…")});
    // A notInstalled tunnel is marked done rather than failed: pairing over the local network is
    // still complete.
    switch (facts.tunnel.kind()) {
    case TunnelState::Kind::running:
        lines.push_back({CheckMark::done, QStringLiteral("Tunnel ready")});
        break;
    case TunnelState::Kind::failed:
        lines.push_back({CheckMark::failed, QStringLiteral("Tunnel unavailable — pairing still works on WiFi")});
        break;
    case TunnelState::Kind::notInstalled:
        lines.push_back({CheckMark::done, QStringLiteral("Local network only")});
        break;
    case TunnelState::Kind::stopped:
    case TunnelState::Kind::starting:
        lines.push_back({CheckMark::spinner, QStringLiteral("Bringing up the tunnel…")});
        break;
    }
    // Runs start only with the path the server started with: a path set since then waits for a relaunch.
    if (!facts.claudeExecutable)
        lines.push_back({CheckMark::failed, QStringLiteral("Claude Code not found")});
    else if (!facts.runningClaudeExecutable)
        lines.push_back({CheckMark::failed, QStringLiteral("Claude Code found — relaunch Tovi to use it")});
    else
        lines.push_back({CheckMark::done, QStringLiteral("Claude Code found")});
    return lines;
}

QString startingPromise(const TunnelState& tunnel)
{
    // Only notInstalled changes the promise; a failed or stopped tunnel still shows the tunnel
    // promise.
    if (tunnel.kind() == TunnelState::Kind::notInstalled)
        return QStringLiteral("Phones reach this computer on your network.");
    return QStringLiteral("A public tunnel comes up in a few seconds — no setup needed.");
}

// False only when both the configured and the running path are executable, which is exactly when
// the Claude Code line is done.
bool showsClaudeHint(const ReadinessFacts& facts) { return !facts.claudeExecutable || !facts.runningClaudeExecutable; }

QString claudeHint(const ReadinessFacts& facts)
{
    // The server keeps the path it started with: a tool installed there needs no relaunch.
    return QString::fromUtf8(facts.runningClaudeExecutable ? OnboardingModel::kClaudeHintNoRelaunch
                                                           : OnboardingModel::kClaudeHint);
}

QString onboardingDoneDetail(bool trayHost)
{
    return trayHost ? QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                                     "Tovi lives in your panel — look for the T in the tray.")
                    : QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                                     "Tovi keeps running in the background — start it again to bring its window back.");
}

QString onboardingDoneTitle(const QList<std::optional<QString>>& phones, const std::optional<QString>& lanPhoneName)
{
    return pairedName(phones, lanPhoneName);
}

OnboardingModel::OnboardingModel(AppConfig& config, LaunchAtLogin& launchAtLogin, WindowOpener& windows, Clock& clock,
                                 std::function<void()> closeWindow, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_launchAtLogin(launchAtLogin)
    , m_windows(windows)
    , m_clock(clock)
    , m_closeWindow(std::move(closeWindow))
{
    connect(&m_config, &AppConfig::claudeBinChanged, this, &OnboardingModel::recheck);
    connect(&m_launchAtLogin, &LaunchAtLogin::statusChanged, this, &OnboardingModel::launchAtLoginChanged);
    // No server path is known yet, so the running answer copies the configured one; this matches
    // recheck's rule for an empty running path.
    m_facts.claudeExecutable = isExecutableFile(m_config.claudeBin());
    m_facts.runningClaudeExecutable = m_facts.claudeExecutable;
}

OnboardingModel::~OnboardingModel() = default;

void OnboardingModel::windowShown()
{
    // Returns to welcome on every showing. stepChanged fires only if the step was elsewhere.
    advance(OnboardingStep::welcome);
    m_launchAtLogin.refresh();
    recheck();
}

void OnboardingModel::windowActivated() { recheck(); }

void OnboardingModel::followHealth(HealthMonitor& health)
{
    connect(&health, &HealthMonitor::published, this, &OnboardingModel::recheck);
}

void OnboardingModel::setRunningClaudeBin(const QString& path)
{
    m_runningClaudeBin = path;
    recheck();
}

void OnboardingModel::setTrayHost(bool present)
{
    if (m_trayHost == present)
        return;
    m_trayHost = present;
    Q_EMIT doneDetailChanged();
}

void OnboardingModel::advance(OnboardingStep step)
{
    // Every step change passes through here, so stepChanged fires only on a real move.
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void OnboardingModel::setUp()
{
    if (m_step != OnboardingStep::welcome)
        return;
    // Acts only from welcome. A tunnel that is already running skips the starting step and goes
    // straight to pair.
    advance(m_facts.tunnel.kind() == TunnelState::Kind::running ? OnboardingStep::pair : OnboardingStep::starting);
}

void OnboardingModel::continueToPair()
{
    if (m_step == OnboardingStep::starting)
        advance(OnboardingStep::pair);
}

void OnboardingModel::back()
{
    // Back leads only from pair to starting, never to welcome.
    if (m_step == OnboardingStep::pair)
        advance(OnboardingStep::starting);
}

// Each call starts its own timer. A second call is harmless: when it fires, advance finds the step
// already at done and does nothing.
void OnboardingModel::paired()
{
    // Runs even when the user went back within the second.
    m_clock.startTimer(kPairedDelay, this, [this] { advance(OnboardingStep::done); });
}

void OnboardingModel::openTovi()
{
    // The completion flag is stored before the main window opens and the onboarding window closes.
    m_config.setHasCompletedOnboarding(true);
    m_windows.open(QString::fromLatin1(WindowOpener::kMain));
    if (m_closeWindow)
        m_closeWindow();
}

void OnboardingModel::setServerStatus(const ServerStatus& status)
{
    if (m_facts.server == status)
        return;
    // recheck may already have emitted checksChanged, so a single change can emit it twice.
    m_facts.server = status;
    recheck();
    Q_EMIT checksChanged();
}

void OnboardingModel::setIndexedProjectCount(int count)
{
    if (m_facts.indexedProjectCount == count)
        return;
    m_facts.indexedProjectCount = count;
    recheck();
    Q_EMIT checksChanged();
}

void OnboardingModel::setTunnelState(const TunnelState& state)
{
    if (m_facts.tunnel == state)
        return;
    m_facts.tunnel = state;
    recheck();
    Q_EMIT checksChanged();
}

void OnboardingModel::setPairedPhoneNames(QList<std::optional<QString>> phones)
{
    if (m_phones == phones)
        return;
    m_phones = std::move(phones);
    Q_EMIT doneTitleChanged();
}

void OnboardingModel::setLanPhoneName(std::optional<QString> name)
{
    if (m_lanPhoneName == name)
        return;
    m_lanPhoneName = std::move(name);
    Q_EMIT doneTitleChanged();
}

void OnboardingModel::recheck()
{
    // Example: the configured path is executable and no server path is set yet, so both answers
    // are true. Once setRunningClaudeBin gives a path that is not executable, the running answer
    // turns false and the line asks for a relaunch.
    const bool executable = isExecutableFile(m_config.claudeBin());
    // Before its first start the server will take the configured path.
    const bool runningExecutable = m_runningClaudeBin.isEmpty() ? executable : isExecutableFile(m_runningClaudeBin);
    // Nothing is emitted when both answers are unchanged.
    if (executable == m_facts.claudeExecutable && runningExecutable == m_facts.runningClaudeExecutable)
        return;
    m_facts.claudeExecutable = executable;
    m_facts.runningClaudeExecutable = runningExecutable;
    Q_EMIT checksChanged();
}

// Only the enabled status counts as on; any other status shows the box unchecked.
bool OnboardingModel::launchAtLoginOn() const { return m_launchAtLogin.status() == LoginItemStatus::enabled; }

void OnboardingModel::setLaunchAtLogin(bool on)
{
    // Failures are not shown here; the box follows the status the call leaves.
    if (on)
        (void)m_launchAtLogin.enable();
    else
        (void)m_launchAtLogin.disable();
    // Emitted whatever the call returned, so a bound checkbox reads the status again and springs
    // back after a failure.
    Q_EMIT launchAtLoginChanged();
}

} // namespace tovi::app
