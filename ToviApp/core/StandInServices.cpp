/*
 * Services that do nothing and end at once. The exception is ServerOnlyHealth, which derives the
 * overall health from the server supervisor's state alone and relays its status signal.
 */
#include "core/StandInServices.hpp"

#include "core/ServerSupervisor.hpp"

#include <QCoreApplication>

namespace tovi::app {

void StandInRendezvous::registerIfNeeded(const QString&, std::function<void()> done)
{
    // Queued on the application object, so done runs on a later event-loop pass rather than inside
    // the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}

ServerOnlyHealth::ServerOnlyHealth(ServerSupervisor& supervisor, QObject* parent)
    : HealthService(parent), m_supervisor(supervisor)
{
    connect(&m_supervisor, &ServerSupervisor::statusChanged, this, &HealthService::statusChanged);
}

OverallHealth ServerOnlyHealth::status() const
{
    // A failed server carries the supervisor's failure text; any state other than running or
    // failed reads as starting.
    switch (m_supervisor.serverStatus().state) {
    case ServerState::running:
        return {OverallHealth::Level::green, {}};
    case ServerState::failed:
        return {OverallHealth::Level::red, m_supervisor.serverStatus().failure};
    default:
        return {OverallHealth::Level::starting, {}};
    }
}

} // namespace tovi::app
