/*
 * Gives the home screen one read-only view of the health monitor, tunnel, rendezvous client and
 * server supervisor. Each getter reads straight from its service, and all five change signals
 * collapse into the single changed() signal, after which a reader should re-read every value.
 */
#include "core/ServiceHomeSources.hpp"

#include "core/Rendezvous.hpp"
#include "core/ServerSupervisor.hpp"
#include "core/TunnelManager.hpp"

namespace tovi::app {

ServiceHomeSources::ServiceHomeSources(HealthMonitor& health, TunnelManager& tunnel, Rendezvous& rendezvous,
                                       ServerSupervisor& supervisor, QObject* parent)
    : HomeSources(parent)
    , m_health(health)
    , m_tunnel(tunnel)
    , m_rendezvous(rendezvous)
    , m_supervisor(supervisor)
{
    // changed() carries no detail, so any one of these signals means every getter may have a new
    // value.
    connect(&health, &HealthMonitor::statusChanged, this, &HomeSources::changed);
    connect(&tunnel, &TunnelManager::stateChanged, this, &HomeSources::changed);
    connect(&rendezvous, &Rendezvous::isPairedChanged, this, &HomeSources::changed);
    connect(&rendezvous, &Rendezvous::pairedPhonesChanged, this, &HomeSources::changed);
    connect(&supervisor, &ServerSupervisor::indexedProjectCountChanged, this, &HomeSources::changed);
}

HealthMonitor::OverallStatus ServiceHomeSources::healthStatus() const { return m_health.status(); }

TunnelState ServiceHomeSources::tunnelState() const { return m_tunnel.state(); }

std::optional<bool> ServiceHomeSources::isPaired() const { return m_rendezvous.isPaired(); }

// Keeps the rendezvous client's order and one entry per phone; a phone without a name gives
// nullopt.
QList<std::optional<QString>> ServiceHomeSources::pairedPhoneNames() const
{
    QList<std::optional<QString>> names;
    for (const PairedPhone& phone : m_rendezvous.pairedPhones())
        names.append(phone.name);
    return names;
}

int ServiceHomeSources::indexedProjectCount() const { return m_supervisor.indexedProjectCount(); }

bool ServiceHomeSources::rendezvousConfigured() const { return m_rendezvous.serviceConfigured(); }

} // namespace tovi::app
