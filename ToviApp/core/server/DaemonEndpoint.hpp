#pragma once
// Where quick send reaches the daemon: the port the running server bound and the token it accepts
// now. Nothing while no server runs.
#include <QString>

#include <optional>

namespace tovi {
class ServerCredentials;
}

namespace tovi::app {

class ServerStatusReader;

struct DaemonEndpoint {
    int port = 0;
    QString token;
};

class DaemonEndpointSource {
public:
    virtual ~DaemonEndpointSource() = default;
    // GUI thread.
    virtual std::optional<DaemonEndpoint> daemonEndpoint() const = 0;
};

// The running server as the supervisor reports it, with the live credential holder's token.
class RunningServerEndpoint final : public DaemonEndpointSource {
public:
    RunningServerEndpoint(const ServerStatusReader& server, const tovi::ServerCredentials& credentials);
    std::optional<DaemonEndpoint> daemonEndpoint() const override;

private:
    const ServerStatusReader& m_server;
    const tovi::ServerCredentials& m_credentials;
};

} // namespace tovi::app
