/*
 * Adapts the health monitor, tunnel manager, rendezvous client and server supervisor to the
 * StatusSource interface. Each getter reads the current value from one of them on demand, and
 * every change signal they emit is forwarded to the single changed signal, so a listener rereads
 * all values on any change.
 */
#include "core/mainwindow/ServiceStatusSource.hpp"

#include "core/reachability/TunnelManager.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/server/ServerSupervisor.hpp"

namespace tovi::app {

ServiceStatusSource::ServiceStatusSource(HealthMonitor& health, TunnelManager& tunnel, Rendezvous& rendezvous,
                                         ServerSupervisor& supervisor, QObject* parent)
    : StatusSource(parent)
    , m_health(health)
    , m_tunnel(tunnel)
    , m_rendezvous(rendezvous)
    , m_supervisor(supervisor)
{
    // With this object as the connection context, the connections end when it is destroyed. The
    // four services are held by reference and must outlive it.
    connect(&health, &HealthMonitor::statusChanged, this, &StatusSource::changed);
    connect(&tunnel, &TunnelManager::stateChanged, this, &StatusSource::changed);
    connect(&supervisor, &ServerSupervisor::statusChanged, this, &StatusSource::changed);
    connect(&supervisor, &ServerSupervisor::indexedProjectCountChanged, this, &StatusSource::changed);
    connect(&rendezvous, &Rendezvous::isPairedChanged, this, &StatusSource::changed);
    connect(&rendezvous, &Rendezvous::pairedPhonesChanged, this, &StatusSource::changed);
}

HealthMonitor::OverallStatus ServiceStatusSource::healthStatus() const { return m_health.status(); }

TunnelState ServiceStatusSource::tunnelState() const { return m_tunnel.state(); }

ServerStatus ServiceStatusSource::serverStatus() const { return m_supervisor.serverStatus(); }

std::optional<bool> ServiceStatusSource::isPaired() const { return m_rendezvous.isPaired(); }

QList<std::optional<QString>> ServiceStatusSource::pairedPhoneNames() const
{
    // Keeps one entry per phone in the same order, with a missing name kept as nullopt, so
    // HomeModel::phoneLine can count every phone.
    QList<std::optional<QString>> names;
    for (const PairedPhone& phone : m_rendezvous.pairedPhones())
        names.append(phone.name);
    return names;
}

int ServiceStatusSource::indexedProjectCount() const { return m_supervisor.indexedProjectCount(); }

bool ServiceStatusSource::rendezvousConfigured() const { return m_rendezvous.serviceConfigured(); }

} // namespace tovi::app
