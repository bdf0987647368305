#pragma once
// The real services as the start-up sequence and the tray menu see them where an interface spans
// more than one object or needs more than forwarding: the LAN pairing alerts, the push and
// telemetry senders, the updater. The adapted objects must outlive their adapters. GUI thread,
// except DispatchReporter's calls (any thread, as the senders are).
#include "core/shell/DispatchReporter.hpp"
#include "core/shell/LANApproverFactory.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/shell/UpdateCheck.hpp"

#include <functional>
#include <memory>

namespace tovi::app {

class AlertPort;
class Clock;
class NotificationSender;
class Rendezvous;
class TelemetrySender;
class UpdaterController;

// Builds the LAN pairing alerts over the real rendezvous client, for the coordinator the start-up
// sequence hands every server.
class LANPairApprovers final : public LANApproverFactory {
public:
    LANPairApprovers(Rendezvous& rendezvous, AlertPort& alerts, Clock& clock, PairingEnvironment environment)
        : m_rendezvous(rendezvous)
        , m_alerts(alerts)
        , m_clock(clock)
        , m_environment(std::move(environment))
    {
    }
    // Given to every approver made from now on (see LANPairUI::setApprovalObserver).
    void setApprovalObserver(std::function<void(const QString& phoneName)> observer)
    {
        m_approvalObserver = std::move(observer);
    }
    std::shared_ptr<LANPairApprover> makeApprover(AppConfig& config, RendezvousService& rendezvous,
                                                  std::shared_ptr<LANPairCoordinator> coordinator) override;

private:
    Rendezvous& m_rendezvous;
    AlertPort& m_alerts;
    Clock& m_clock;
    PairingEnvironment m_environment;
    std::function<void(const QString&)> m_approvalObserver;
};

class SenderDispatchReporter final : public DispatchReporter {
public:
    SenderDispatchReporter(NotificationSender& notifications, TelemetrySender& telemetry)
        : m_notifications(notifications)
        , m_telemetry(telemetry)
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
