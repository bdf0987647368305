#pragma once
// The application as one object: every service, model and port of the process is a member,
// declared in the order it is built, so destruction runs in reverse and each member outlives the
// ones that hold a reference to it. The process-wide instances (settings file, notifications, thread
// pools) are built here and handed out; the stores and run services are built here, on the data folder,
// and the values read from the environment (AppEnvironment) are handed out from here. start() runs the
// launch (start-up sequence and tray); quit() the quit sequence. GUI thread; one per process,
// built after the QApplication.
#include "core/archive/ArtifactSource.hpp"
#include "core/archive/ArtifactsLibrary.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/Clock.hpp"
#include "core/base/Host.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/ServiceLog.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/DamagedSettingsNotice.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/config/UnreadableSettingsNotice.hpp"
#include "core/design/Appearance.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/ServiceStatusSource.hpp"
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/reachability/BonjourAdvertiser.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/reachability/HttpStatusProbe.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/rendezvous/TelemetrySender.hpp"
#include "core/server/DaemonEndpoint.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/BootSequence.hpp"
#include "core/shell/MenuModel.hpp"
#include "core/shell/QuitSequence.hpp"
#include "core/shell/ServiceAdapters.hpp"
#include "core/shell/TerminationSignals.hpp"
#include "core/shell/TrayPresence.hpp"
#include "core/updates/UpdaterController.hpp"
#include "core/usage/UsageModel.hpp"
#include "linux/AvahiHostName.hpp"
#include "linux/AvahiMdnsPort.hpp"
#include "linux/DesktopPortLinux.hpp"
#include "linux/FreedesktopNotifier.hpp"
#include "linux/HeapTrimmer.hpp"
#include "linux/LogindWakeNotifier.hpp"
#include "linux/QProcessLauncher.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "linux/StatusNotifierHostWatcher.hpp"
#include "linux/TerminalLauncher.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "widgets/design/MessageBoxAlertPort.hpp"
#include "widgets/mainwindow/WindowRegistry.hpp"
#include "widgets/shell/TrayIcon.hpp"
#include "widgets/style/ThemeController.hpp"

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace tovi {
class ArtifactStore;
class KeepAwakeBridge;
class LANPairCoordinator;
class NoteStore;
class ProcessServices;
struct ProcessPools;
class ServerCredentials;
class ThreadTimer;
struct DispatchCompletion;
class UserDefaults;
}

namespace tovi::app {

class LANPairUI;
class SingleInstanceGuard;
struct AppEnvironment;

class Application {
public:
    // `guard` forwards later launches; `environment` is what main() read of the process's
    // environment; `installedExecutable` is where packaging installs this program ("" when
    // unknown), which the login item names when it runs as that program.
    Application(SingleInstanceGuard& guard, const AppEnvironment& environment, const QString& installedExecutable);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The launch: applies the appearance, queues the start-up sequence's trigger and shows the
    // tray icon (whose first show boots at once).
    void start();
    // The quit sequence; later calls return at once. No window closed from then on says that Tovi
    // still runs.
    void quit();

    WindowRegistry& windows() { return m_windows; }
    AppNavigation& navigation() { return m_nav; }

private:
    // One factory per window id ("main", "onboarding", "settings", "quick-send"): WindowFactories.cpp.
    void registerWindowFactories();
    BootSequence::Services bootServices();
    // The dispatch-complete hook of every server: reports the run (any thread).
    void reportRun(const DispatchCompletion& completion);

    // First, so a SIGTERM during start-up waits in its pipe for the quit sequence.
    TerminationSignals m_signals;
    SingleInstanceGuard& m_guard;

    // The process-wide instances, built here only (never destroyed: see the constructor); the
    // clock, the computer's name and the appearance, one each.
    UserDefaults& m_defaults;
    Appearance m_appearance;
    SystemClock m_clock;
    Host m_host;
    NotificationCenter& m_notificationCenter; // the note store's: AppEvents hears its changes
    ProcessPools& m_pools;                    // the blocking work of the servers, settings and runs
    ThreadTimer& m_daemonTimer;               // the project index's debounce; never destroyed (see the constructor)
    ProcessServices& m_services;              // the stores and what every run uses; never destroyed
    NoteStore& m_noteStore;
    ArtifactStore& m_artifactStore;
    QThreadPool& m_pool;

    // Settings, the server and the desktop.
    const QString m_version;
    const std::function<QString()> m_hostName; // any thread
    const LogSink m_log;
    std::shared_ptr<ServerCredentials> m_credentials;
    AppConfig m_config;
    ServerSupervisor m_supervisor;
    HttpClient m_http;
    AppEvents m_events;
    DesktopPortLinux m_desktop;
    MessageBoxAlertPort m_alerts;
    DamagedSettingsNotice m_settingsNotice;        // told once the server listens
    UnreadableSettingsNotice m_unreadableSettings; // asks at start-up while the file cannot be read
    ThemeController m_theme;

    // Reaching this computer: the rendezvous client, the tunnel, the local-network advertisement
    // and the health verdict over all of them.
    Rendezvous m_rendezvous;
    QProcessLauncher m_launcher;
    HttpStatusProbe m_probe;
    LogindWakeNotifier m_wake;
    TunnelManager m_tunnel;
    AvahiMdnsPort m_mdns;
    BonjourAdvertiser m_advertiser;
    FreedesktopNotifier m_notifier;
    HealthMonitor m_health;

    // Finished runs reach the phones and the telemetry; LAN pairing asks the user.
    NotificationSender m_notifications;
    TelemetrySender m_telemetry;
    SenderDispatchReporter m_reporter;
    const PairingEnvironment m_pairing;
    const std::shared_ptr<LANPairCoordinator> m_coordinator; // every server's, and the approver's
    const std::shared_ptr<LANPairUI> m_approver;             // the LAN pairing alerts
    LocalPairings m_localPairings;                           // what this computer saw of a phone pairing

    // Quick Send and its hot key; the updater; the desktop session.
    RunningServerEndpoint m_endpoint;
    X11HotKeyPort m_hotKeyPort;
    QuickSend m_quickSend;
    UpdaterController m_updater;
    UpdaterUpdateCheck m_updates;
    SessionPowerInhibitor m_inhibitor;
    SleepGuard m_sleepGuard;
    const std::shared_ptr<KeepAwakeBridge> m_keepAwake; // every server's
    LaunchAtLogin m_launchAtLogin;

    // The archive as the windows show it.
    NoteStoreArchive m_noteArchive;
    NotesLibrary m_notesLibrary;
    AppNavigation m_nav;
    DeliverableOpener m_opener;
    TerminalLauncher m_terminal;
    LaunchFailures m_launchFailures;
    ClaudeResume m_resume;
    StoreArtifactSource m_artifactSource;
    ArtifactsLibrary m_artifactsLibrary;
    ServiceStatusSource m_status;
    HeapTrimmer m_heapTrimmer; // hands freed heap back once the windows are quiet
    const UsageSource m_usageSource;

    // The windows go before everything they read; the sequences and the tray last.
    WindowRegistry m_windows;
    BootSequence m_boot;
    AvahiHostName m_avahiHostName; // LAN pairing follows the name Avahi holds
    QuitSequence m_quit;
    MenuModel m_menu;
    StatusNotifierHostWatcher m_trayHost;
    TrayPresence m_trayPresence; // what the windows say without a tray host
    TrayIcon m_tray;
};

} // namespace tovi::app
