/*
 * Subscribes to logind's sleep signal once, at construction, and turns its resume edge into
 * woke().
 */
#include "linux/LogindWakeNotifier.hpp"

namespace tovi::app {

LogindWakeNotifier::LogindWakeNotifier(QDBusConnection bus, QObject* parent)
    : WakeNotifier(parent)
    , m_bus(std::move(bus))
{
    // The connection is checked first so no subscription is tried without a bus; m_watching
    // records whether the subscription succeeded.
    m_watching = m_bus.isConnected()
                 && m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                  SLOT(prepareForSleep(bool)));
}

void LogindWakeNotifier::prepareForSleep(bool sleeping)
{
    // PrepareForSleep(true) arrives before suspend and is ignored.
    if (!sleeping)
        Q_EMIT woke();
}

} // namespace tovi::app
