#pragma once
// Home's read-only view of the running services: the health monitor's verdict, the tunnel, the
// rendezvous client's pairing and phones, and the supervisor's project count; changed() follows
// each of their change signals.
#include "core/HomeSources.hpp"

namespace tovi::app {

class HealthMonitor;
class TunnelManager;
class Rendezvous;
class ServerSupervisor;

class ServiceHomeSources final : public HomeSources {
    Q_OBJECT
public:
    ServiceHomeSources(HealthMonitor& health, TunnelManager& tunnel, Rendezvous& rendezvous,
                       ServerSupervisor& supervisor, QObject* parent = nullptr);

    HealthMonitor::OverallStatus healthStatus() const override;
    TunnelState tunnelState() const override;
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
