// `tovi`: the desktop application. Builds the services once, wires them through the start-up
// sequence and the tray, and ends through the quit sequence.
#include "core/AppConfig.hpp"
#include "core/AppNavigation.hpp"
#include "core/ClaudeResume.hpp"
#include "core/DamagedSettingsNotice.hpp"
#include "core/LaunchFailures.hpp"
#include "core/DeliverableOpener.hpp"
#include "core/NoteArchive.hpp"
#include "core/NotesLibrary.hpp"
#include "linux/TerminalLauncher.hpp"
#include "sessions/SessionsCatalog.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "widgets/ActivityView.hpp"
#include "widgets/ArtifactsView.hpp"
#include "widgets/HomeView.hpp"
#include "widgets/MainWindow.hpp"
#include "widgets/OnboardingFlow.hpp"
#include "widgets/PhonesView.hpp"
#include "widgets/QuickSendWindow.hpp"
#include "widgets/SettingsScene.hpp"
#include "widgets/UpdateWindowController.hpp"
#include "widgets/UsageView.hpp"
#include "widgets/NotesView.hpp"
#include "testchannel/TestHooks.hpp"
#include "core/AppEvents.hpp"
#include "core/AppVersion.hpp"
#include "core/BonjourAdvertiser.hpp"
#include "core/Appearance.hpp"
#include "core/ArtifactSource.hpp"
#include "core/ArtifactsLibrary.hpp"
#include "core/ServiceHomeSources.hpp"
#include "core/UsageModel.hpp"
#include "core/BootSequence.hpp"
#include "core/Clock.hpp"
#include "core/DockPresence.hpp"
#include "core/HealthMonitor.hpp"
#include "core/Host.hpp"
#include "core/HttpClient.hpp"
#include "core/HttpStatusProbe.hpp"
#include "core/DaemonEndpoint.hpp"
#include "core/LaunchAtLogin.hpp"
#include "core/LocalPairings.hpp"
#include "core/MenuBarIcon.hpp"
#include "core/MenuModel.hpp"
#include "core/NotificationSender.hpp"
#include "core/QuickSend.hpp"
#include "core/QuitSequence.hpp"
#include "core/Rendezvous.hpp"
#include "core/ServiceLog.hpp"
#include "core/ServerSupervisor.hpp"
#include "core/SingleInstanceGuard.hpp"
#include "core/SleepGuard.hpp"
#include "core/ServiceAdapters.hpp"
#include "core/TelemetrySender.hpp"
#include "core/TerminationSignals.hpp"
#include "core/ToviBrand.hpp"
#include "core/ToviLog.hpp"
#include "core/TunnelManager.hpp"
#include "core/UpdaterController.hpp"
#include "http/ServerCredentials.hpp"
#include "linux/AvahiHostName.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "linux/AvahiMdnsPort.hpp"
#include "linux/DesktopPortLinux.hpp"
#include "linux/FeedUpdater.hpp"
#include "linux/FreedesktopNotifier.hpp"
#include "linux/HeapTrimmer.hpp"
#include "linux/LogindWakeNotifier.hpp"
#include "linux/NullActivationPolicy.hpp"
#include "linux/QProcessLauncher.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "linux/StatusNotifierHostWatcher.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "platform/UserDefaults.hpp"
#include "widgets/MessageBoxAlertPort.hpp"
#include "widgets/ThemeController.hpp"
#include "widgets/TrayIcon.hpp"
#include "widgets/WindowRegistry.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QThreadPool>

#include <cstdio>
#include <memory>

// Where `cmake --install` puts this program (set by the packaging rules).
#ifndef TOVI_INSTALLED_EXECUTABLE
#define TOVI_INSTALLED_EXECUTABLE ""
#endif

using namespace tovi;
using namespace tovi::app;

namespace {

// The update window over the update model. None yet: the updater's steps then show no window.


} // namespace

int main(int argc, char** argv)
{
    // Before any setting or log is touched: a second launch only asks the first to come forward.
    SingleInstanceGuard guard;
    const SingleInstanceGuard::Outcome outcome = guard.acquire();
    if (outcome == SingleInstanceGuard::Outcome::reopened)
        return 0;
    if (outcome == SingleInstanceGuard::Outcome::unreached) {
        std::fprintf(stderr, "tovi: already running; %s\n", qPrintable(guard.error()));
        return 0;
    }
    if (outcome == SingleInstanceGuard::Outcome::failed)
        std::fprintf(stderr, "tovi: running without the single-instance guard: %s\n", qPrintable(guard.error()));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovi"));
    // Names the installed tovi.desktop, so the taskbar finds its icon (the X11 window class is
    // "Tovi", the desktop entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("tovi"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (outcome == SingleInstanceGuard::Outcome::owner && !guard.listen())
        std::fprintf(stderr, "tovi: cannot listen for later launches: %s\n", qPrintable(guard.error()));
    // First, so a SIGTERM during start-up waits in its pipe for the quit sequence.
    TerminationSignals signals;

    UserDefaults& defaults = UserDefaults::shared();
    auto credentials = std::make_shared<ServerCredentials>();
    AppConfig config(defaults, &Appearance::shared(), credentials.get());
    SystemClock& clock = SystemClock::shared();
    const QString version = appVersionString();
    const auto hostName = [] { return Host::shared().displayName(); };

    ServerSupervisor supervisor(clock, applicationLogSink());
    HttpClient http;
    const LogSink log = applicationLogSink();
    AppEvents events;
    DesktopPortLinux desktop(QDBusConnection::sessionBus());
    desktop.openThrough(QStringLiteral("xdg-open")); // watched, so a file nothing opens is reported
    MessageBoxAlertPort alerts;
    // A settings file that could not be read whole is told of once the server listens.
    std::optional<DamagedSettingsNotice::Damage> settingsDamage;
    if (const auto copy = defaults.damagedCopy())
        settingsDamage = DamagedSettingsNotice::Damage{QString::fromStdString(defaults.file().string()),
                                                       QString::fromStdString(copy->string())};
    DamagedSettingsNotice settingsNotice(settingsDamage, alerts);
    QObject::connect(&supervisor, &ServerSupervisor::runningPortChanged, &settingsNotice, [&] {
        if (supervisor.runningPort() > 0)
            settingsNotice.serverListening();
    });
    ThemeController theme(Appearance::shared());

    // Reaching this computer: the rendezvous client, the tunnel, the local-network advertisement and
    // the health verdict over all of them.
    Rendezvous rendezvousClient(defaults, http, clock, {.hostName = hostName, .credentials = credentials.get()});
    RendezvousServiceAdapter rendezvous(rendezvousClient);
    QProcessLauncher launcher;
    HttpStatusProbe probe(http);
    LogindWakeNotifier wake(QDBusConnection::systemBus());
    TunnelManager tunnelManager(clock, launcher, probe, &wake, log, TunnelManager::Options{});
    TunnelServiceAdapter tunnel(tunnelManager);
    AvahiMdnsPort mdns;
    BonjourAdvertiser bonjour(mdns, log);
    AdvertiserServiceAdapter advertiser(bonjour);
    FreedesktopNotifier notifier(QDBusConnection::sessionBus());
    HealthMonitor monitor(clock, probe, notifier, log);
    HealthServiceAdapter health(monitor, supervisor, tunnelManager, config);

    // Finished runs reach the phones and the telemetry; LAN pairing asks the user.
    NotificationSender notifications(defaults, http);
    TelemetrySender telemetry(defaults, http);
    SenderDispatchReporter reporter(notifications, telemetry);
    PairingEnvironment pairing;
    pairing.hostName = hostName;
    pairing.runningPort = [&supervisor] { return supervisor.runningPort(); };
    pairing.credentials = credentials.get();
    LANPairApprovers approvers(rendezvousClient, alerts, clock, pairing);
    // The onboarding pair step counts what this computer saw of a phone pairing, not only the
    // rendezvous service's word: a stock build has no service.
    LocalPairings localPairings;
    approvers.setApprovalObserver([&localPairings](const QString& name) { localPairings.lanApproved(name); });
    supervisor.setRemoteAccessObserver(localPairings.remoteAccessObserver());

    // Quick Send and its hot key; the updater.
    RunningServerEndpoint endpoint(supervisor, *credentials);
    X11HotKeyPort hotKeyPort;
    QuickSend quickSend(http, endpoint, hotKeyPort, events);
    QuickSendHotKey hotKey(quickSend);
    UpdaterController updater(
        FeedUpdater::buildSetup(http, desktop, defaults, clock, UpdateWindowController::factory(desktop)), clock,
        alerts, desktop);
    UpdaterUpdateCheck updates(updater);

    NullActivationPolicy activation;
    DockPresence dock(activation, clock);
    SessionPowerInhibitor inhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    SleepGuard sleepGuard(inhibitor, defaults, log);
    LaunchAtLogin launchAtLogin(LaunchAtLogin::defaultAutostartFolder(),
                                LaunchAtLogin::loginExecutable(QCoreApplication::applicationFilePath(),
                                                               QStringLiteral(TOVI_INSTALLED_EXECUTABLE)));

    // The archive as the windows show it.
    NoteStoreArchive noteArchive(NoteStore::shared());
    NotesLibrary notesLibrary(noteArchive, events, clock, *QThreadPool::globalInstance());
    AppNavigation nav;
    DeliverableOpener opener(ArtifactStore::shared(), desktop, *QThreadPool::globalInstance());
    TerminalLauncher terminal;
    LaunchFailures launchFailures(alerts, log);
    QObject::connect(&desktop, &DesktopPortLinux::openFailed, &desktop,
                     [&launchFailures](const QUrl& url, const QString& error) { launchFailures.cannotOpen(url, error); });
    ClaudeResume resume(terminal, launchFailures, SessionsCatalog::projectsRoot());
    StoreArtifactSource artifactSource(ArtifactStore::shared(), NoteStore::shared());
    ArtifactsLibrary artifactsLibrary(artifactSource, events, desktop, *QThreadPool::globalInstance());
    ServiceHomeSources homeSources(monitor, tunnelManager, rendezvousClient, supervisor);
    // Archive reads and section views free tens of megabytes at a time: hand them back once quiet.
    HeapTrimmer heapTrimmer(clock);
    QObject::connect(&nav, &AppNavigation::sectionChanged, &heapTrimmer, &HeapTrimmer::schedule);
    QObject::connect(&notesLibrary, &NotesLibrary::refreshed, &heapTrimmer, &HeapTrimmer::schedule);
    QObject::connect(&artifactsLibrary, &ArtifactsLibrary::refreshed, &heapTrimmer, &HeapTrimmer::schedule);
    const UsageSource usageSource{
        [](UsageStats::Window window, SystemTime now) { return UsageStats::compute(window, NoteStore::shared(), now); },
        clock, *QThreadPool::globalInstance()};

    WindowRegistry windows; // after everything its windows read, so they go first
    BootSequence::Services services{config, supervisor, rendezvous, tunnel, advertiser, health, hotKey, approvers,
                                    reporter, windows, dock, sleepGuard, events, defaults, credentials, hostName,
                                    version};
    services.appearance = &Appearance::shared();
    services.runNotArchived = [&notesLibrary](const QString& noteTitle, const QString& reason) {
        notesLibrary.reportUnsavedRun(noteTitle, reason);
    };
    BootSequence boot(std::move(services));
    approvers.setCoordinatorSource([&boot] { return boot.coordinator(); });
    // LAN pairing admits requests addressed to the name Avahi holds, also after a collision rename.
    AvahiHostName avahiHostName(QDBusConnection::systemBus(), [&boot](const QString& name) {
        boot.coordinator()->thisComputer().setAdvertisedHostName(name.toStdString());
    });
    QuitSequence quit({tunnel, advertiser, supervisor});

    // Windows: one registration per window id, all here.
    // "Reconnect" restarts the tunnel at the port of the server last started (the settings' port
    // before any start), never at a port saved since.
    int lastStartedPort = 0;
    QObject::connect(&supervisor, &ServerSupervisor::runningPortChanged, &supervisor, [&] {
        if (supervisor.runningPort() > 0)
            lastStartedPort = supervisor.runningPort();
    });
    windows.registerFactory(QStringLiteral("main"), [&]() -> QWidget* {
        MainWindow::Sources sources{nav, clock, version};
        sources.health = [&monitor] { return monitor.status(); };
        sources.tunnelState = [&tunnelManager] { return tunnelManager.state(); };
        sources.serverStatus = [&supervisor] { return supervisor.serverStatus(); };
        sources.noteCount = [&notesLibrary] { return notesLibrary.notes().size(); };
        sources.phoneCount = [&rendezvousClient] { return rendezvousClient.pairedPhones().size(); };
        sources.availableVersion = [&updater] { return updater.availableVersion(); };
        sources.observe = [&](QObject* context, std::function<void()> changed) {
            QObject::connect(&monitor, &HealthMonitor::statusChanged, context, changed);
            QObject::connect(&tunnelManager, &TunnelManager::stateChanged, context, changed);
            QObject::connect(&supervisor, &ServerSupervisor::statusChanged, context, changed);
            QObject::connect(&notesLibrary, &NotesLibrary::notesChanged, context, changed);
            QObject::connect(&rendezvousClient, &Rendezvous::pairedPhonesChanged, context, changed);
            QObject::connect(&updater, &UpdaterController::availableVersionChanged, context, changed);
        };
        sources.fetchPairedStatus = [&rendezvousClient](std::function<void()> done) {
            rendezvousClient.fetchPairedStatus(std::move(done));
        };
        sources.fetchPairedPhones = [&rendezvousClient](std::function<void()> done) {
            rendezvousClient.fetchPairedPhones(std::move(done));
        };
        sources.refreshNotes = [&notesLibrary] { notesLibrary.refresh(); };
        sources.showPendingUpdate = [&updater] { updater.showPendingUpdate(); };
        sources.requestQuickSend = [&events] { events.postQuickSendOpenRequested(); };
        sources.openWindow = [&windows](const QString& id) { windows.open(id); };
        sources.reconnect = [&](std::function<void(const QString&)> onURL) {
            tunnelManager.restart(lastStartedPort > 0 ? lastStartedPort : config.port(), std::move(onURL));
        };
        sources.storePublicURL = [&config](const QString& url) { config.setPublicURL(url); };
        sources.startServer = [&boot] { boot.startServer(); };
        sources.views[MainSection::home] = [&]() -> QWidget* {
            return new HomeView(notesLibrary, homeSources, nav, clock, desktop);
        };
        sources.views[MainSection::notes] = [&]() -> QWidget* {
            return new NotesView({notesLibrary, nav, desktop, opener, resume, clock,
                                  [&config] { return config.claudeBin(); }, QDir::homePath()});
        };
        sources.views[MainSection::deliverables] = [&]() -> QWidget* { return new ArtifactsView(artifactsLibrary, nav); };
        sources.views[MainSection::activity] = [&]() -> QWidget* {
            return new ActivityView(notesLibrary, nav, clock, desktop);
        };
        sources.views[MainSection::usage] = [&]() -> QWidget* { return new UsageView(notesLibrary, usageSource); };
        sources.views[MainSection::phones] = [&]() -> QWidget* {
            return new PhonesView(config, rendezvousClient, tunnelManager, notesLibrary, clock, pairing);
        };
        return new MainWindow(std::move(sources));
    });
    windows.registerFactory(QStringLiteral("onboarding"), [&]() -> QWidget* {
        return new OnboardingFlow(config, supervisor, rendezvousClient, localPairings, tunnelManager, launchAtLogin, windows, clock,
                                  pairing);
    });
    windows.registerFactory(QStringLiteral("settings"), [&]() -> QWidget* {
        return new SettingsScene({config, supervisor, tunnelManager, launchAtLogin, sleepGuard, updater, desktop,
                                  [&rendezvousClient, hostName] { rendezvousClient.registerAgain(hostName()); }});
    });
    windows.registerFactory(QStringLiteral("quick-send"), [&quickSend]() -> QWidget* {
        return new QuickSendWindow(quickSend);
    });
    MenuModel menu({config, supervisor, updates, windows, events, desktop,
                    QString::fromStdString(ToviLog::folder().string()), [&quit] { quit.quit(); }});
    StatusNotifierHostWatcher trayHost(QDBusConnection::sessionBus());
    TrayIcon tray(menu, health, events, ToviBrand::markTemplate().image, trayHost);
    windows.addWindowActions(tray.keyboardActions());
    QObject::connect(&guard, &SingleInstanceGuard::reopenRequested, &events, [&events] {
        ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("reopen requested"));
        events.postReopen();
    });
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, [&quit] { quit.quit(); });

    const std::unique_ptr<QObject> testHooks = startTestHooks(windows, nav, [&quit] { quit.quit(); }, guard.folder());

    boot.didFinishLaunching();
    if (tray.show())
        boot.boot();
    QApplication::exec();
    quit.quit();
    return 0;
}
