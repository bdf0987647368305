/*
 * Builds the one Application and wires its members together. The constructor takes the settings
 * file, notifications and pools from a process-wide instance that is never freed. It also leaks
 * the timer and the run services, so threads still running after the application ends can reach
 * them. The constructor body then connects signals: desktop open failures, server status and port
 * changes, pairing observers, heap trimming, tray presence, reopen requests and termination
 * signals. start() tells the boot sequence that launching finished and boots only if the tray icon
 * shows. quit() tells tray presence first and then runs the quit sequence.
 */
#include "app/Application.hpp"

#include "core/base/AppVersion.hpp"
#include "core/base/ToviLog.hpp"
#include "core/config/AppEnvironment.hpp"
#include "core/design/ToviBrand.hpp"
#include "core/pairing/LANPairUI.hpp"
#include "core/shell/SingleInstanceGuard.hpp"
#include "http/ServerCredentials.hpp"
#include "linux/FeedUpdater.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/DataFolders.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessPools.hpp"
#include "platform/ThreadTimer.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/GitWorktree.hpp"
#include "run/ProcessServices.hpp"
#include "sessions/SessionsCatalog.hpp"
#include "widgets/updates/UpdateWindowController.hpp"
#include "widgets/updates/UpdateWindowView.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThreadPool>

namespace tovi::app {

namespace {

// A settings file that could not be read whole, told of once the server listens.
std::optional<DamagedSettingsNotice::Damage> settingsDamage(const UserDefaults& defaults)
{
    // damagedCopy() yields a path only when the file could not be read whole; with no path there
    // is nothing to report, so no notice is ever shown.
    const auto copy = defaults.damagedCopy();
    if (!copy)
        return std::nullopt;
    // The notice gets two paths as text: the live settings file and the damaged copy beside it.
    return DamagedSettingsNotice::Damage{QString::fromStdString(defaults.file().string()),
                                         QString::fromStdString(copy->string())};
}

// The process's settings file, notifications and pools, built on first use and never destroyed,
// like the stores that use them: a run's threads, a background rebuild or a server let go at quit
// may still reach them after the application's end.
struct ProcessWide {
    // The settings file is kFileName inside the user's config folder; it is opened once, when
    // processWide() is first called.
    UserDefaults defaults{paths::configFolder() / UserDefaults::kFileName};
    NotificationCenter notifications;
    ProcessPools pools;
};

ProcessWide& processWide()
{
    // The instance is heap-allocated and never deleted, so no static destructor tears it down at
    // exit. As a function-local static, it is initialised on the first call only, and that
    // initialisation is thread-safe under C++11.
    static ProcessWide* instance = new ProcessWide;
    return *instance;
}

// The rendezvous service's base as the environment gave it at launch.
RendezvousBaseProvider fixedBase(const QString& base)
{
    // The base is captured by value, so the provider keeps returning the launch-time value even if
    // the environment changes later.
    return [base] { return base; };
}

} // namespace

// Members are built in their declaration order in the header, not in the order written here. An
// initialiser may only use members declared above it; for example, m_boot calls bootServices(),
// which reads m_windows, m_approver and the other members declared before m_boot.
// ServerCredentials is shared through raw pointers handed to the config, rendezvous and pairing,
// while m_credentials keeps it alive.
Application::Application(SingleInstanceGuard& guard, const AppEnvironment& environment, const QString& installedExecutable)
    : m_guard(guard)
    , m_defaults(processWide().defaults)
    , m_appearance(QDBusConnection::sessionBus())
    , m_notificationCenter(processWide().notifications)
    , m_pools(processWide().pools)
    // Never destroyed: a background rebuild, or a server thread let go at quit, may hold a project
    // index past the application's end.
    , m_daemonTimer(*new ThreadTimer("tovi.timer"))
    // Never destroyed: a run's threads may still archive, push or read the PATH while the process exits.
    , m_services(*new ProcessServices(DataFolders::under(paths::dataFolder()), m_notificationCenter, m_daemonTimer,
                                      m_pools.userInitiated, pushRelayBaseFromEnvironment(),
                                      LoginShellPath::chooseShell(environment.shell), Dispatcher::findRunSupervisor(),
                                      processEnvironment,
                                      [this](const DispatchCompletion& completion) { reportRun(completion); }))
    , m_noteStore(m_services.notes())
    , m_artifactStore(m_services.artifacts())
    , m_pool(*QThreadPool::globalInstance())
    , m_version(appVersionString())
    , m_hostName([this] { return m_host.displayName(); })
    , m_log(applicationLogSink())
    , m_credentials(std::make_shared<ServerCredentials>())
    , m_config(m_defaults, environment, m_pools.userInitiated, &m_appearance, m_credentials.get())
    , m_supervisor(m_clock, m_daemonTimer, ServerPools{m_pools.userInitiated, m_pools.utility},
                   {m_services.journals(), m_noteStore, m_artifactStore, m_services.sessions(), m_defaults,
                    m_services.runs(), m_services.worktrees()},
                   m_log)
    , m_events(m_notificationCenter)
    , m_desktop(QDBusConnection::sessionBus())
    , m_settingsNotice(settingsDamage(m_defaults), m_alerts)
    , m_unreadableSettings(m_defaults, m_alerts, [this] { quit(); })
    , m_theme(m_appearance)
    , m_rendezvous(
          m_defaults, m_http, m_clock,
          {.base = fixedBase(environment.rendezvousBase), .hostName = m_hostName, .credentials = m_credentials.get()})
    , m_probe(m_http)
    , m_wake(QDBusConnection::systemBus())
    , m_tunnel(m_clock, m_launcher, m_probe, &m_wake, m_log, TunnelManager::Options{})
    , m_advertiser(m_mdns, m_log)
    , m_notifier(QDBusConnection::sessionBus())
    , m_health(m_clock, m_probe, m_notifier, m_supervisor, m_tunnel, m_config, m_log)
    , m_notifications(m_defaults, m_http, fixedBase(environment.rendezvousBase))
    , m_telemetry(m_defaults, m_http, fixedBase(environment.rendezvousBase))
    , m_reporter(m_notifications, m_telemetry)
    , m_pairing{.hostName = m_hostName, .server = &m_supervisor, .credentials = m_credentials.get()}
    , m_coordinator(std::make_shared<LANPairCoordinator>())
    , m_approver(LANPairUI::create(&m_config, &m_rendezvous, m_coordinator, m_alerts, m_clock, m_pairing))
    , m_endpoint(m_supervisor, *m_credentials)
    , m_hotKeyPort(environment.waylandSession ? X11HotKeyPort::Session::wayland : X11HotKeyPort::Session::notWayland)
    , m_quickSend(m_http, m_endpoint, m_hotKeyPort, m_events)
    , m_updater(FeedUpdater::buildSetup(m_http, m_desktop, m_defaults, m_clock, environment.updateDownloadFolder,
                                        [this](UpdateViewModel& model) -> std::unique_ptr<UpdateWindowPort> {
                                            // Built when an update first shows, long after the registry.
                                            auto window = std::make_unique<UpdateWindowController>(model, m_desktop);
                                            // The registry tracks the update window under the id
                                            // "update", so it is shown and closed like the windows
                                            // built by the registered factories.
                                            m_windows.follow(*window->window(), QStringLiteral("update"));
                                            return window;
                                        }),
                m_clock, m_alerts, m_desktop)
    , m_updates(m_updater)
    , m_inhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus())
    , m_sleepGuard(m_inhibitor, m_defaults, m_log)
    , m_keepAwake(m_sleepGuard.makeKeepAwakeBridge())
    , m_launchAtLogin(LaunchAtLogin::defaultAutostartFolder(),
                      LaunchAtLogin::loginExecutable(QCoreApplication::applicationFilePath(), installedExecutable))
    , m_noteArchive(m_noteStore)
    , m_notesLibrary(m_noteArchive, m_events, m_clock, m_pool)
    , m_opener(m_artifactStore, m_desktop, m_pool)
    , m_terminal(environment.system)
    , m_launchFailures(m_alerts, m_log)
    , m_resume(m_terminal, m_launchFailures, SessionsCatalog::projectsRoot(environment.homeFolder), &m_clock)
    , m_artifactSource(m_artifactStore, m_noteStore)
    , m_artifactsLibrary(m_artifactSource, m_events, m_desktop, m_pool)
    , m_status(m_health, m_tunnel, m_rendezvous, m_supervisor)
    , m_heapTrimmer(m_clock)
    , m_usageSource{[&store = m_noteStore](UsageStats::Window window, SystemTime now) {
                        // The store is captured by reference, which stays valid because
                        // m_noteStore refers into the never-destroyed ProcessServices.
                        return UsageStats::compute(window, store, now);
                    },
                    m_clock, m_pool}
    , m_boot(bootServices())
    , m_avahiHostName(QDBusConnection::systemBus(),
                      [coordinator = m_coordinator](const QString& name) {
                          // The lambda holds its own shared_ptr to the coordinator, so the
                          // coordinator stays alive for as long as Avahi can call back. Each name
                          // Avahi reports becomes the advertised host name for LAN pairing.
                          coordinator->thisComputer().setAdvertisedHostName(name.toStdString());
                      })
    , m_quit({m_tunnel, m_advertiser, m_supervisor})
    , m_menu({m_config, m_supervisor, m_status, m_updates, m_windows, m_events, m_desktop,
              QString::fromStdString(ToviLog::folder().string()), [this] { quit(); }})
    , m_trayHost(QDBusConnection::sessionBus(), environment.x11Screen)
    , m_trayPresence(m_trayHost, m_notifier, m_alerts, m_log)
    , m_tray(m_menu, m_status, m_events, ToviBrand::markTemplate().image, m_trayHost)
{
    m_desktop.openThrough(QStringLiteral("xdg-open")); // watched, so a file nothing opens is reported
    QObject::connect(&m_desktop, &DesktopPortLinux::openFailed, &m_desktop,
                     [this](const QUrl& url, const QString& error) { m_launchFailures.cannotOpen(url, error); });
    // The status the windows show follows the server at once, not at the next timed probe.
    QObject::connect(&m_supervisor, &ServerSupervisor::statusChanged, &m_health, &HealthMonitor::serverChanged);
    // A port change alone also counts as a server change, so the health verdict rechecks when the
    // server rebinds, even if its status stays the same.
    QObject::connect(&m_supervisor, &ServerSupervisor::runningPortChanged, &m_health, &HealthMonitor::serverChanged);
    QObject::connect(&m_supervisor, &ServerSupervisor::runningPortChanged, &m_settingsNotice, [this] {
        // A port of zero or below means nothing is listening yet, so the damaged-settings notice
        // keeps waiting until a real port is reported.
        if (m_supervisor.runningPort() > 0)
            m_settingsNotice.serverListening();
    });

    // The onboarding pair step counts what this computer saw of a phone pairing, not only the
    // rendezvous service's word: a stock build has no service.
    m_approver->setApprovalObserver([this](const QString& name) { m_localPairings.lanApproved(name); });
    // The server reports remote-access pairings to LocalPairings, just as the LAN approver does
    // above, so both paths feed the onboarding pair step.
    m_supervisor.setRemoteAccessObserver(m_localPairings.remoteAccessObserver());

    // Archive reads and section views free tens of megabytes at a time.
    QObject::connect(&m_nav, &AppNavigation::sectionChanged, &m_heapTrimmer, &HeapTrimmer::schedule);
    QObject::connect(&m_notesLibrary, &NotesLibrary::refreshed, &m_heapTrimmer, &HeapTrimmer::schedule);
    QObject::connect(&m_artifactsLibrary, &ArtifactsLibrary::refreshed, &m_heapTrimmer, &HeapTrimmer::schedule);

    // The factories are registered in the constructor, before start() runs, so any window the boot
    // sequence or the tray opens already has a builder.
    registerWindowFactories();
    // The tray's keyboard actions are added to the windows too, so their shortcuts work while a
    // window has focus.
    m_windows.addWindowActions(m_tray.keyboardActions());
    // Without a tray host, the user's close of the last window says once that Tovi still runs.
    QObject::connect(&m_windows, &WindowRegistry::windowShown, &m_trayPresence, &TrayPresence::windowShown);
    QObject::connect(&m_windows, &WindowRegistry::windowClosedByUser, &m_trayPresence, &TrayPresence::windowClosedByUser);
    QObject::connect(&m_windows, &WindowRegistry::windowHiddenByProgram, &m_trayPresence,
                     &TrayPresence::windowHiddenByProgram);
    // A later launch forwarded by the guard is logged and turned into a reopen event; AppEvents
    // listeners decide what to show.
    QObject::connect(&m_guard, &SingleInstanceGuard::reopenRequested, &m_events, [this] {
        ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("reopen requested"));
        m_events.postReopen();
    });
    // SIGTERM and similar signals end up in the same quit() as the menu, so the tunnel, the
    // advertiser and the server stop in one sequence.
    QObject::connect(&m_signals, &TerminationSignals::terminationRequested, &m_signals, [this] { quit(); });
}

// The destructor is defaulted here, where every member type is complete. Members are destroyed in
// reverse declaration order, so the tray goes first and the signals last, and the leaked timer and
// services are left untouched.
Application::~Application() = default;

BootSequence::Services Application::bootServices()
{
    // This is positional aggregate initialisation: the order must match BootSequence::Services
    // field by field. Health monitoring is passed as a lambda, so it starts only when the boot
    // sequence calls it.
    BootSequence::Services services{
        m_config,    m_supervisor,  m_rendezvous,  m_tunnel,   m_advertiser, [this] { m_health.start(); },
        m_quickSend, m_coordinator, m_approver,    m_reporter, m_windows,    m_sleepGuard,
        m_keepAwake, m_events,      m_credentials, m_hostName, m_version};
    // The lambda keeps its own copy of what worktrees() returned and a reference to the utility
    // pool. Pruning merged worktrees runs on that pool, never on the GUI thread.
    services.pruneWorktrees = [worktrees = m_services.worktrees(), &utility = m_pools.utility] {
        utility.async([worktrees] { worktrees->pruneMerged(); });
    };
    // The appearance and the unreadable-settings notice are filled in after the aggregate, as
    // pointers to members that outlive m_boot.
    services.appearance = &m_appearance;
    services.unreadableSettings = &m_unreadableSettings;
    return services;
}

// This may be called on any server thread. Runs whose note could not be saved are passed to the
// notes library, together with the reason.
void Application::reportRun(const DispatchCompletion& completion)
{
    BootSequence::reportCompletion(
        m_reporter, m_hostName,
        [this](const QString& noteTitle, const QString& reason) { m_notesLibrary.reportUnsavedRun(noteTitle, reason); },
        completion);
}

void Application::quit()
{
    // Tray presence learns of the quit before the sequence starts, so windows that close during
    // shutdown do not say that Tovi still runs.
    m_trayPresence.quitting();
    m_quit.quit();
}

void Application::start()
{
    // didFinishLaunching() runs on every start. boot() follows only when show() returns true; when
    // it returns false, no boot is triggered from here.
    m_boot.didFinishLaunching();
    if (m_tray.show())
        m_boot.boot();
}

} // namespace tovi::app
