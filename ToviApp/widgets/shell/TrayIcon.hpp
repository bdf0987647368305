#pragma once
// The tray icon and its menu: the icon is MenuBarIcon over the status source's health, the menu is built
// from MenuModel and rebuilt whenever the model changes. Clicking the icon asks to reopen the
// application. Without a tray host (some desktops, Xvfb) nothing is shown and one WARN is logged;
// the icon then shows when a StatusNotifier host appears later. The platform icon is built only
// once a host is there: the platform decides between StatusNotifier and XEmbed when the first one
// is built and keeps that choice. GUI thread.
#include "core/shell/MenuBarIcon.hpp"
#include "core/shell/MenuModel.hpp"

#include <QImage>
#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tovi::app {

class AppEvents;
class StatusSource;
class TrayHostPort;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(MenuModel& model, StatusSource& status, AppEvents& events, QImage mark, TrayHostPort& host,
             QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon when a tray host is present; returns whether it was shown.
    bool show();
    QMenu* menu() const { return m_menu; }
    // The menu's keyboard shortcuts (Ctrl+Shift+O, Ctrl+Comma, Ctrl+Q) as actions for the
    // application's windows: a tray menu never has the keyboard focus itself.
    QList<QAction*> keyboardActions() const { return m_keyboardActions; }
    // Null until a tray host was found.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    void rebuildMenu();
    void connectTrigger(QAction* action, MenuModel::Action which);
    void updateIcon();
    void showIcon();
    void hostAppeared();

    MenuModel& m_model;
    StatusSource& m_status;
    AppEvents& m_events;
    const QImage m_mark;
    TrayHostPort& m_host;
    QMenu* m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    std::optional<MenuBarIcon::Health> m_iconHealth; // what the icon shows
    bool m_waitingForHost = false;
    QList<QAction*> m_keyboardActions;
};

} // namespace tovi::app
