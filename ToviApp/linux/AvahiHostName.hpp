#pragma once
// Follows the host name the Avahi daemon holds on the local network ("desk.local", or "desk-2.local"
// after a collision rename): asks org.freedesktop.Avahi.Server GetHostNameFqdn on the system bus at
// start, again whenever the server's state changes (a rename passes through "collision" and back
// to "running") and when the daemon appears. Calls are asynchronous; `changed` runs on the GUI
// thread with each answer ("" when Avahi is not running). GUI thread.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class QDBusServiceWatcher;

namespace tovi::app {

class AvahiHostName : public QObject {
    Q_OBJECT
public:
    AvahiHostName(QDBusConnection bus, std::function<void(const QString&)> changed, QObject* parent = nullptr);

private Q_SLOTS:
    void stateChanged(int state, const QString& error);

private:
    void query();

    QDBusConnection m_bus;
    std::function<void(const QString&)> m_changed;
    QDBusServiceWatcher* m_watcher = nullptr;
    quint64 m_asked = 0; // the newest question; older answers are dropped
};

} // namespace tovi::app
