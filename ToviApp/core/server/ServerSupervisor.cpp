/*
 * Runs one HTTP server at a time on its own thread and reflects its life on the GUI thread.
 * start() creates a fresh Run, which is shared with the server thread and holds the server
 * pointer, the stop request, the finished flag and its condition variable under one mutex. The
 * server thread reports back only through post(), and each posted step checks that its Run is
 * still m_run, so reports from an earlier run are dropped. shutdown() requests a stop and waits a
 * bounded time for the finished flag.
 */
#include "core/server/ServerSupervisor.hpp"

#include "core/base/Clock.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/WorkerPool.hpp"
#include "power/KeepAwakeBridge.hpp"

#include <QCoreApplication>

#include <cerrno>

#include <pthread.h>

namespace tovi::app {

namespace {

const QString kCategory = QStringLiteral("tovi.server");

} // namespace

ServerSupervisor::ServerSupervisor(Clock& clock, Timer& indexTimer, ServerPools pools, ServerStores stores, LogSink log,
                                   QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_indexTimer(indexTimer)
    , m_pools(pools)
    , m_stores(stores)
    , m_log(std::move(log))
{
}

ServerSupervisor::~ServerSupervisor() { shutdown(); }

// Queues the step to the application object's thread. The QPointer drops the step if the
// supervisor has been destroyed meanwhile.
void ServerSupervisor::post(const QPointer<ServerSupervisor>& self, std::function<void(ServerSupervisor&)> step)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, step = std::move(step)] {
            if (self)
                step(*self);
        },
        Qt::QueuedConnection);
}

void ServerSupervisor::start(const Config& config, std::shared_ptr<LANPairCoordinator> coordinator,
                             std::shared_ptr<KeepAwakeBridge> keepAwake, std::shared_ptr<ServerCredentials> credentials)
{
    // A second start while one is starting or running is ignored.
    if (m_status.state == ServerState::running || m_status.state == ServerState::starting)
        return;
    clearBootPending();
    m_runningClaudeBin = QString::fromStdString(config.claudeBin);
    setStatus({ServerState::starting, {}});

    m_index = std::make_shared<ProjectIndex>(config, m_indexTimer);
    // The previous run ended (its status said so); its thread has returned or is returning.
    if (m_thread.joinable())
        m_thread.join();
    // Each start gets a new Run, so posts still queued from the previous thread compare unequal to
    // m_run.
    m_run = std::make_shared<Run>();
    m_run->contextHook = m_contextHook;
    m_thread = std::thread(&ServerSupervisor::serverThread, QPointer<ServerSupervisor>(this), m_run, m_pools, config,
                           m_index, std::move(coordinator), std::move(keepAwake), std::move(credentials), m_remoteAccess,
                           m_stores);
}

void ServerSupervisor::serverThread(QPointer<ServerSupervisor> self, std::shared_ptr<Run> run, ServerPools pools,
                                    Config config, std::shared_ptr<ProjectIndex> index,
                                    std::shared_ptr<LANPairCoordinator> coordinator,
                                    std::shared_ptr<KeepAwakeBridge> keepAwake,
                                    std::shared_ptr<ServerCredentials> credentials, std::function<void()> remoteAccess,
                                    ServerStores stores)
{
    ::pthread_setname_np(::pthread_self(), "tovi.server");

    // The project index is rebuilt on the maintenance pool alongside the server start; its count
    // is published on the GUI thread.
    pools.maintenance.async([self, index] {
        index->rebuild();
        index->installWatchers();
        const std::size_t count = index->count();
        post(self, [count](ServerSupervisor& s) { s.publishIndexed(count); });
    });
    // Running is reported as soon as the thread starts, before the port is bound; the port arrives
    // separately through runningPortChanged.
    post(self, [run](ServerSupervisor& s) {
        if (s.m_run == run)
            s.setStatus({ServerState::running, {}});
    });

    std::optional<ServerStatus> outcome;
    std::thread portWatch;
    try {
        // The server is built inside the try, so a construction error also ends as a failed
        // status.
        auto server = std::make_shared<Server>(config, *index, coordinator.get(), *keepAwake, stores, pools, serverRoutes(),
                                               ServerLimits{}, credentials, std::move(remoteAccess));
        if (run->contextHook)
            run->contextHook(server->contextForTesting());
        {
            // Publishing the server and checking stopRequested under the same lock closes a race:
            // a shutdown that ran before the server existed found nothing to stop, so the stop is
            // applied here.
            std::lock_guard lock(run->mutex);
            run->server = server;
            if (run->stopRequested)
                server->stop();
        }
        // waitUntilListening returns once run() has bound, failed or finished.
        portWatch = std::thread([self, run, server] {
            if (const auto port = server->waitUntilListening()) {
                post(self, [run, port = int(*port)](ServerSupervisor& s) {
                    if (s.m_run == run && s.m_runningPort != port) {
                        s.m_runningPort = port;
                        Q_EMIT s.runningPortChanged();
                    }
                });
            }
        });
        // run() blocks until the server stops; a normal return means stopped, not failed.
        server->run(false);
        outcome = ServerStatus{ServerState::stopped, {}};
    } catch (const ServerStartError& error) {
        // asio may report the socket error in a category of its own: compare the number as well.
        const bool inUse = error.code() == std::errc::address_in_use || error.code().value() == EADDRINUSE;
        // Only an address-in-use error records the configured port as portInUse; for other errors
        // it stays 0.
        outcome = ServerStatus{ServerState::failed, QString::fromStdString(error.what()), inUse ? int(config.port) : 0};
    } catch (const std::exception& error) {
        outcome = ServerStatus{ServerState::failed, QString::fromStdString(error.what())};
    } catch (...) {
        outcome = ServerStatus{ServerState::failed, QStringLiteral("the server stopped with an unknown error")};
    }
    // Joining first keeps any port post queued ahead of the final post below, so the port cannot
    // be set again after it is cleared.
    if (portWatch.joinable())
        portWatch.join();

    // Ignored if a newer run has started. Otherwise it clears the port, logs a failure and
    // publishes the outcome.
    post(self, [run, status = *outcome](ServerSupervisor& s) {
        if (s.m_run != run)
            return;
        if (s.m_runningPort != 0) {
            s.m_runningPort = 0;
            Q_EMIT s.runningPortChanged();
        }
        if (status.state == ServerState::failed && s.m_log)
            s.m_log(LogLevel::warn, kCategory, QStringLiteral("server failed to start: ") + status.failure);
        s.setStatus(status);
    });
    {
        // The finished flag is set under the mutex before the notification, so shutdown's
        // predicate wait cannot miss it.
        std::lock_guard lock(run->mutex);
        run->server.reset();
        run->finished = true;
    }
    run->ended.notify_all();
}

void ServerSupervisor::reindex()
{
    if (!m_index)
        return;
    // The lambda captures the current index by shared pointer, so a later start replacing m_index
    // does not affect this rebuild.
    m_pools.maintenance.async([self = QPointer<ServerSupervisor>(this), index = m_index] {
        const std::size_t count = index->rebuild();
        post(self, [count](ServerSupervisor& s) { s.publishIndexed(count); });
    });
}

int ServerSupervisor::runningPort() const { return m_runningPort; }

void ServerSupervisor::clearBootPending()
{
    if (!m_bootPending)
        return;
    m_bootPending = false;
    Q_EMIT bootPendingChanged();
}

// The server pointer is copied under the lock and used outside it; with no server, the result is
// 0.
std::size_t ServerSupervisor::endLiveRuns()
{
    std::shared_ptr<Server> server;
    if (std::shared_ptr<Run> run = m_run) {
        std::lock_guard lock(run->mutex);
        server = run->server;
    }
    return server ? server->endLiveRuns() : 0;
}

// Returns true when no thread exists or the thread finished within the bound; otherwise the thread
// is detached and the result is false.
bool ServerSupervisor::shutdown(std::chrono::milliseconds bound)
{
    if (!m_thread.joinable())
        return true;
    const std::shared_ptr<Run> run = m_run;
    bool ended = false;
    {
        std::unique_lock lock(run->mutex);
        // Setting stopRequested also stops a server that is constructed after this point.
        run->stopRequested = true;
        if (run->server)
            run->server->stop();
        ended = run->ended.wait_for(lock, bound, [&] { return run->finished; });
    }
    if (ended)
        m_thread.join();
    else
        m_thread.detach(); // the process is ending; a server that will not stop is left to it
    return ended;
}

void ServerSupervisor::holdForUnreadableSettings(const QString& failure)
{
    // A hold never replaces a starting or running status.
    if (m_status.state == ServerState::running || m_status.state == ServerState::starting)
        return;
    clearBootPending();
    ServerStatus held;
    held.state = ServerState::failed;
    held.failure = failure;
    // The same text goes into both fields, so releaseSettingsHold can tell a held failure apart
    // from an ordinary one.
    held.unreadableSettings = failure;
    setStatus(std::move(held));
}

void ServerSupervisor::releaseSettingsHold()
{
    // Only a held status is cleared, back to the default stopped status.
    if (!m_status.unreadableSettings.isEmpty())
        setStatus({});
}

void ServerSupervisor::setStatus(ServerStatus status)
{
    // ServerStatus has a defaulted ==, so statusChanged is emitted only on a real change.
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void ServerSupervisor::publishIndexed(std::size_t count)
{
    const int value = int(count);
    if (m_indexedCount != value) {
        m_indexedCount = value;
        Q_EMIT indexedProjectCountChanged();
    }
    // The time is updated and emitted even when the count is unchanged.
    m_lastIndexedAt = m_clock.now();
    Q_EMIT lastIndexedAtChanged();
}

} // namespace tovi::app
