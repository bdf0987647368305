#pragma once
// DesktopNotifier on org.freedesktop.Notifications (the session bus in the application). The
// permission question is a GetServerInformation call, which also starts an activatable server: an
// answer grants, an error (nobody provides the service) refuses. Notify calls go out with the app
// name "Tovi" and are not waited for. GUI thread.
#include "core/ports/DesktopNotifier.hpp"

#include <QDBusConnection>

namespace tovi::app {

class FreedesktopNotifier final : public DesktopNotifier {
public:
    explicit FreedesktopNotifier(QDBusConnection bus);
    void requestPermission(QObject* context, std::function<void(bool granted)> answer) override;
    void notify(const QString& title, const QString& body, const QVariantMap& hints) override;

private:
    QDBusConnection m_bus;
};

} // namespace tovi::app
