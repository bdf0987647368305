/*
 * Gives each small service interface a real implementation by forwarding its calls to the object
 * that does the work. Only the health adapter changes data: it converts the monitor's status into
 * OverallHealth and relays its change signal. The approver factory refuses a coordinator that is
 * not the shared one, and the update check relays the updater's availability signal.
 */
#include "core/ServiceAdapters.hpp"

#include "core/BonjourAdvertiser.hpp"
#include "core/LANPairUI.hpp"
#include "core/NotificationSender.hpp"
#include "core/Rendezvous.hpp"
#include "core/TelemetrySender.hpp"
#include "core/ToviLog.hpp"
#include "core/TunnelManager.hpp"
#include "core/QuickSend.hpp"
#include "core/UpdaterController.hpp"

namespace tovi::app {

void RendezvousServiceAdapter::registerIfNeeded(const QString& host, std::function<void()> done)
{
    m_rendezvous.registerIfNeeded(host, std::move(done));
}

void RendezvousServiceAdapter::pushURL(const QString& url, const QString& host)
{
    m_rendezvous.pushURL(url, host);
}

void TunnelServiceAdapter::start(int daemonPort, std::function<void(const QString& url)> onURLAssigned)
{
    m_tunnel.start(daemonPort, std::move(onURLAssigned));
}

void TunnelServiceAdapter::stop()
{
    m_tunnel.stop();
}

void AdvertiserServiceAdapter::start(int daemonPort, const QString& tunnelURL, const QString& host,
                                     const QString& version)
{
    m_advertiser.start(daemonPort, tunnelURL, host, version);
}

void AdvertiserServiceAdapter::stop()
{
    m_advertiser.stop();
}

HealthServiceAdapter::HealthServiceAdapter(HealthMonitor& monitor, ServerStatusReader& supervisor,
                                           RecoverableTunnel& tunnel, AppConfig& config, QObject* parent)
    : HealthService(parent), m_monitor(monitor), m_supervisor(supervisor), m_tunnel(tunnel), m_config(config)
{
    // Relays the monitor's signal as the service's own, so listeners re-read status(), which
    // converts on each call.
    connect(&m_monitor, &HealthMonitor::statusChanged, this, &HealthService::statusChanged);
}

void HealthServiceAdapter::start()
{
    // Hands the monitor the supervisor, tunnel and settings stored at construction; no other call
    // starts it.
    m_monitor.start(m_supervisor, m_tunnel, m_config);
}

OverallHealth HealthServiceAdapter::status() const
{
    return convert(m_monitor.status());
}

// Only amber and red carry the monitor's reason; green and starting carry none.
OverallHealth HealthServiceAdapter::convert(const HealthMonitor::OverallStatus& status)
{
    switch (status.kind()) {
    case HealthMonitor::OverallStatus::Kind::green:
        return {OverallHealth::Level::green, {}};
    case HealthMonitor::OverallStatus::Kind::amber:
        return {OverallHealth::Level::amber, status.reason()};
    case HealthMonitor::OverallStatus::Kind::red:
        return {OverallHealth::Level::red, status.reason()};
    case HealthMonitor::OverallStatus::Kind::starting:
        break;
    }
    return {OverallHealth::Level::starting, {}};
}

void QuickSendHotKey::registerHotkey()
{
    m_quickSend.registerHotkey();
}

// The RendezvousService argument is unused; the alerts are built over the Rendezvous held here.
// The coordinator must be the very object that m_coordinatorSource returns, because the alerts
// need a shared_ptr to it. If there is no source, the source returns null, or the object differs,
// an error is logged and null is returned, which leaves LAN approvals off.
std::shared_ptr<LANPairApprover> LANPairApprovers::makeApprover(AppConfig& config, RendezvousService&,
                                                                LANPairCoordinator& coordinator)
{
    std::shared_ptr<LANPairCoordinator> shared = m_coordinatorSource ? m_coordinatorSource() : nullptr;
    if (!shared || shared.get() != &coordinator) {
        ToviLog::error(QStringLiteral("tovi.pairing"),
                       QStringLiteral("LAN pairing approvals are off: the coordinator is not the shared one"));
        return nullptr;
    }
    auto ui = LANPairUI::create(&config, &m_rendezvous, shared, m_alerts, m_clock, m_environment);
    // The observer is copied into this approver when it is made, so a later setApprovalObserver
    // does not reach approvers that already exist.
    ui->setApprovalObserver(m_approvalObserver);
    return ui;
}

void SenderDispatchReporter::notifyDispatchComplete(const std::optional<QString>& noteTitle, const QString& summary,
                                                    int exitCode, const QString& host)
{
    // The notification and telemetry senders each get their own forwarded call, with the arguments
    // unchanged.
    m_notifications.notifyDispatchComplete(noteTitle, summary, exitCode, host);
}

void SenderDispatchReporter::record(std::int64_t durationMs, bool ok)
{
    m_telemetry.record(durationMs, ok);
}

UpdaterUpdateCheck::UpdaterUpdateCheck(UpdaterController& updater, QObject* parent)
    : UpdateCheck(parent), m_updater(updater)
{
    // Relays the updater's availability signal, so menus re-read canCheckForUpdates().
    connect(&m_updater, &UpdaterController::canCheckForUpdatesChanged, this, &UpdateCheck::canCheckForUpdatesChanged);
}

bool UpdaterUpdateCheck::canCheckForUpdates() const
{
    return m_updater.canCheckForUpdates();
}

void UpdaterUpdateCheck::checkForUpdates()
{
    m_updater.checkForUpdates();
}

} // namespace tovi::app
