#pragma once
// The port the tunnel and the local-network advertisement point at: the port the server is bound
// to while it runs, otherwise the configured one (before the first start, while a start has not
// bound yet, after a server stopped or failed). GUI thread.
namespace tovi::app {

class AppConfig;
class ServerStatusReader;

int daemonPort(const ServerStatusReader& server, const AppConfig& config);

} // namespace tovi::app
