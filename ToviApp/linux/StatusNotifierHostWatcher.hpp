#pragma once
// TrayHostPort over the session bus and X11: a tray is there when org.kde.StatusNotifierWatcher
// reports a registered host (IsStatusNotifierHostRegistered) or an XEmbed tray owns the X screen's
// _NET_SYSTEM_TRAY_S selection. hostAppeared() follows the watcher's name being taken and its
// StatusNotifierHostRegistered signal, whenever a host is then registered (asked asynchronously).
// available() blocks for one D-Bus call of at most 1 s. GUI thread.
#include "core/ports/TrayHostPort.hpp"

#include <QDBusConnection>

class QDBusServiceWatcher;

namespace tovi::app {

class StatusNotifierHostWatcher final : public TrayHostPort {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";

    // `x11Screen`: the X screen whose XEmbed tray counts (the one DISPLAY names, see AppEnvironment).
    StatusNotifierHostWatcher(QDBusConnection bus, int x11Screen, QObject* parent = nullptr);
    ~StatusNotifierHostWatcher() override;

    bool available() override;
    bool statusNotifierHostRegistered() const;

private Q_SLOTS:
    void watcherChanged();

private:
    QDBusConnection m_bus;
    const int m_x11Screen;
    QDBusServiceWatcher* m_serviceWatcher;
};

// An XEmbed tray manager owns the selection of X screen `screen` (false off X11).
bool xembedTrayPresent(int screen);

} // namespace tovi::app
