/*
 * Gives quick send the daemon's port and current token, but only while the supervisor reports a
 * running server with a bound port.
 */
#include "core/server/DaemonEndpoint.hpp"

#include "core/server/ServerStatusReader.hpp"
#include "http/ServerCredentials.hpp"

namespace tovi::app {

RunningServerEndpoint::RunningServerEndpoint(const ServerStatusReader& server, const tovi::ServerCredentials& credentials)
    : m_server(server)
    , m_credentials(credentials)
{
}

std::optional<DaemonEndpoint> RunningServerEndpoint::daemonEndpoint() const
{
    const int port = m_server.runningPort();
    // A running state with port 0 (not yet bound) still gives no endpoint.
    if (m_server.serverStatus().state != ServerState::running || port <= 0)
        return std::nullopt;
    // The token is read from the credential holder at each call, so a changed token is picked up.
    return DaemonEndpoint{port, QString::fromStdString(m_credentials.token())};
}

} // namespace tovi::app
