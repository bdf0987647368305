#pragma once
// The onboarding window's content, exactly 560 x 600: welcome, readiness checks, pairing and
// done, with the step dots 20 px above the bottom and a back button on the pair step. Step
// changes fade in over 0.15 s unless animations are off. The decisions are the
// OnboardingModel's; this view binds it to the status source (server, index, tunnel, phones), the
// local pairings, the health monitor's probes and the tray presence, and builds a fresh pairing
// card (which counts local pairings) each time the pair step shows. GUI thread.
#include "core/pairing/OnboardingModel.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QVBoxLayout;

namespace tovi::app {

class LocalPairings;
class PairingView;
class Rendezvous;
class StatusSource;
class TIconButton;
class HealthMonitor;
class ThemedLabel;
class TrayPresence;

// A row of `count` 6 x 6 dots 8 apart, the `current` one ember.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int count, int current, QWidget* parent = nullptr);
    void setCurrent(int current);
    int current() const { return m_current; }
    QSize sizeHint() const override;
    // The dot's rectangle in this widget.
    QRect dotRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    int m_current;
};

class OnboardingFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{560, 600};

    struct Sources {
        AppConfig& config;
        const StatusSource& status;
        Rendezvous& rendezvous; // the pairing card's codes and polls
        LocalPairings& localPairings;
        LaunchAtLogin& launchAtLogin;
        WindowOpener& windows;
        Clock& clock;
        // The Claude Code line follows the monitor's every probe; the done step's detail follows the tray.
        HealthMonitor& health;
        TrayPresence& tray;
        // The path the running server started with (ServerSupervisor::runningClaudeBin), read on
        // every change of the status source.
        std::function<QString()> runningClaudeBin;
        PairingEnvironment pairing;
    };

    explicit OnboardingFlow(Sources sources, QWidget* parent = nullptr);
    ~OnboardingFlow() override;

    OnboardingModel& model() { return *m_model; }
    StepDots* dots() const { return m_dots; }
    QWidget* checkList() const { return m_checkList; }
    QWidget* backButton() const;
    QCheckBox* loginCheckBox() const { return m_loginBox; }
    // The pairing card while the pair step shows, else null.
    PairingView* pairingView() const { return m_pairingView; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* createWelcome();
    QWidget* createStarting();
    QWidget* createPair();
    QWidget* createDone();
    void syncStep();
    void syncChecks();

    const Sources m_sources;
    std::unique_ptr<OnboardingModel> m_model;

    QWidget* m_steps[kOnboardingStepCount] = {};
    QWidget* m_checkList = nullptr;
    QWidget* m_checkRows[4] = {};
    ThemedLabel* m_claudeHint = nullptr;
    ThemedLabel* m_startingPromise = nullptr;
    QCheckBox* m_loginBox = nullptr;
    QVBoxLayout* m_pairSlot = nullptr;
    PairingView* m_pairingView = nullptr;
    ThemedLabel* m_doneTitle = nullptr;
    ThemedLabel* m_doneDetail = nullptr;
    TIconButton* m_back = nullptr;
    StepDots* m_dots = nullptr;
};

} // namespace tovi::app
