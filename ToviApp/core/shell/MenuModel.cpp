/*
 * Builds the tray menu as data: the constructor forwards four sources' change signals to
 * changed(), items() rebuilds the whole list with the status line and the update item's enabled
 * state read fresh each time, and trigger() maps each action to a window, event, desktop or quit
 * call.
 */
#include "core/shell/MenuModel.hpp"

#include "core/base/AppEvents.hpp"
#include "core/config/AppConfig.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/ports/DesktopPort.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/server/DaemonPort.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/UpdateCheck.hpp"

namespace tovi::app {

MenuModel::MenuModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Any of these can alter the status line or the update item, so the view re-reads items()
    // after each.
    connect(&m_services.status, &StatusSource::changed, this, &MenuModel::changed);
    connect(&m_services.supervisor, &ServerSupervisor::runningPortChanged, this, &MenuModel::changed);
    connect(&m_services.config, &AppConfig::portChanged, this, &MenuModel::changed);
    connect(&m_services.updates, &UpdateCheck::canCheckForUpdatesChanged, this, &MenuModel::changed);
}

QString MenuModel::statusLine(const ServerStatus& status, int port)
{
    switch (status.state) {
    case ServerState::stopped:
        return QStringLiteral("Tovi \u2014 stopped");
    case ServerState::starting:
        return QStringLiteral("Tovi \u2014 starting\u2026");
    case ServerState::running:
        // Only the running state shows the port; the other states ignore it.
        return QStringLiteral("Tovi \u2014 listening on :") + QString::number(port);
    case ServerState::failed:
        return QStringLiteral("Tovi \u2014 daemon failed");
    }
    // Reached only for a state outside the enum: an empty line.
    return {};
}

QString MenuModel::statusLine() const
{
    return statusLine(m_services.status.serverStatus(), daemonPort(m_services.supervisor, m_services.config));
}

std::vector<MenuModel::Item> MenuModel::items() const
{
    // Separators carry no text, shortcut or action.
    const auto separator = [] { return Item{true, {}, {}, true, Action::none}; };
    // The order here is the menu's order; the first entry is the status line, which has no action.
    return {
        Item{false, statusLine(), {}, false, Action::none},
        separator(),
        Item{false, QStringLiteral("Open Tovi"), QKeySequence(QStringLiteral("Ctrl+Shift+O")), true, Action::openTovi},
        Item{false, QStringLiteral("Quick Send\u2026"), {}, true, Action::quickSend},
        separator(),
        Item{false, QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,")), true, Action::settings},
        Item{false,
             QStringLiteral("Check for Updates\u2026"),
             {},
             m_services.updates.canCheckForUpdates(),
             Action::checkForUpdates},
        Item{false, QStringLiteral("Show Logs"), {}, true, Action::showLogs},
        separator(),
        Item{false, QStringLiteral("Quit Tovi"), QKeySequence(QStringLiteral("Ctrl+Q")), true, Action::quit},
    };
}

void MenuModel::trigger(Action action)
{
    switch (action) {
    case Action::none:
        return;
    case Action::openTovi:
        // Until onboarding is done, Open Tovi opens the welcome window instead of the main one.
        m_services.windows.open(QString::fromLatin1(
            m_services.config.hasCompletedOnboarding() ? WindowOpener::kMain : WindowOpener::kOnboarding));
        return;
    case Action::quickSend:
        m_services.events.postQuickSendOpenRequested();
        return;
    case Action::settings:
        m_services.windows.open(QString::fromLatin1(WindowOpener::kSettings));
        return;
    case Action::checkForUpdates:
        // Checked again here because the item's enabled state may be stale by the time it is
        // triggered.
        if (m_services.updates.canCheckForUpdates())
            m_services.updates.checkForUpdates();
        return;
    case Action::showLogs:
        // Hands the single log folder to the desktop port.
        m_services.desktop.showFolders({m_services.logFolder});
        return;
    case Action::quit:
        // An empty quit function makes Quit do nothing.
        if (m_services.quit)
            m_services.quit();
        return;
    }
}

} // namespace tovi::app
