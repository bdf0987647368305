/*
 * Picks the bound port while the server runs, otherwise the configured port.
 */
#include "core/server/DaemonPort.hpp"

#include "core/config/AppConfig.hpp"
#include "core/server/ServerStatusReader.hpp"

namespace tovi::app {

int daemonPort(const ServerStatusReader& server, const AppConfig& config)
{
    const int bound = server.runningPort();
    // While starting, the bound port is 0, so the configured port is used.
    return server.serverStatus().state == ServerState::running && bound > 0 ? bound : config.port();
}

} // namespace tovi::app
