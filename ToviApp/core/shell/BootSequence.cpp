/*
 * Drives the application's start-up from the launch event. didFinishLaunching applies the
 * appearance and queues that event, whose handler boot runs once: it starts the tunnel and the
 * advertisement, queues the start-up task and then the first window, and starts the health monitor
 * and the hot key. The start-up task either holds while the settings file cannot be read, or
 * registers with the rendezvous service, resolves the Claude binary and then starts the server.
 * When the file reads again, the held steps run with reloaded settings. Public URL changes go to
 * the rendezvous service and the advertisement.
 */
#include "core/shell/BootSequence.hpp"

#include "core/base/AppEvents.hpp"
#include "core/base/ToviLog.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/config/UnreadableSettingsNotice.hpp"
#include "core/design/Appearance.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/quicksend/HotKeyService.hpp"
#include "core/reachability/AdvertiserService.hpp"
#include "core/reachability/TunnelService.hpp"
#include "core/rendezvous/RendezvousService.hpp"
#include "core/server/DaemonPort.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/DispatchReporter.hpp"
#include "http/ServerCredentials.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "run/DispatchCompletion.hpp"

#include <QMetaObject>

#include <utility>

namespace tovi::app {

namespace {

// Category of every log message written here.
const QString kBootCategory = QStringLiteral("tovi.boot");

} // namespace

BootSequence::BootSequence(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // With no resolver supplied, the config's own resolve-if-needed is used.
    if (!m_services.resolveClaudeBin) {
        m_services.resolveClaudeBin = [config = &m_services.config](std::function<void()> done) {
            config->resolveClaudeBinIfNeeded(std::move(done));
        };
    }

    // The change hooks fire for changes after this point only.
    m_publicURL.reset(m_services.config.publicURL());
    connect(&m_services.config, &AppConfig::publicURLChanged, this, &BootSequence::onPublicURLChanged);
    // boot handles the launch event, which didFinishLaunching below posts.
    connect(&m_services.events, &AppEvents::didFinishLaunching, this, &BootSequence::boot);
    connect(&m_services.events, &AppEvents::reopen, this, &BootSequence::openFirstWindow);
    connect(&m_services.events, &AppEvents::quickSendOpenRequested, this,
            [this] { m_services.windows.open(QString::fromLatin1(WindowOpener::kQuickSend)); });
}

BootSequence::~BootSequence() = default;

void BootSequence::didFinishLaunching()
{
    if (m_services.appearance)
        m_services.appearance->apply(m_services.config.appearance());
    // Queued, so the event goes out from the event loop after this call returns and boot never
    // runs inside the caller's frame.
    QMetaObject::invokeMethod(
        this, [this] { m_services.events.postDidFinishLaunching(); }, Qt::QueuedConnection);
}

void BootSequence::boot()
{
    // A repeated launch event is ignored, so everything below starts only once.
    if (m_booted)
        return;
    m_booted = true;
    AppConfig& config = m_services.config;
    ToviLog::info(kBootCategory, QStringLiteral("Tovi ") + m_services.version + QStringLiteral(" starting up"));

    // Queued, so it runs after boot has set the approver, the health monitor and the hot key, and
    // before the first-window step queued below; on an unreadable file the task finds no window
    // open and leaves the alert to that step.
    QMetaObject::invokeMethod(this, &BootSequence::runStartupTask, Qt::QueuedConnection);

    // While the settings file cannot be read its port is not known: the tunnel and the
    // advertisement wait with the server, which would otherwise publish whatever listens on the
    // default port.
    m_reachabilityHeld = settingsUnreadable();
    // m_reachabilityHeld records the hold, so settingsBecameReadable knows whether the tunnel and
    // the advertisement still need starting.
    if (!m_reachabilityHeld)
        startTunnel();

    // The alert about an unreadable file comes after the first window, so it shows in front of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            openFirstWindow();
            m_firstWindowOpened = true;
            if (m_heldForSettings)
                m_services.unreadableSettings->ask();
        },
        Qt::QueuedConnection);

    // The approver is set before the advertisement goes out.
    m_services.coordinator->setApprover(m_services.approver);

    if (!m_reachabilityHeld)
        advertise();

    ToviLog::info(kBootCategory, QStringLiteral("starting HealthMonitor (probe every 15s)"));
    m_services.startHealthMonitor();

    m_services.hotKey.registerHotkey();
}

bool BootSequence::settingsUnreadable() const
{
    // With no notice object, the file counts as readable.
    return m_services.unreadableSettings && !m_services.unreadableSettings->failure().isEmpty();
}

void BootSequence::startTunnel()
{
    AppConfig& config = m_services.config;
    m_services.tunnel.start(daemonPort(m_services.supervisor, config), config.publicURLSetter());
    if (!config.publicURL().isEmpty()) {
        // Queued and read again when it runs: a URL cleared by then is not pushed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString url = m_services.config.publicURL();
                if (!url.isEmpty())
                    m_services.rendezvous.pushURL(url, m_services.hostName());
            },
            Qt::QueuedConnection);
    }
}

void BootSequence::advertise()
{
    AppConfig& config = m_services.config;
    m_services.advertiser.start(daemonPort(m_services.supervisor, config), config.publicURL(), m_services.hostName(),
                                m_services.version);
}

void BootSequence::runStartupTask()
{
    if (holdWhileSettingsUnreadable())
        return;
    // The registration runs on its own: a service that is slow or never answers (a DNS server
    // that never replies) must not keep the server from listening. Its device token reaches the
    // running server's credentials when it arrives.
    m_services.rendezvous.registerIfNeeded(m_services.hostName(), [] {});
    QPointer<BootSequence> self(this);
    // The callback may arrive after the boot sequence is destroyed; the QPointer turns that into
    // no call.
    m_services.resolveClaudeBin([self] {
        if (self)
            self->afterStartupAwaits();
    });
}

bool BootSequence::holdWhileSettingsUnreadable()
{
    UnreadableSettingsNotice* notice = m_services.unreadableSettings;
    if (!notice || notice->failure().isEmpty())
        return false;
    // On the first call of a hold: log once and listen for the failure text changing and for the
    // file becoming readable.
    if (!m_heldForSettings) {
        m_heldForSettings = true;
        ToviLog::warn(kBootCategory, notice->failure() + QStringLiteral("; the server is not started"));
        connect(notice, &UnreadableSettingsNotice::failureChanged, this, [this, notice] {
            // The flag is checked because the connection outlives the hold.
            if (m_heldForSettings)
                m_services.supervisor.holdForUnreadableSettings(notice->failure());
        });
        connect(notice, &UnreadableSettingsNotice::readable, this, &BootSequence::settingsBecameReadable);
    }
    m_services.supervisor.holdForUnreadableSettings(notice->failure());
    if (m_firstWindowOpened)
        notice->ask(); // else once the first window shows
    return true;
}

void BootSequence::settingsBecameReadable()
{
    // A readable signal with no hold pending does nothing.
    if (!m_heldForSettings)
        return;
    m_heldForSettings = false;
    ToviLog::info(kBootCategory, QStringLiteral("the settings file can be read again; starting up"));
    // What was loaded from the unreadable file were defaults: load the real values before
    // anything registers or starts with them.
    m_services.config.reload();
    m_services.rendezvous.reloadStoredRegistration();
    m_services.supervisor.releaseSettingsHold();
    // std::exchange tests and clears the flag together, so the tunnel and the advertisement start
    // here only if boot held them.
    if (std::exchange(m_reachabilityHeld, false)) {
        m_publicURL.reset(m_services.config.publicURL());
        startTunnel();
        advertise();
    }
    // Runs the task again; if the file cannot be read by then, it holds again.
    runStartupTask();
}

void BootSequence::afterStartupAwaits()
{
    // Only a stopped server is started, and any other status is left alone; bootPending is cleared
    // either way.
    if (m_services.supervisor.serverStatus().state == ServerState::stopped)
        startServer();
    m_services.supervisor.clearBootPending();
    // The guard takes its stored setting here, after the server start.
    m_services.sleepGuard.setEnabled(m_services.sleepGuard.isEnabledSetting());
    if (m_services.pruneWorktrees)
        m_services.pruneWorktrees();
}

void BootSequence::startServer()
{
    // While held, no server starts; the notice is asked to try the file again instead.
    if (m_heldForSettings) {
        m_services.unreadableSettings->tryAgain();
        return;
    }
    // One snapshot feeds both the credentials and the server, so the tokens they hold come from
    // the same read.
    const Config snapshot = m_services.config.snapshot();
    if (m_services.credentials) {
        m_services.credentials->setToken(snapshot.token);
        m_services.credentials->setAltToken(snapshot.altToken);
    }
    m_services.supervisor.start(snapshot, m_services.coordinator, m_services.keepAwake, m_services.credentials);
}

void BootSequence::onPublicURLChanged()
{
    if (m_reachabilityHeld)
        return; // what the file holds is published once it can be read
    // The settings notify equal assignments too: act on a new value only.
    const QString url = m_services.config.publicURL();
    // An empty URL is neither pushed nor advertised.
    if (!m_publicURL.changed(url) || url.isEmpty())
        return;
    const QString host = m_services.hostName();
    m_services.rendezvous.pushURL(url, host);
    // The advertisement restarts with the new URL and the current daemon port.
    m_services.advertiser.start(daemonPort(m_services.supervisor, m_services.config), url, host, m_services.version);
}

void BootSequence::openFirstWindow()
{
    m_services.windows.open(QString::fromLatin1(m_services.config.hasCompletedOnboarding() ? WindowOpener::kMain
                                                                                           : WindowOpener::kOnboarding));
}

void BootSequence::reportCompletion(DispatchReporter& reporter, const std::function<QString()>& hostName,
                                    const std::function<void(const QString&, const QString&)>& runNotArchived,
                                    const DispatchCompletion& completion)
{
    // A run that was not archived is logged and passed to runNotArchived when one is set; the
    // completion is reported either way.
    if (!completion.archived) {
        const QString title = QString::fromStdString(completion.noteTitle);
        const QString reason = QString::fromStdString(completion.archiveError);
        ToviLog::warn(kBootCategory, QStringLiteral("a run of \u201c%1\u201d was not saved: %2").arg(title, reason));
        if (runNotArchived)
            runNotArchived(title, reason);
    }
    const QString host = hostName();
    reporter.notifyDispatchComplete(std::nullopt, QString::fromStdString(completion.promptSummary), completion.exitCode,
                                    host);
    // For the record, success means exit code 0.
    reporter.record(completion.durationMs, completion.exitCode == 0);
}

} // namespace tovi::app
