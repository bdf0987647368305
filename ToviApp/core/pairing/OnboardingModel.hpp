#pragma once
// The decisions of the onboarding window: the step (welcome, starting, pair, done) and its
// moves, the readiness check lines, the done title, the login-item checkbox and finishing.
// Inputs arrive through setters (the window binds them to the supervisor, the tunnel and the
// settings) so a table can drive them. The advance to done runs 1 s after a pairing on the
// injected clock, also when the user went back meanwhile. GUI thread.
#include "core/rendezvous/PairedPhone.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "core/reachability/TunnelState.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tovi::app {

class AppConfig;
class Clock;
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
};

// The four lines in order: daemon, projects, tunnel, Claude Code.
std::vector<CheckLine> readinessLines(const ReadinessFacts& facts);
// The line under the starting step's title: the public tunnel's promise, unless there is no tunnel.
QString startingPromise(const TunnelState& tunnel);
// True when the Claude Code hint shows under the lines.
bool showsClaudeHint(const ReadinessFacts& facts);
// The rendezvous list's first name, else the approved LAN request's (see pairedName).
QString onboardingDoneTitle(const std::vector<PairedPhone>& phones,
                            const std::optional<QString>& lanPhoneName = std::nullopt);

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPairedDelay{1000};
    static constexpr const char* kClaudeHint =
        "Tovi runs Claude Code on this computer. Install it (or set its path in Settings), then relaunch — "
        "dispatches fail without it.";

    // `closeWindow` dismisses the onboarding window.
    OnboardingModel(AppConfig& config, LaunchAtLogin& launchAtLogin, WindowOpener& windows, Clock& clock,
                    std::function<void()> closeWindow, QObject* parent = nullptr);
    ~OnboardingModel() override;

    OnboardingStep step() const { return m_step; }
    // The window came on screen: back to welcome, login-item status read again.
    void windowShown();

    // "Set up", "Continue", the back button, the pairing card's report, "Open Tovi".
    void setUp();
    void continueToPair();
    void back();
    void paired();
    void openTovi();

    void setServerStatus(const ServerStatus& status);
    void setIndexedProjectCount(int count);
    void setTunnelState(const TunnelState& state);
    void setPairedPhones(std::vector<PairedPhone> phones);
    // The name of the LAN request the user approved in this run, if any.
    void setLanPhoneName(std::optional<QString> name);
    // Reads the Claude Code path's executable test again.
    void recheck();

    ReadinessFacts facts() const { return m_facts; }
    std::vector<CheckLine> lines() const { return readinessLines(m_facts); }
    bool showsClaudeHint() const { return app::showsClaudeHint(m_facts); }
    QString startingPromise() const { return app::startingPromise(m_facts.tunnel); }
    QString doneTitle() const { return onboardingDoneTitle(m_phones, m_lanPhoneName); }

    bool launchAtLoginOn() const;
    void setLaunchAtLogin(bool on);

Q_SIGNALS:
    void stepChanged();
    void checksChanged();
    void doneTitleChanged();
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
    std::vector<PairedPhone> m_phones;
    std::optional<QString> m_lanPhoneName;
    std::uint64_t m_pairedTimer = 0;
};

} // namespace tovi::app
