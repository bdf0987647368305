#pragma once
// The real services as the start-up sequence, the quit and the tray menu see them: each adapter
// forwards the small service interface to the object that does the work (the rendezvous client,
// the tunnel manager, the mDNS advertiser, the health monitor, the quick-send hot key, the LAN
// pairing alerts, the push and telemetry senders, the updater). The adapted objects must outlive
// their adapters. GUI thread, except DispatchReporter's calls (any thread, as the senders are).
#include "core/AdvertiserService.hpp"
#include "core/DispatchReporter.hpp"
#include "core/HealthMonitor.hpp"
#include "core/HealthService.hpp"
#include "core/HotKeyService.hpp"
#include "core/LANApproverFactory.hpp"
#include "core/PairingPayloadBuilder.hpp"
#include "core/RendezvousService.hpp"
#include "core/TunnelService.hpp"
#include "core/UpdateCheck.hpp"

#include <functional>
#include <memory>

namespace tovi::app {

class AlertPort;
class BonjourAdvertiser;
class Clock;
class NotificationSender;
class QuickSend;
class Rendezvous;
class ServerStatusReader;
class TelemetrySender;
class TunnelManager;
class UpdaterController;

class RendezvousServiceAdapter final : public RendezvousService {
public:
    explicit RendezvousServiceAdapter(Rendezvous& rendezvous) : m_rendezvous(rendezvous) {}
    void registerIfNeeded(const QString& host, std::function<void()> done) override;
    void pushURL(const QString& url, const QString& host) override;

private:
    Rendezvous& m_rendezvous;
};

class TunnelServiceAdapter final : public TunnelService {
public:
    explicit TunnelServiceAdapter(TunnelManager& tunnel) : m_tunnel(tunnel) {}
    void start(int daemonPort, std::function<void(const QString& url)> onURLAssigned) override;
    void stop() override;

private:
    TunnelManager& m_tunnel;
};

class AdvertiserServiceAdapter final : public AdvertiserService {
public:
    explicit AdvertiserServiceAdapter(BonjourAdvertiser& advertiser) : m_advertiser(advertiser) {}
    void start(int daemonPort, const QString& tunnelURL, const QString& host, const QString& version) override;
    void stop() override;

private:
    BonjourAdvertiser& m_advertiser;
};

// start() starts the monitor over the supervisor, tunnel and settings given here.
class HealthServiceAdapter final : public HealthService {
public:
    HealthServiceAdapter(HealthMonitor& monitor, ServerStatusReader& supervisor, RecoverableTunnel& tunnel,
                         AppConfig& config, QObject* parent = nullptr);
    void start() override;
    OverallHealth status() const override;

    static OverallHealth convert(const HealthMonitor::OverallStatus& status);

private:
    HealthMonitor& m_monitor;
    ServerStatusReader& m_supervisor;
    RecoverableTunnel& m_tunnel;
    AppConfig& m_config;
};

class QuickSendHotKey final : public HotKeyService {
public:
    explicit QuickSendHotKey(QuickSend& quickSend) : m_quickSend(quickSend) {}
    void registerHotkey() override;

private:
    QuickSend& m_quickSend;
};

// Builds the LAN pairing alerts over the real rendezvous client. The coordinator handed to
// makeApprover must be the one `coordinatorSource` shares (the start-up sequence's); the alerts
// hold it weakly, so a coordinator known only by reference gets no approver.
class LANPairApprovers final : public LANApproverFactory {
public:
    LANPairApprovers(Rendezvous& rendezvous, AlertPort& alerts, Clock& clock, PairingEnvironment environment)
        : m_rendezvous(rendezvous), m_alerts(alerts), m_clock(clock), m_environment(std::move(environment))
    {
    }
    void setCoordinatorSource(std::function<std::shared_ptr<LANPairCoordinator>()> source)
    {
        m_coordinatorSource = std::move(source);
    }
    // Given to every approver made from now on (see LANPairUI::setApprovalObserver).
    void setApprovalObserver(std::function<void(const QString& phoneName)> observer)
    {
        m_approvalObserver = std::move(observer);
    }
    std::shared_ptr<LANPairApprover> makeApprover(AppConfig& config, RendezvousService& rendezvous,
                                                  LANPairCoordinator& coordinator) override;

private:
    Rendezvous& m_rendezvous;
    AlertPort& m_alerts;
    Clock& m_clock;
    PairingEnvironment m_environment;
    std::function<std::shared_ptr<LANPairCoordinator>()> m_coordinatorSource;
    std::function<void(const QString&)> m_approvalObserver;
};

class SenderDispatchReporter final : public DispatchReporter {
public:
    SenderDispatchReporter(NotificationSender& notifications, TelemetrySender& telemetry)
        : m_notifications(notifications), m_telemetry(telemetry)
    {
    }
    void notifyDispatchComplete(const std::optional<QString>& noteTitle, const QString& summary, int exitCode,
                                const QString& host) override;
    void record(std::int64_t durationMs, bool ok) override;

private:
    NotificationSender& m_notifications;
    TelemetrySender& m_telemetry;
};

class UpdaterUpdateCheck final : public UpdateCheck {
public:
    explicit UpdaterUpdateCheck(UpdaterController& updater, QObject* parent = nullptr);
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

private:
    UpdaterController& m_updater;
};

} // namespace tovi::app
