#pragma once
// The keep-awake switch the application shares with the daemon: the "tovi.keepAwake" setting (on
// when nothing is stored) and the suspend inhibitor held while it is on. The inhibitor is asked for
// without waiting; the last setEnabled() wins over answers still on their way (an inhibitor that
// arrives after the switch went off is released at once). When no inhibitor was taken, one warning
// is logged and `unavailable` stays true until one is; the next setEnabled(true) asks again. GUI
// thread; the daemon's keep-awake writer queues its calls here.
#include "core/base/ServiceLog.hpp"

#include <QObject>
#include <QString>

#include <memory>

namespace tovi {
class KeepAwakeBridge;
class UserDefaults;
}

namespace tovi::app {

class PowerInhibitPort;

class SleepGuard : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReason = "Tovi is listening for dispatches from your phone";

    SleepGuard(PowerInhibitPort& power, UserDefaults& defaults, LogSink log = {}, QObject* parent = nullptr);
    SleepGuard(const SleepGuard&) = delete;
    SleepGuard& operator=(const SleepGuard&) = delete;

    // The stored flag; true when nothing is stored.
    bool isEnabledSetting() const;
    // Stores the flag (always), then asks for or releases the inhibitor. Returns at once.
    void setEnabled(bool on);
    bool held() const { return m_held; }
    // A request is on its way.
    bool asking() const { return m_asking; }
    // The last request found no power manager that gave an inhibitor, and none has been taken since.
    bool unavailable() const { return m_unavailable; }

    // The switch as the daemon's servers see it: a phone's change is stored at once on the server
    // thread that receives it and reaches this guard on its thread later (not once the guard is
    // gone). The guard's settings store must outlive the bridge.
    std::shared_ptr<KeepAwakeBridge> makeKeepAwakeBridge();

Q_SIGNALS:
    void heldChanged();
    void unavailableChanged();
    // An answer to a request has been applied.
    void answered();

private:
    void ask();
    void apply(bool held);
    void setHeld(bool held);
    void setUnavailable(bool unavailable);

    PowerInhibitPort& m_power;
    UserDefaults& m_defaults;
    const LogSink m_log;
    bool m_wanted = false; // the last setEnabled()
    bool m_held = false;
    bool m_asking = false;
    bool m_unavailable = false;
};

} // namespace tovi::app
