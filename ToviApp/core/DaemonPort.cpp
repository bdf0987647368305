/*
 * Chooses the port the server actually bound while it is running, otherwise the configured port.
 */
#include "core/DaemonPort.hpp"

#include "core/AppConfig.hpp"
#include "core/ServerStatusReader.hpp"

namespace tovi::app {

int daemonPort(const ServerStatusReader& server, const AppConfig& config)
{
    const int bound = server.runningPort();
    return server.serverStatus().state == ServerState::running && bound > 0 ? bound : config.port();
}

} // namespace tovi::app
