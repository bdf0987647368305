/*
 * Turns the stored appearance text into a dark flag: "light" and "dark" pin it, while any other
 * text follows the last value the portal reported. setDark() emits darkChanged only when the flag
 * actually flips.
 */
#include "core/Appearance.hpp"

namespace tovi::app {

Appearance::Appearance(QDBusConnection session, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(session))
{
}

void Appearance::apply(const QString& text)
{
    m_text = text;
    if (text == QLatin1String("light")) {
        m_followingPortal = false;
        setDark(false);
    } else if (text == QLatin1String("dark")) {
        m_followingPortal = false;
        setDark(true);
    } else {
        m_followingPortal = true;
        followPortal();
    }
}

void Appearance::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged(dark);
}

void Appearance::followPortal()
{
    // The portal's colour scheme arrives asynchronously; until it answers the last known value holds.
    setDark(m_portalDark);
}

void Appearance::onPortalValue(const QVariant& value)
{
    // Only the value 1 means dark. The value is stored even while the appearance is pinned, so a
    // later apply() of other text follows it at once.
    m_portalDark = value.toUInt() == 1;
    if (m_followingPortal)
        setDark(m_portalDark);
}

Appearance& Appearance::shared()
{
    static Appearance* appearance = new Appearance(QDBusConnection::sessionBus());
    return *appearance;
}

} // namespace tovi::app
