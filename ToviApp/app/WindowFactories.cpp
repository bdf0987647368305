// The application's windows: one factory per window id, each building its window over the
// Application's members. The registry calls them on the GUI thread when a window opens.
#include "app/Application.hpp"

#include "core/base/ToviLog.hpp"
#include "core/server/DaemonPort.hpp"
#include "run/ProcessServices.hpp"
#include "widgets/archive/ActivityView.hpp"
#include "widgets/archive/ArtifactsView.hpp"
#include "widgets/mainwindow/HomeView.hpp"
#include "widgets/mainwindow/MainWindow.hpp"
#include "widgets/notes/NotesView.hpp"
#include "widgets/pairing/OnboardingFlow.hpp"
#include "widgets/pairing/PhonesView.hpp"
#include "widgets/quicksend/QuickSendWindow.hpp"
#include "widgets/settings/SettingsScene.hpp"
#include "widgets/usage/UsageView.hpp"

#include <QDir>

namespace tovi::app {

// Each factory returns a newly allocated widget, built from this Application's members; the
// registry calls the matching one when a window id is opened.
void Application::registerWindowFactories()
{
    m_windows.registerFactory(QStringLiteral("main"), [this]() -> QWidget* {
        // Sources holds callbacks that capture this, so the main window reads live services
        // through them instead of holding copies.
        MainWindow::Sources sources{m_nav, m_clock, m_version, m_status};
        sources.noteCount = [this] { return m_notesLibrary.notes().size(); };
        sources.availableVersion = [this] { return m_updater.availableVersion(); };
        // Each connection uses the caller's context object, so under Qt's rules it is dropped when
        // that context is destroyed. A change in notes, available version or hot-key state calls
        // the same changed callback.
        sources.observe = [this](QObject* context, std::function<void()> changed) {
            QObject::connect(&m_notesLibrary, &NotesLibrary::notesChanged, context, changed);
            QObject::connect(&m_updater, &UpdaterController::availableVersionChanged, context, changed);
            QObject::connect(&m_quickSend, &QuickSend::hotKeyStateChanged, context, changed);
        };
        sources.hotKeyState = [this] { return m_quickSend.hotKeyState(); };
        sources.fetchPairedStatus = [this](std::function<void()> done) { m_rendezvous.fetchPairedStatus(std::move(done)); };
        sources.fetchPairedPhones = [this](std::function<void()> done) { m_rendezvous.fetchPairedPhones(std::move(done)); };
        sources.refreshNotes = [this] { m_notesLibrary.refresh(); };
        sources.showPendingUpdate = [this] { m_updater.showPendingUpdate(); };
        sources.requestQuickSend = [this] { m_events.postQuickSendOpenRequested(); };
        sources.openWindow = [this](const QString& id) { m_windows.open(id); };
        // The tunnel restarts on daemonPort(): the bound port while the server runs, otherwise the
        // configured one. Each public URL is saved into the config first and then handed to the
        // caller.
        sources.reconnect = [this](std::function<void(const QString&)> onURL) {
            m_tunnel.restart(daemonPort(m_supervisor, m_config),
                             [store = m_config.publicURLSetter(), onURL = std::move(onURL)](const QString& url) {
                                 store(url);
                                 onURL(url);
                             });
        };
        sources.startServer = [this] { m_boot.startServer(); };
        // Quit goes through the menu's quit action, so the main window and the tray take the same
        // path.
        sources.quit = [this] { m_menu.trigger(MenuModel::Action::quit); };
        sources.tray = &m_trayPresence;
        // Each section is built by its own factory when the main window asks for it, not all at
        // once when the window opens.
        sources.views[MainSection::home] = [this]() -> QWidget* {
            return new HomeView(m_notesLibrary, m_status, m_nav, m_clock, m_desktop);
        };
        sources.views[MainSection::notes] = [this]() -> QWidget* {
            // The Claude binary is read through a lambda, so each use picks up the current setting
            // rather than the value at build time.
            return new NotesView({m_notesLibrary, m_nav, m_desktop, m_opener, m_resume, m_clock,
                                  [this] { return m_config.claudeBin(); }, QDir::homePath()});
        };
        sources.views[MainSection::deliverables] = [this]() -> QWidget* {
            return new ArtifactsView(m_artifactsLibrary, m_nav);
        };
        sources.views[MainSection::activity] = [this]() -> QWidget* {
            return new ActivityView(m_notesLibrary, m_nav, m_clock, m_desktop);
        };
        sources.views[MainSection::usage] = [this]() -> QWidget* { return new UsageView(m_notesLibrary, m_usageSource); };
        sources.views[MainSection::phones] = [this]() -> QWidget* {
            return new PhonesView({m_config, m_rendezvous, m_status, m_notesLibrary, m_clock, m_pairing});
        };
        return new MainWindow(std::move(sources));
    });
    m_windows.registerFactory(QStringLiteral("onboarding"), [this]() -> QWidget* {
        // Onboarding asks the supervisor for the Claude binary the running server uses, not the
        // configured one.
        return new OnboardingFlow({m_config, m_status, m_rendezvous, m_localPairings, m_launchAtLogin, m_windows, m_clock,
                                   m_health, m_trayPresence, [this] { return m_supervisor.runningClaudeBin(); },
                                   m_pairing});
    });
    m_windows.registerFactory(QStringLiteral("settings"), [this]() -> QWidget* {
        // Settings receives the notes folder of the run services and the log folder as text paths.
        // "Register again" sends the current host name, read at click time.
        return new SettingsScene({m_config, m_supervisor, m_tunnel, m_status, m_launchAtLogin, m_sleepGuard, m_updater,
                                  m_desktop, QString::fromStdString(m_services.runs().folders.notes.string()),
                                  QString::fromStdString(ToviLog::folder().string()), m_config.homeFolder(),
                                  [this] { m_rendezvous.registerAgain(m_hostName()); }, &m_quickSend});
    });
    m_windows.registerFactory(QStringLiteral("quick-send"),
                              [this]() -> QWidget* { return new QuickSendWindow(m_quickSend); });
}

} // namespace tovi::app
