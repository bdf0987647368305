#pragma once
// The application as one object: every service, model and port of the process is a member,
// declared in the order it is built, so destruction runs in reverse and each member outlives the
// ones that hold a reference to it. The process-wide instances (settings file, appearance, clock,
// note and artifact stores, the thread pool) are reached here and nowhere below. start() runs the
// launch (start-up sequence and tray); quit() the quit sequence. GUI thread; one per process,
// built after the QApplication.
#include "core/AppConfig.hpp"
#include "core/AppEvents.hpp"
#include "core/AppNavigation.hpp"
#include "core/ArtifactSource.hpp"
#include "core/ArtifactsLibrary.hpp"
#include "core/BonjourAdvertiser.hpp"
#include "core/BootSequence.hpp"
#include "core/ClaudeResume.hpp"
#include "core/Clock.hpp"
#include "core/DaemonEndpoint.hpp"
#include "core/DamagedSettingsNotice.hpp"
#include "core/DeliverableOpener.hpp"
#include "core/DockPresence.hpp"
#include "core/HealthMonitor.hpp"
#include "core/HttpClient.hpp"
#include "core/HttpStatusProbe.hpp"
#include "core/LaunchAtLogin.hpp"
#include "core/LaunchFailures.hpp"
#include "core/LocalPairings.hpp"
#include "core/MenuModel.hpp"
#include "core/NoteArchive.hpp"
#include "core/NotesLibrary.hpp"
#include "core/NotificationSender.hpp"
#include "core/PairingPayloadBuilder.hpp"
#include "core/QuickSend.hpp"
#include "core/QuitSequence.hpp"
#include "core/Rendezvous.hpp"
#include "core/ServerSupervisor.hpp"
#include "core/ServiceAdapters.hpp"
#include "core/ServiceLog.hpp"
#include "core/ServiceStatusSource.hpp"
#include "core/SleepGuard.hpp"
#include "core/TelemetrySender.hpp"
#include "core/TerminationSignals.hpp"
#include "core/TunnelManager.hpp"
#include "core/UpdaterController.hpp"
#include "core/UsageModel.hpp"
#include "linux/AvahiHostName.hpp"
#include "linux/AvahiMdnsPort.hpp"
#include "linux/DesktopPortLinux.hpp"
#include "linux/FreedesktopNotifier.hpp"
#include "linux/HeapTrimmer.hpp"
#include "linux/LogindWakeNotifier.hpp"
#include "linux/NullActivationPolicy.hpp"
#include "linux/QProcessLauncher.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "linux/StatusNotifierHostWatcher.hpp"
#include "linux/TerminalLauncher.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "widgets/MessageBoxAlertPort.hpp"
#include "widgets/ThemeController.hpp"
#include "widgets/TrayIcon.hpp"
#include "widgets/WindowRegistry.hpp"

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace tovi {
class ArtifactStore;
class LANPairCoordinator;
class NoteStore;
class ServerCredentials;
class UserDefaults;
}

namespace tovi::app {

class Appearance;
class SingleInstanceGuard;

class Application {
public:
    // `guard` forwards later launches; `installedExecutable` is where packaging installs this
    // program ("" when unknown), which the login item names when it runs as that program.
    Application(SingleInstanceGuard& guard, const QString& installedExecutable);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The launch: applies the appearance, queues the start-up sequence's trigger and shows the
    // tray icon (whose first show boots at once).
    void start();
    // The quit sequence; later calls return at once.
    void quit() { m_quit.quit(); }

    WindowRegistry& windows() { return m_windows; }
    AppNavigation& navigation() { return m_nav; }

private:
    // One factory per window id ("main", "onboarding", "settings", "quick-send"): WindowFactories.cpp.
    void registerWindowFactories();
    BootSequence::Services bootServices();

    // First, so a SIGTERM during start-up waits in its pipe for the quit sequence.
    TerminationSignals m_signals;
    SingleInstanceGuard& m_guard;

    // The process-wide instances, reached here only.
    UserDefaults& m_defaults;
    Appearance& m_appearance;
    SystemClock& m_clock;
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
    DamagedSettingsNotice m_settingsNotice; // told once the server listens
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
    LANPairApprovers m_approvers;
    LocalPairings m_localPairings; // what this computer saw of a phone pairing

    // Quick Send and its hot key; the updater; the desktop session.
    RunningServerEndpoint m_endpoint;
    X11HotKeyPort m_hotKeyPort;
    QuickSend m_quickSend;
    UpdaterController m_updater;
    UpdaterUpdateCheck m_updates;
    NullActivationPolicy m_activation;
    DockPresence m_dock;
    SessionPowerInhibitor m_inhibitor;
    SleepGuard m_sleepGuard;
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
    TrayIcon m_tray;
};

} // namespace tovi::app
