#pragma once
// The application's start-up: wires the services together once per process (boot()), runs the
// start-up task that starts the registration with the rendezvous service without waiting for it,
// waits for the Claude Code lookup and then starts the in-process server (a device token that
// arrives later reaches the running server's credentials), and keeps the services in step with
// the public URL and the reopen and quick-send notifications. While the
// settings file cannot be read the start-up task holds: no registration, no server, no tunnel and
// no local-network advertisement (the port is not known); the alert asks the user to mend it once
// the first window shows, and a read that succeeds starts the tunnel and the advertisement on the
// stored port and resumes the task. boot() runs on the first of its two
// triggers (the tray icon's first show, "tovi.didFinishLaunching"); later calls return at once.
// GUI thread, except the dispatch-complete hook, which runs on the dispatcher's threads and never
// touches the GUI thread. Lives for the life of the process. It only sequences: it builds no
// service and reaches no process-wide instance; whatever it needs comes in through Services.
#include "core/base/ChangeFilter.hpp"
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tovi {
class KeepAwakeBridge;
class LANPairApprover;
class LANPairCoordinator;
class ServerCredentials;
struct DispatchCompletion;
}

namespace tovi::app {

class AdvertiserService;
class AppConfig;
class AppEvents;
class Appearance;
class DispatchReporter;
class HotKeyService;
class RendezvousService;
class ServerSupervisor;
class SleepGuard;
class TunnelService;
class UnreadableSettingsNotice;
class WindowOpener;

class BootSequence : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppConfig& config;
        ServerSupervisor& supervisor;
        RendezvousService& rendezvous;
        TunnelService& tunnel;
        AdvertiserService& advertiser;
        std::function<void()> startHealthMonitor; // probes every 15 s from then on
        HotKeyService& hotKey;
        std::shared_ptr<LANPairCoordinator> coordinator; // the LAN pairing every server started gets
        std::shared_ptr<LANPairApprover> approver;       // attached to the coordinator at boot, kept from then on
        DispatchReporter& reporter;
        WindowOpener& windows;
        SleepGuard& sleepGuard;
        std::shared_ptr<KeepAwakeBridge> keepAwake; // the phones' keep-awake switch every server started gets
        AppEvents& events;
        std::shared_ptr<ServerCredentials> credentials; // the live tokens every server accepts
        std::function<QString()> hostName;              // the computer's display name; any thread
        QString version;                                // the application's version text
        // Awaits the Claude Code path check: calls its argument on the GUI thread when done.
        // Default: AppConfig::resolveClaudeBinIfNeeded.
        std::function<void(std::function<void()>)> resolveClaudeBin = {};
        // Removes merged worktrees on a background thread; none: nothing is pruned.
        std::function<void()> pruneWorktrees = {};
        // Where the launch applies the stored appearance text; none: not applied.
        Appearance* appearance = nullptr;
        // Asks the user to mend a settings file that cannot be read; none: never held.
        UnreadableSettingsNotice* unreadableSettings = nullptr;
    };

    explicit BootSequence(Services services, QObject* parent = nullptr);
    ~BootSequence() override;

    // The launch: apply the stored appearance and queue "tovi.didFinishLaunching".
    void didFinishLaunching();
    void boot();
    bool booted() const { return m_booted; }

    // The only way to start the server: a fresh settings snapshot, the LAN-pairing coordinator and
    // keep-awake bridge given, the live credentials. Ignored while one runs or starts.
    // While the settings file cannot be read it reads the file again instead (the banner's
    // "Try Again"), and a read that succeeds resumes the start-up task.
    void startServer();

    // The dispatch-complete hook the application's servers are built with (any thread):
    // `runNotArchived` is told of a finished run the archive could not keep (note title, reason).
    static void reportCompletion(DispatchReporter& reporter, const std::function<QString()>& hostName,
                                 const std::function<void(const QString&, const QString&)>& runNotArchived,
                                 const DispatchCompletion& completion);

private:
    bool settingsUnreadable() const;
    // The tunnel (with the push of a stored public URL) and the advertisement, on the daemon's port.
    void startTunnel();
    void advertise();
    void runStartupTask();
    // True (and the server held, the user asked) while the settings file cannot be read.
    bool holdWhileSettingsUnreadable();
    void settingsBecameReadable();
    void afterStartupAwaits();
    void onPublicURLChanged();
    void openFirstWindow();

    Services m_services;
    bool m_booted = false;
    bool m_heldForSettings = false;
    bool m_reachabilityHeld = false; // the tunnel and the advertisement wait for a readable file
    bool m_firstWindowOpened = false;
    ChangeFilter<QString> m_publicURL;
};

} // namespace tovi::app
