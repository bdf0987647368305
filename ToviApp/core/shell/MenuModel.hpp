#pragma once
// The tray menu's content and actions, kept out of the widget: the status line, the items in
// order with their shortcuts and enabled state, and what each does. The server's state is the
// status source's, its port daemonPort(). changed() fires whenever the status source changes, the
// server's port or the configured port changes or the update check's availability does; the view
// rebuilds from items(). GUI thread.
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace tovi::app {

class AppConfig;
class AppEvents;
class DesktopPort;
class ServerSupervisor;
class StatusSource;
class UpdateCheck;
class WindowOpener;
struct ServerStatus;

class MenuModel : public QObject {
    Q_OBJECT
public:
    enum class Action { none, openTovi, quickSend, settings, checkForUpdates, showLogs, quit };

    struct Item {
        bool separator = false;
        QString text;
        QKeySequence shortcut;
        bool enabled = true;
        Action action = Action::none; // none: a plain text line
    };

    struct Services {
        AppConfig& config;
        ServerSupervisor& supervisor; // its port
        const StatusSource& status;
        UpdateCheck& updates;
        WindowOpener& windows;
        AppEvents& events;
        DesktopPort& desktop;
        QString logFolder;
        std::function<void()> quit;
    };

    explicit MenuModel(Services services, QObject* parent = nullptr);

    // "Tovi — stopped" / "Tovi — starting…" / "Tovi — listening on :<port>" / "Tovi — daemon failed".
    // The port is daemonPort(): the one the running server bound, else the configured one.
    static QString statusLine(const ServerStatus& status, int port);
    QString statusLine() const;
    std::vector<Item> items() const;
    void trigger(Action action);

Q_SIGNALS:
    void changed();

private:
    Services m_services;
};

} // namespace tovi::app
