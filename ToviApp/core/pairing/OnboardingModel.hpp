#pragma once
// The decisions of the onboarding window: the step (welcome, starting, pair, done) and its
// moves, the readiness check lines, the done title and detail, the login-item checkbox and
// finishing. Inputs arrive through setters (the window binds them to the supervisor, the tunnel,
// the tray host and the settings) so a table can drive them; the Claude Code line tests its paths
// again whenever the health monitor publishes and when the window is activated. The advance to done runs 1 s after a pairing on the
// injected clock, also when the user went back meanwhile. GUI thread.
#include "core/reachability/TunnelState.hpp"
#include "core/server/ServerStatusReader.hpp"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tovi::app {

class AppConfig;
class Clock;
class HealthMonitor;
class LaunchAtLogin;
class WindowOpener;

enum class OnboardingStep { welcome = 0, starting = 1, pair = 2, done = 3 };
inline constexpr int kOnboardingStepCount = 4;

enum class CheckMark { spinner, done, failed };

struct CheckLine {
    CheckMark mark = CheckMark::spinner;
    QString label;
    friend bool operator==(const CheckLine&, const CheckLine&) = default;
};

struct ReadinessFacts {
    ServerStatus server;
    int indexedProjectCount = 0;
    TunnelState tunnel = TunnelState::stopped();
    bool claudeExecutable = false;
    // The path the running server started with is executable (it keeps that path until it
    // restarts); before a start, the configured path's answer: the server will take that path.
    bool runningClaudeExecutable = true;
};

// The four lines in order: daemon, projects, tunnel, Claude Code. The Claude Code line is done
// only while both the configured path and the running server's path are executable; a configured
// path that works while the server's does not says that a relaunch is needed.
std::vector<CheckLine> readinessLines(const ReadinessFacts& facts);
// The line under the starting step's title: the public tunnel's promise, unless there is no tunnel.
QString startingPromise(const TunnelState& tunnel);
// True when the Claude Code hint shows under the lines: whenever that line is not done.
bool showsClaudeHint(const ReadinessFacts& facts);
// The hint; it asks for a relaunch only while the running server's own path is not executable.
QString claudeHint(const ReadinessFacts& facts);
// The done step's text: its second line says where Tovi is found again, the tray or, without a
// tray host, by starting it again.
QString onboardingDoneDetail(bool trayHost);
// The rendezvous list's first name, else the approved LAN request's (see pairedName).
QString onboardingDoneTitle(const QList<std::optional<QString>>& phones,
                            const std::optional<QString>& lanPhoneName = std::nullopt);

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPairedDelay{1000};
    static constexpr const char* kClaudeHint =
        "Tovi runs Claude Code on this computer. Install it (or set its path in Settings), then relaunch — "
        "dispatches fail without it.";
    static constexpr const char* kClaudeHintNoRelaunch =
        "Tovi runs Claude Code on this computer. Install it (or set its path in Settings) — "
        "dispatches fail without it.";

    // `closeWindow` dismisses the onboarding window.
    OnboardingModel(AppConfig& config, LaunchAtLogin& launchAtLogin, WindowOpener& windows, Clock& clock,
                    std::function<void()> closeWindow, QObject* parent = nullptr);
    ~OnboardingModel() override;

    OnboardingStep step() const { return m_step; }
    // The window came on screen: back to welcome, login-item status read again.
    void windowShown();
    // The window became the active one: the Claude Code path is tested again.
    void windowActivated();
    // Every publication of `health` tests the Claude Code path again.
    void followHealth(HealthMonitor& health);

    // "Set up", "Continue", the back button, the pairing card's report, "Open Tovi".
    void setUp();
    void continueToPair();
    void back();
    void paired();
    void openTovi();

    void setServerStatus(const ServerStatus& status);
    void setIndexedProjectCount(int count);
    void setTunnelState(const TunnelState& state);
    // The paired phones' names in the service's order (StatusSource::pairedPhoneNames).
    void setPairedPhoneNames(QList<std::optional<QString>> phones);
    // The name of the LAN request the user approved in this run, if any.
    void setLanPhoneName(std::optional<QString> name);
    // The path the running server started with; empty before a start.
    void setRunningClaudeBin(const QString& path);
    // Whether the desktop has a tray host now.
    void setTrayHost(bool present);
    // Reads the Claude Code paths' executable tests again.
    void recheck();

    ReadinessFacts facts() const { return m_facts; }
    std::vector<CheckLine> lines() const { return readinessLines(m_facts); }
    bool showsClaudeHint() const { return app::showsClaudeHint(m_facts); }
    QString claudeHint() const { return app::claudeHint(m_facts); }
    QString doneDetail() const { return onboardingDoneDetail(m_trayHost); }
    QString startingPromise() const { return app::startingPromise(m_facts.tunnel); }
    QString doneTitle() const { return onboardingDoneTitle(m_phones, m_lanPhoneName); }

    bool launchAtLoginOn() const;
    void setLaunchAtLogin(bool on);

Q_SIGNALS:
    void stepChanged();
    void checksChanged();
    void doneTitleChanged();
    void doneDetailChanged();
    void launchAtLoginChanged();

private:
    void advance(OnboardingStep step);

    AppConfig& m_config;
    LaunchAtLogin& m_launchAtLogin;
    WindowOpener& m_windows;
    Clock& m_clock;
    const std::function<void()> m_closeWindow;

    OnboardingStep m_step = OnboardingStep::welcome;
    ReadinessFacts m_facts;
    QList<std::optional<QString>> m_phones;
    std::optional<QString> m_lanPhoneName;
    QString m_runningClaudeBin;
    bool m_trayHost = true;
    std::uint64_t m_pairedTimer = 0;
};

} // namespace tovi::app
