#pragma once
// Runs the daemon's HTTP server inside the application, on a thread of its own ("tovi.server"),
// with the project index of the most recent start. Published state changes only on the GUI
// thread; the server thread never waits for it. There is no stop besides shutdown() at exit: a
// started server lives until its run fails or the process ends. A failed server can be started
// again, with a fresh index and thread. A failed start is logged once, at warn, with its error.
#include "config/Config.hpp"
#include "core/base/ServiceLog.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "http/ServerContext.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tovi {
class KeepAwakeBridge;
class LANPairCoordinator;
class ProjectIndex;
class Server;
class ServerCredentials;
class Timer;
class WorkerPool;
}

namespace tovi::app {

class Clock;

class ServerSupervisor : public QObject, public ServerStatusReader {
    Q_OBJECT
public:
    // `indexTimer`: what its project indexes wait on; `pools`: what every server it starts hands its
    // work to (the maintenance pool also builds the project indexes: a build takes long); `stores`:
    // what every server serves and archives into. All outlive the supervisor and every server it let go.
    ServerSupervisor(Clock& clock, Timer& indexTimer, ServerPools pools, ServerStores stores, LogSink log = {},
                     QObject* parent = nullptr);
    ~ServerSupervisor() override; // shutdown()
    ServerSupervisor(const ServerSupervisor&) = delete;
    ServerSupervisor& operator=(const ServerSupervisor&) = delete;

    // GUI thread. Ignored while starting or running. Otherwise builds a new project index from
    // `config` and starts the server thread, which queues the index's first build, publishes
    // running, builds the server (the coordinator may be null: no LAN pairing) and runs it.
    // `credentials`, when given, are the live tokens the server accepts.
    void start(const Config& config, std::shared_ptr<LANPairCoordinator> coordinator,
               std::shared_ptr<KeepAwakeBridge> keepAwake, std::shared_ptr<ServerCredentials> credentials = {});
    // GUI thread, before start(): what every server started from now on calls (on its loop
    // threads, at once) when it accepts a token from another computer.
    void setRemoteAccessObserver(std::function<void()> observer) { m_remoteAccess = std::move(observer); }
    // GUI thread. Rebuilds the current index on a worker and then publishes its size and time;
    // nothing before the first start.
    void reindex();

    ServerStatus serverStatus() const override { return m_status; }
    bool bootPending() const override { return m_bootPending; }
    int runningPort() const override;
    QString runningClaudeBin() const override { return m_runningClaudeBin; }
    int indexedProjectCount() const { return m_indexedCount; }
    std::optional<QDateTime> lastIndexedAt() const { return m_lastIndexedAt; }

    // Set by the start-up task when it reaches the server start, started or not; any start also
    // clears it.
    void clearBootPending();
    // GUI thread. While no server starts or runs: the server stays off because the settings file
    // cannot be read (`failure` says why); the status is failed and names it. Also clears
    // bootPending.
    void holdForUnreadableSettings(const QString& failure);
    // GUI thread. The settings file can be read again: a held status goes back to stopped.
    void releaseSettingsHold();

    // GUI thread: `hook` sees each server's context before it runs (tests adjust it there).
    void setServerContextHookForTesting(std::function<void(ServerContext&)> hook) { m_contextHook = std::move(hook); }

    // Any thread: ends the processes of every run the current server still has going, without
    // waiting for them. Returns how many runs were asked.
    std::size_t endLiveRuns();
    // For exit only: stops the server (also one whose thread has not built it yet) and waits up to
    // `bound` for its thread. True when the thread ended (or none was started).
    bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));

Q_SIGNALS:
    void statusChanged();
    void bootPendingChanged();
    void runningPortChanged();
    void indexedProjectCountChanged();
    void lastIndexedAtChanged();

private:
    // What the server thread and the GUI share: the server once built, and whether it must stop.
    struct Run {
        std::mutex mutex;
        std::condition_variable ended;
        std::shared_ptr<Server> server;
        bool stopRequested = false;
        bool finished = false;
        std::function<void(ServerContext&)> contextHook;
    };

    void setStatus(ServerStatus status);
    void publishIndexed(std::size_t count);
    // Runs `step` on the GUI thread unless the supervisor is gone by then. Any thread.
    static void post(const QPointer<ServerSupervisor>& self, std::function<void(ServerSupervisor&)> step);
    static void serverThread(QPointer<ServerSupervisor> self, std::shared_ptr<Run> run, ServerPools pools, Config config,
                             std::shared_ptr<ProjectIndex> index, std::shared_ptr<LANPairCoordinator> coordinator,
                             std::shared_ptr<KeepAwakeBridge> keepAwake, std::shared_ptr<ServerCredentials> credentials,
                             std::function<void()> remoteAccess, ServerStores stores);

    Clock& m_clock;
    Timer& m_indexTimer;
    const ServerPools m_pools;
    const ServerStores m_stores;
    std::function<void()> m_remoteAccess;
    const LogSink m_log;
    ServerStatus m_status;
    bool m_bootPending = true;
    int m_runningPort = 0;
    QString m_runningClaudeBin;
    int m_indexedCount = 0;
    std::optional<QDateTime> m_lastIndexedAt;
    std::shared_ptr<ProjectIndex> m_index;
    std::shared_ptr<Run> m_run;
    std::function<void(ServerContext&)> m_contextHook;
    std::thread m_thread; // last: ended (or let go) before the state above goes
};

} // namespace tovi::app
