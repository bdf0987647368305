/*
 * Holds the damage report made at launch and shows it as a single OK alert the first time
 * serverListening() is called. Without damage every call does nothing.
 */
#include "core/config/DamagedSettingsNotice.hpp"

namespace tovi::app {

DamagedSettingsNotice::DamagedSettingsNotice(std::optional<Damage> damage, AlertPort& alerts, QObject* parent)
    : QObject(parent)
    , m_damage(std::move(damage))
    , m_alerts(alerts)
{
}

void DamagedSettingsNotice::serverListening()
{
    if (!m_damage || m_shown)
        return;
    m_shown = true;
    // The returned handle is kept for this object's lifetime, and the button callback ignores
    // which button was pressed.
    m_alert = m_alerts.show(alertFor(*m_damage), [](int) {});
}

AlertSpec DamagedSettingsNotice::alertFor(const Damage& damage)
{
    AlertSpec spec;
    spec.title = QStringLiteral("Some settings could not be read");
    spec.text = QStringLiteral("The settings file %1 was damaged. Tovi kept every setting it could still read "
                               "and started with defaults for the rest.\n\nThe damaged file was kept as %2.")
                    .arg(damage.file, damage.copy);
    spec.buttons = {QStringLiteral("OK")};
    spec.defaultButton = 0;
    spec.escapeButton = 0;
    return spec;
}

} // namespace tovi::app
