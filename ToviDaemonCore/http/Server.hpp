#pragma once
// The daemon's HTTP/1.1 server. Construction builds the run dispatcher, starts the one login-shell
// PATH capture of the process and queues the artifact store's start-up maintenance on the
// maintenance pool; run() binds
// 0.0.0.0:<port> (first raising the soft descriptor limit to the hard one), prints the listening
// line and blocks the calling thread until the listening socket closes (stop(), or SIGINT/SIGTERM
// when trapping signals). Each accepted connection gets
// its own HTTPSession on one of the event loops (one per core), which answers from the route table
// the server was given. Project index, keep-awake bridge, LAN-pairing coordinator, stores and pools
// are held by reference and must outlive run() and every run it started.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "config/Config.hpp"
#include "http/ServerContext.hpp"

namespace tovi {

class EventLoopGroup;
class Listener;

// A failed start: the port is taken or out of range, permission is denied, the (live) token is empty.
// `code()` holds the socket error when binding failed (std::errc::address_in_use: another
// program holds the port), otherwise it is empty.
class ServerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ServerStartError(const std::string& what, std::error_code code)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    std::error_code code() const { return m_code; }

private:
    std::error_code m_code;
};

class Server {
public:
    // `credentials`: the tokens to accept, changeable while the server runs (the application owns
    // them and changes them); null builds them from config.token and config.altToken.
    // `remoteAccessAccepted`: see ServerContext; called on the loop threads.
    // `stores`, `pools`: see RouteContext.hpp. `routes`: what the server answers (serverRoutes()).
    Server(Config config, ProjectIndex& index, LANPairCoordinator* lanPairCoordinator, KeepAwakeBridge& keepAwake,
           ServerStores stores, ServerPools pools, RouteTable routes, ServerLimits limits = {},
           std::shared_ptr<ServerCredentials> credentials = nullptr, std::function<void()> remoteAccessAccepted = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Throws ServerStartError when the server cannot start (nothing printed, no thread left).
    // Otherwise returns once the listening socket has closed and every loop has stopped.
    void run(bool trapSignals);

    // Closes the listening socket (any thread); run() then shuts down and returns.
    void stop();
    // For quitting: ends the unit of every run this server's dispatcher has going, and of every
    // run it starts from now on (any thread); nothing waits for their processes or archiving.
    // Returns how many runs were asked. With trapped signals, SIGINT and SIGTERM do this too.
    std::size_t endLiveRuns();
    // The port actually bound (port 0 asks the system for a free one); 0 until bound.
    std::uint16_t boundPort() const;
    // Waits until run() has bound (the port) or failed or finished (nullopt).
    std::optional<std::uint16_t> waitUntilListening() const;

    const ServerContext& context() const { return m_context; }
    // While listening: lets every event loop run what was queued on it, twice (so that what one
    // loop posted to another meanwhile has run too), then sums the bytes every open connection
    // has queued and its socket has not taken. For tests of the bounds on output.
    std::size_t unsentOutputBytesForTesting() const;
    // Before run(): lets tests set the peer address requests report (PeerAddressSeam).
    ServerContext& contextForTesting() { return m_context; }

private:
    const Config m_config;
    std::shared_ptr<Dispatcher> m_dispatcher; // shared with run starts still queued when the server goes
    ServerContext m_context;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    enum class State { constructed, listening, finished } m_state = State::constructed;
    std::uint16_t m_boundPort = 0;
    bool m_stopRequested = false;
    std::shared_ptr<Listener> m_listener;
    EventLoopGroup* m_loops = nullptr; // while listening
};

} // namespace tovi
