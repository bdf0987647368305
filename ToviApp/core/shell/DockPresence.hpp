#pragma once
// Decides whether the application runs as a regular application: while one of its ordinary
// windows is on screen or the user asked for a permanent icon ("Keep in Dock"), else as a tray
// accessory. A window qualifies when it is a visible top-level window that takes focus, is not a
// popup, tool or tooltip, and has a title. The switch back to accessory waits 0.4 s, so closing
// one window and opening another keeps the icon. Watches the application's window events through
// an application-wide event filter installed by start(). GUI thread.
#include "core/ports/ActivationPolicyPort.hpp"
#include "core/base/Clock.hpp"

#include <QObject>

#include <functional>

class QWindow;

namespace tovi::app {

class DockPresence : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAccessoryDelay{400};

    // `anyQualifyingWindow` defaults to looking through the application's top-level windows.
    DockPresence(ActivationPolicyPort& port, Clock& clock, std::function<bool()> anyQualifyingWindow = {},
                 QObject* parent = nullptr);
    ~DockPresence() override;

    // Once: accessory, then the window watch. Later calls do nothing.
    void start();
    bool forceVisible() const { return m_forceVisible; }
    // A different value is stored and recomputed at once; the same value does nothing.
    void setForceVisible(bool on);
    void recompute();

    static bool qualifies(const QWindow& window);
    static bool anyTopLevelWindowQualifies();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancelPending();

    ActivationPolicyPort& m_port;
    Clock& m_clock;
    std::function<bool()> m_anyQualifying;
    bool m_started = false;
    bool m_forceVisible = false;
    Clock::TimerId m_pendingAccessory = 0;
};

} // namespace tovi::app
