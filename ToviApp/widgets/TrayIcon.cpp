/*
 * Puts the app in the system tray. The menu is rebuilt from the menu model on every change, the
 * icon follows the health service's status level, and a click or double-click on the icon posts a
 * reopen event. Items that have a shortcut also get separate window-context actions. These are
 * built once, from the items present at construction, and later model changes do not touch them.
 * Every action reaches the model through a queued call.
 */
#include "widgets/TrayIcon.hpp"

#include "core/AppEvents.hpp"
#include "core/HealthService.hpp"
#include "core/MenuBarIcon.hpp"
#include "core/ToviLog.hpp"

#include <QMenu>
#include <QSystemTrayIcon>

namespace tovi::app {

TrayIcon::TrayIcon(MenuModel& model, HealthService& health, AppEvents& events, QImage mark, QObject* parent)
    : QObject(parent), m_model(model), m_health(health), m_events(events), m_mark(std::move(mark)),
      m_menu(new QMenu), m_tray(new QSystemTrayIcon(this))
{
    m_tray->setToolTip(QStringLiteral("Tovi"));
    m_tray->setContextMenu(m_menu);
    connect(&m_model, &MenuModel::changed, this, &TrayIcon::rebuildMenu);
    connect(&m_health, &HealthService::statusChanged, this, &TrayIcon::updateIcon);
    // Only Trigger and DoubleClick reopen; a context-menu request is left to the tray's own menu.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_events.postReopen();
    });
    rebuildMenu();
    updateIcon();
    // These actions are not added to any widget here, so their shortcuts fire only where some
    // widget carries them.
    for (const MenuModel::Item& item : m_model.items()) {
        if (item.shortcut.isEmpty())
            continue;
        auto* action = new QAction(item.text, this);
        action->setShortcut(item.shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connectTrigger(action, item.action);
        m_keyboardActions << action;
    }
}

TrayIcon::~TrayIcon()
{
    // The menu was created without a parent, so it is deleted here; the tray icon is a child of
    // this object and goes with it.
    delete m_menu;
}

bool TrayIcon::show()
{
    // Without a tray host the icon stays hidden and false is returned after a warning; the menu
    // and keyboard actions still exist.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        ToviLog::warn(QStringLiteral("tovi.boot"),
                      QStringLiteral("no system tray (StatusNotifier host) found; the tray icon and its menu are not "
                                     "shown"));
        return false;
    }
    m_tray->show();
    return true;
}

void TrayIcon::rebuildMenu()
{
    // clear() drops every menu entry, and the actions the menu created go with their trigger
    // connections, so rebuilding does not stack duplicates.
    m_menu->clear();
    for (const MenuModel::Item& item : m_model.items()) {
        if (item.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.text);
        action->setShortcut(item.shortcut); // shown; keyboardActions() make it work
        action->setEnabled(item.enabled);
        // Items whose action is none stay as entries that trigger nothing.
        if (item.action != MenuModel::Action::none)
            connectTrigger(action, item.action);
    }
}

void TrayIcon::connectTrigger(QAction* action, MenuModel::Action which)
{
    // Queued: quitting or opening a window from inside the menu's own signal is avoided.
    connect(action, &QAction::triggered, this, [this, which] {
        QMetaObject::invokeMethod(this, [this, which] { m_model.trigger(which); }, Qt::QueuedConnection);
    });
}

void TrayIcon::updateIcon()
{
    m_tray->setIcon(MenuBarIcon::icon(m_mark, m_health.status().level));
}

} // namespace tovi::app
