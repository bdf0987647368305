/*
 * Keeps the tray menu in step with MenuModel and the icon in step with the health from
 * StatusSource, and creates the QSystemTrayIcon lazily: show() creates it only when a tray host is
 * available, otherwise it sets a wait flag that hostAppeared() clears. Menu entries and the
 * separate keyboard actions all route their triggers through connectTrigger, which defers
 * MenuModel::trigger to the event loop. The menu has no parent and is deleted by the destructor.
 */
#include "widgets/shell/TrayIcon.hpp"

#include "core/base/AppEvents.hpp"
#include "core/base/ToviLog.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/ports/TrayHostPort.hpp"

#include <QMenu>
#include <QSystemTrayIcon>

namespace tovi::app {

TrayIcon::TrayIcon(MenuModel& model, StatusSource& status, AppEvents& events, QImage mark, TrayHostPort& host,
                   QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_status(status)
    , m_events(events)
    , m_mark(std::move(mark))
    , m_host(host)
    , m_menu(new QMenu)
{
    connect(&m_model, &MenuModel::changed, this, &TrayIcon::rebuildMenu);
    connect(&m_status, &StatusSource::changed, this, &TrayIcon::updateIcon);
    connect(&m_host, &TrayHostPort::hostAppeared, this, &TrayIcon::hostAppeared);
    rebuildMenu();
    // Keyboard actions are built once, here, for items that have a shortcut; rebuildMenu does not
    // touch them, so later model changes do not add or remove any.
    for (const MenuModel::Item& item : m_model.items()) {
        if (item.shortcut.isEmpty())
            continue;
        auto* action = new QAction(item.text, this);
        action->setShortcut(item.shortcut);
        // WindowShortcut: the shortcut works only while a window the action was added to is
        // active, which is why keyboardActions() hands these out.
        action->setShortcutContext(Qt::WindowShortcut);
        connectTrigger(action, item.action);
        m_keyboardActions << action;
    }
}

TrayIcon::~TrayIcon() { delete m_menu; }

bool TrayIcon::show()
{
    // Asking the platform before a host is there would fix its choice of tray for good.
    if (!m_tray && !m_host.available()) {
        ToviLog::warn(QStringLiteral("tovi.boot"),
                      QStringLiteral("no system tray (StatusNotifier host) found; the tray icon and its menu are not "
                                     "shown"));
        // hostAppeared acts only while this flag is set, so a host that appears before show() or
        // after the icon exists changes nothing.
        m_waitingForHost = true;
        return false;
    }
    showIcon();
    return true;
}

void TrayIcon::showIcon()
{
    m_waitingForHost = false;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(QStringLiteral("Tovi"));
        m_tray->setContextMenu(m_menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                m_events.postReopen();
        });
        // updateIcon returns early while m_tray is null, so health changes before this point are
        // dropped and caught up here.
        updateIcon();
    }
    m_tray->show();
}

void TrayIcon::hostAppeared()
{
    if (!m_waitingForHost)
        return;
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("a system tray appeared; showing the tray icon"));
    showIcon();
}

void TrayIcon::rebuildMenu()
{
    m_menu->clear();
    for (const MenuModel::Item& item : m_model.items()) {
        if (item.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.text);
        action->setShortcut(item.shortcut); // shown; keyboardActions() make it work
        action->setEnabled(item.enabled);
        if (item.action != MenuModel::Action::none)
            connectTrigger(action, item.action);
    }
}

void TrayIcon::connectTrigger(QAction* action, MenuModel::Action which)
{
    // Queued: quitting or opening a window from inside the menu's own signal is avoided.
    connect(action, &QAction::triggered, this, [this, which] {
        // The trigger runs after the menu's triggered signal has returned.
        QMetaObject::invokeMethod(
            this, [this, which] { m_model.trigger(which); }, Qt::QueuedConnection);
    });
}

void TrayIcon::updateIcon()
{
    if (!m_tray)
        return;
    const MenuBarIcon::Health health = m_status.healthStatus().kind();
    // m_iconHealth starts empty, so the first call always sets an icon; afterwards only a change
    // of the health kind rebuilds it.
    if (m_iconHealth == health) // the other statuses changed
        return;
    m_iconHealth = health;
    m_tray->setIcon(MenuBarIcon::icon(m_mark, health));
}

} // namespace tovi::app
