#pragma once
// The views' status over the running services: the health monitor's verdict, the tunnel manager,
// the server supervisor and the rendezvous client's pairing and phones; changed() follows each of
// their change signals. GUI thread; the services must outlive it.
#include "core/mainwindow/StatusSource.hpp"

namespace tovi::app {

class HealthMonitor;
class TunnelManager;
class Rendezvous;
class ServerSupervisor;

class ServiceStatusSource final : public StatusSource {
    Q_OBJECT
public:
    ServiceStatusSource(HealthMonitor& health, TunnelManager& tunnel, Rendezvous& rendezvous, ServerSupervisor& supervisor,
                        QObject* parent = nullptr);

    HealthMonitor::OverallStatus healthStatus() const override;
    TunnelState tunnelState() const override;
    ServerStatus serverStatus() const override;
    std::optional<bool> isPaired() const override;
    QList<std::optional<QString>> pairedPhoneNames() const override;
    int indexedProjectCount() const override;
    bool rendezvousConfigured() const override;

private:
    HealthMonitor& m_health;
    TunnelManager& m_tunnel;
    Rendezvous& m_rendezvous;
    ServerSupervisor& m_supervisor;
};

} // namespace tovi::app
