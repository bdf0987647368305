#include "http/Server.hpp"

#include "http/ServerCredentials.hpp"

#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include "http/EventLoopGroup.hpp"
#include "http/FileRoutes.hpp"
#include "http/PeerConnections.hpp"
#include "http/StreamBacklogs.hpp"
#include "http/TcpConnection.hpp"
#include "platform/DescriptorLimit.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/WorkerPool.hpp"
#include "run/Dispatcher.hpp"
#include "run/LoginShellPath.hpp"
#include "run/RunServices.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

namespace tovi {

// The listening socket, its accept loop and the optional signal handling, all on the first loop.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(EventLoopGroup& group, const ServerContext& context, std::function<void()> onSignal)
        : m_group(group)
        , m_context(context)
        , m_home(group.loop(0))
        , m_acceptor(m_home->context())
        , m_retry(m_home->context())
        , m_onSignal(std::move(onSignal))
        , m_peers(std::make_shared<PeerConnections>(context.limits.maxConnectionsPerPeer,
                                                    context.limits.maxConnectionsPerLocalPeer))
    {
    }

    // On the calling thread, before the loops see the acceptor.
    void bind(std::uint16_t port)
    {
        using asio::ip::tcp;
        const tcp::endpoint endpoint(asio::ip::make_address_v4("0.0.0.0"), port);
        // Close-on-exec from the start: a program started by this process (an opener, a terminal)
        // must never hold the port after we end.
        asio::error_code ec;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0)
            ec.assign(errno, asio::error::get_system_category());
        else if (m_acceptor.assign(endpoint.protocol(), fd, ec); ec)
            ::close(fd);
        if (!ec)
            m_acceptor.non_blocking(true, ec); // a connection reset while queued must not block accept4
        if (!ec)
            m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            m_acceptor.bind(endpoint, ec);
        if (!ec)
            m_acceptor.listen(256, ec);
        if (ec)
            throw ServerStartError("bind 0.0.0.0:" + std::to_string(port) + ": " + ec.message(), ec);
        m_port = m_acceptor.local_endpoint(ec).port();
    }

    std::uint16_t port() const { return m_port; }

    // On the calling thread, before the listening line: a SIGINT or SIGTERM that comes as soon as
    // the line is out already finds its handler (it is queued until the wait below runs).
    void trapSignals()
    {
        m_signals.emplace(m_home->context(), SIGINT, SIGTERM);
        waitForSignal();
    }

    void start()
    {
        asio::post(m_home->context(), [self = shared_from_this()] { self->accept(); });
    }

    void close()
    {
        asio::post(m_home->context(), [self = shared_from_this()] {
            asio::error_code ec;
            self->m_acceptor.close(ec);
            self->m_retry.cancel();
            if (self->m_signals)
                self->m_signals->cancel(ec);
        });
    }

private:
    // asio accepts with plain accept(), whose descriptor a program started on another thread could
    // inherit before anyone marks it: the loop waits for readiness and accepts close-on-exec itself.
    void accept()
    {
        if (!m_acceptor.is_open())
            return;
        try {
            m_acceptor.async_wait(asio::ip::tcp::acceptor::wait_read,
                                  [self = shared_from_this()](const asio::error_code& ec) {
                                      if (ec == asio::error::operation_aborted || !self->m_acceptor.is_open())
                                          return;
                                      if (ec) {
                                          self->retryAcceptSoon();
                                          return;
                                      }
                                      self->acceptOne();
                                  });
        } catch (const std::exception& e) {
            // Starting the wait can need resources too (a descriptor, memory): the accept loop
            // must not end here, or the server would never take a connection again.
            files::logLine(std::string("tovi-daemon: accepting failed: ") + e.what());
            retryAcceptSoon();
        }
    }

    void acceptOne()
    {
        const int fd = ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // Nothing queued after all, or a connection that ended while queued: wait again.
            if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR || error == EPROTO)
                accept();
            else
                retryAcceptSoon(); // out of descriptors and the like
            return;
        }
        std::shared_ptr<EventLoop> target;
        std::optional<asio::ip::tcp::socket> socket;
        asio::error_code assignError;
        try {
            target = m_group.next();
            socket.emplace(target->context());
            socket->assign(m_protocol, fd, assignError);
        } catch (const std::exception& e) {
            files::logLine(std::string("tovi-daemon: accepting failed: ") + e.what());
            assignError = asio::error::no_memory;
        }
        if (assignError) {
            ::close(fd);
            retryAcceptSoon();
            return;
        }
        // One host must not hold every descriptor: above its limit a connection is closed at
        // once, unanswered.
        asio::error_code peerError;
        const auto remote = socket->remote_endpoint(peerError);
        std::shared_ptr<void> slot = peerError ? nullptr : m_peers->admit(remote.address());
        if (slot) {
            handOver(target, std::move(*socket), std::move(slot));
        } else {
            asio::error_code closeError;
            socket->close(closeError);
        }
        accept();
    }

    // Waits a moment instead of spinning, then accepts again.
    void retryAcceptSoon()
    {
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([self = shared_from_this()](const asio::error_code& waitError) {
            if (!waitError)
                self->accept();
        });
    }

    void handOver(const std::shared_ptr<EventLoop>& target, asio::ip::tcp::socket socket, std::shared_ptr<void> slot)
    {
        const ServerContext* context = &m_context;
        // Through the loop's own post: a loop that has stopped drops the socket (closing it)
        // instead of keeping it in a queue that never runs.
        auto handed = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
        target->post([target, context, handed, slot = std::move(slot)]() mutable {
            auto connection = std::make_shared<TcpConnection>(target, std::move(*handed));
            connection->holdPeerSlot(std::move(slot));
            connection->start(*context);
        });
    }

    void waitForSignal()
    {
        m_signals->async_wait([self = shared_from_this()](const asio::error_code& ec, int) {
            if (ec)
                return;
            files::logLine("\ntovi-daemon: shutting down (graceful)", LineSink::Level::info);
            if (self->m_onSignal)
                self->m_onSignal();
            self->waitForSignal();
        });
    }

    EventLoopGroup& m_group;
    const ServerContext& m_context;
    const std::shared_ptr<EventLoop> m_home;
    asio::ip::tcp::acceptor m_acceptor;
    const asio::ip::tcp m_protocol = asio::ip::tcp::v4();
    asio::steady_timer m_retry;
    std::optional<asio::signal_set> m_signals;
    std::function<void()> m_onSignal;
    const std::shared_ptr<PeerConnections> m_peers;
    std::uint16_t m_port = 0;
};

Server::Server(Config config, ProjectIndex& index, LANPairCoordinator* lanPairCoordinator, KeepAwakeBridge& keepAwake,
               ServerStores stores, ServerPools pools, RouteTable routes, ServerLimits limits,
               std::shared_ptr<ServerCredentials> credentials, std::function<void()> remoteAccessAccepted)
    : m_config(std::move(config))
    , m_dispatcher(std::make_shared<Dispatcher>(m_config, stores.runs.loginShell, stores.runs.runSupervisor,
                                                stores.runs.environment, stores.runs.onComplete))
    , m_context{RouteContext{m_config, index, *m_dispatcher, keepAwake, stores, pools.requests, lanPairCoordinator},
                std::make_shared<const RouteTable>(std::move(routes)), limits}
{
    m_context.route.dispatcherOwner = m_dispatcher;
    m_context.remoteAccessAccepted = std::move(remoteAccessAccepted);
    m_context.streamBacklogs = std::make_shared<StreamBacklogs>(limits.maxStreamBacklogTotalBytes);
    m_context.credentials = credentials ? std::move(credentials)
                                        : std::make_shared<ServerCredentials>(m_config.token, m_config.altToken);
    stores.runs.loginShell.prime();
    m_context.route.startedAt = RouteContext::nowMilliseconds();
    // The store runs this once per process, however many servers are built.
    ArtifactStore& artifacts = stores.artifacts;
    NoteStore& notes = stores.notes;
    pools.maintenance.async([&artifacts, &notes] { artifacts.startupMaintenance(notes); });
}

Server::~Server() = default;

void Server::run(bool trapSignals)
{
    auto fail = [this](const std::string& text, std::error_code code = {}) {
        {
            std::lock_guard lock(m_mutex);
            m_state = State::finished;
        }
        m_changed.notify_all();
        throw ServerStartError(text, code);
    };
    if (m_context.credentials->token().empty())
        fail("the daemon token is empty; refusing to start without one");
    if (m_config.port < 0 || m_config.port > 65535)
        fail("port " + std::to_string(m_config.port) + " is outside 0-65535");

    // Every connection holds a descriptor: use all the system allows this process.
    (void)descriptors::raiseSoftToHard();
    EventLoopGroup group(threads::availableCores());
    // On SIGINT or SIGTERM every run's processes end with the daemon, before anything is waited for.
    auto listener = std::make_shared<Listener>(group, m_context, [this] {
        endLiveRuns();
        stop();
    });
    try {
        listener->bind(std::uint16_t(m_config.port));
    } catch (const ServerStartError& e) {
        listener.reset();
        group.shutdown();
        fail(e.what(), e.code());
    }

    if (trapSignals)
        listener->trapSignals();
    files::printLine("  Tovi daemon listening on :" + std::to_string(listener->port()));
    {
        std::lock_guard lock(m_mutex);
        m_listener = listener;
        m_loops = &group;
        m_boundPort = listener->port();
        m_state = State::listening;
    }
    m_changed.notify_all();
    listener->start();

    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopRequested; });
    }
    listener->close();
    group.shutdown();
    {
        std::lock_guard lock(m_mutex);
        m_listener.reset();
        m_loops = nullptr;
        m_state = State::finished;
    }
    listener.reset();
    m_changed.notify_all();
}

void Server::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_changed.notify_all();
}

std::size_t Server::endLiveRuns() { return m_dispatcher->endLiveRuns(); }

std::size_t Server::unsentOutputBytesForTesting() const
{
    std::vector<std::shared_ptr<EventLoop>> loops;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; m_loops && i < m_loops->size(); ++i)
            loops.push_back(m_loops->loop(i));
    }
    auto onEveryLoop = [&loops](const std::function<std::size_t(EventLoop&)>& probe) {
        std::vector<std::future<std::size_t>> answers;
        for (const std::shared_ptr<EventLoop>& loop : loops) {
            auto answer = std::make_shared<std::promise<std::size_t>>();
            answers.push_back(answer->get_future());
            loop->post([answer, loop = loop.get(), probe] { answer->set_value(probe(*loop)); });
        }
        std::size_t sum = 0;
        for (auto& answer : answers) {
            try {
                sum += answer.get();
            } catch (const std::future_error&) {
                // The loop stopped before it ran the probe: it holds nothing any more.
            }
        }
        return sum;
    };
    onEveryLoop([](EventLoop&) { return std::size_t(0); });
    return onEveryLoop([](EventLoop& loop) { return loop.unsentOutputBytes(); });
}

std::uint16_t Server::boundPort() const
{
    std::lock_guard lock(m_mutex);
    return m_boundPort;
}

std::optional<std::uint16_t> Server::waitUntilListening() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::constructed; });
    if (m_state == State::listening)
        return m_boundPort;
    return std::nullopt;
}

} // namespace tovi
