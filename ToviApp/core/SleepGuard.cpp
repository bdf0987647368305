/*
 * Ties the stored keep-awake flag to a suspend inhibitor held through the power port; m_held
 * records whether this guard currently holds one.
 */
#include "core/SleepGuard.hpp"

#include "core/PowerInhibitPort.hpp"
#include "index/KeepAwakeBridge.hpp"
#include "platform/Files.hpp"

namespace tovi::app {

SleepGuard::SleepGuard(PowerInhibitPort& power, UserDefaults& defaults) : m_power(power), m_defaults(defaults) {}

bool SleepGuard::isEnabledSetting() const
{
    return KeepAwakeBridge::storedFlag(m_defaults);
}

void SleepGuard::setEnabled(bool on)
{
    // The flag is stored before the inhibitor is tried. If the port refuses, the setting stays on
    // and m_held stays false, so the next setEnabled(true) tries again.
    KeepAwakeBridge::persistFlag(on, m_defaults);
    if (on && !m_held) {
        if (!m_power.inhibit(QStringLiteral("Tovi"), QString::fromUtf8(kReason)))
            return;
        m_held = true;
        files::logLine("tovi-daemon: sleep assertion held (computer stays awake)");
    } else if (!on && m_held) {
        m_power.release();
        m_held = false;
    }
}

} // namespace tovi::app
