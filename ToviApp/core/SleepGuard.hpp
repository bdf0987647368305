#pragma once
// The keep-awake switch the application shares with the daemon: the "tovi.keepAwake" setting (on
// when nothing is stored) and the suspend inhibitor held while it is on. A refused or missing
// inhibitor is silent and tried again at the next setEnabled(true). GUI thread; the daemon's
// keep-awake writer queues its calls here.
#include <QString>

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

class PowerInhibitPort;

class SleepGuard {
public:
    static constexpr const char* kReason = "Tovi is listening for dispatches from your phone";

    SleepGuard(PowerInhibitPort& power, UserDefaults& defaults);
    SleepGuard(const SleepGuard&) = delete;
    SleepGuard& operator=(const SleepGuard&) = delete;

    // The stored flag; true when nothing is stored.
    bool isEnabledSetting() const;
    // Stores the flag (always), then takes or releases the inhibitor.
    void setEnabled(bool on);
    bool held() const { return m_held; }

private:
    PowerInhibitPort& m_power;
    UserDefaults& m_defaults;
    bool m_held = false;
};

} // namespace tovi::app
