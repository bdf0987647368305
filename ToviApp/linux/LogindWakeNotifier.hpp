#pragma once
// WakeNotifier on logind: emits woke() for each PrepareForSleep(false) signal of
// org.freedesktop.login1.Manager on the given bus (the system bus in the application, a private
// bus in tests). GUI thread.
#include "core/ports/WakeNotifier.hpp"

#include <QDBusConnection>

namespace tovi::app {

class LogindWakeNotifier final : public WakeNotifier {
    Q_OBJECT
public:
    explicit LogindWakeNotifier(QDBusConnection bus, QObject* parent = nullptr);
    // False when the bus would not deliver the signal (no bus).
    bool isWatching() const { return m_watching; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

} // namespace tovi::app
