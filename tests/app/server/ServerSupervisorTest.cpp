/*
 * Drives ServerSupervisor through start, repeated start, a failed bind, indexing and shutdown,
 * checking its status, bound port, index signals and log lines. Each test builds a Config with a
 * temporary scan root and /bin/true as the claude binary, then starts it through the fixture. It
 * waits with QTest::qWaitFor, which spins the event loop, because the server binds and builds its
 * index asynchronously and reports through queued updates. A loopback client confirms what is
 * actually listening.
 */
#include "core/server/ServerSupervisor.hpp"

#include "app/shell/ShellFixture.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/LogRecorder.hpp"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;

class ServerSupervisorTest : public ::testing::Test {
protected:
    // A port of 0 by default lets the operating system choose; the token and scan settings are the
    // same for every test.
    Config config(std::int64_t port = 0) const
    {
        Config c;
        c.port = port;
        c.token = "supervisor-test-token";
        c.claudeBin = "/bin/true";
        c.scanRoots = {(m_dir / "projects").string()};
        c.scanDepth = 3;
        return c;
    }
    // Every start passes the fixture's shared keep-awake bridge and nullptr for the second
    // argument.
    void start(const Config& c) { m_supervisor.start(c, nullptr, m_bridge); }
    bool waitFor(const std::function<bool()>& predicate) { return QTest::qWaitFor(predicate, tovi::testing::kPatienceMs); }
    bool waitForState(ServerState state)
    {
        // Polls under qWaitFor, so queued status changes get delivered between checks.
        return waitFor([&] { return m_supervisor.serverStatus().state == state; });
    }

    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    std::shared_ptr<KeepAwakeBridge> m_bridge = std::make_shared<KeepAwakeBridge>(KeepAwakeBridge::Reader{},
                                                                                  KeepAwakeBridge::Writer{}, m_defaults);
    testing::FakeClock m_clock;
    testing::LogRecorder m_log;
    // Declared after m_log, whose sink it takes, and after the clock it is given.
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores(), m_log.sink()};
};

TEST_F(ServerSupervisorTest, StartRunsTheServerWhichAsksForTheToken)
{
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::stopped);
    // Before any start the supervisor reports a boot as still pending.
    EXPECT_TRUE(m_supervisor.bootPending());
    EXPECT_EQ(m_supervisor.runningPort(), 0);

    start(config());
    // Start switches to starting synchronously, before it returns.
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::starting);
    EXPECT_FALSE(m_supervisor.bootPending());
    ASSERT_TRUE(waitForState(ServerState::running));
    ASSERT_TRUE(waitFor([&] { return m_supervisor.runningPort() != 0; }));

    tovi::testing::LoopbackClient client(std::uint16_t(m_supervisor.runningPort()));
    ASSERT_TRUE(client.send(tovi::testing::getRequest("/health")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    // A 401 on /health shows the running server demands the token even for that path.
    EXPECT_EQ(response->status, 401);
}

TEST_F(ServerSupervisorTest, SecondStartWhileStartingIsIgnored)
{
    QSignalSpy status(&m_supervisor, &ServerSupervisor::statusChanged);
    QSignalSpy counted(&m_supervisor, &ServerSupervisor::lastIndexedAtChanged);
    EXPECT_TRUE(m_supervisor.runningClaudeBin().isEmpty());
    start(config());
    Config elsewhere = config();
    elsewhere.claudeBin = "/opt/elsewhere/claude";
    // A second start while the first is still starting is dropped, which the kept binary path
    // confirms.
    start(elsewhere);
    EXPECT_EQ(status.count(), 1);                                            // starting, once
    EXPECT_EQ(m_supervisor.runningClaudeBin(), QStringLiteral("/bin/true")); // the server keeps the path it started with
    ASSERT_TRUE(waitForState(ServerState::running));
    // A start while already running is also ignored and adds no status change.
    start(config());
    ASSERT_TRUE(waitFor([&] { return counted.count() >= 1; }));
    // One thread built one index: one first build was published. A start that is taken says
    // "starting" before it returns, and each start builds its index once: the two ignored starts
    // (no third status) queued no build that could publish later.
    EXPECT_EQ(status.count(), 2); // starting, running
    EXPECT_EQ(counted.count(), 1);
}

TEST_F(ServerSupervisorTest, PortInUseFailsWithTheErrorTextAndALaterStartBuildsAfresh)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    // The port is already held by blocker, so the bind must fail.
    start(config(blocker.serverPort()));
    ASSERT_TRUE(waitForState(ServerState::failed));
    const QString failure = m_supervisor.serverStatus().failure;
    EXPECT_TRUE(failure.contains(QStringLiteral("bind 0.0.0.0:%1").arg(blocker.serverPort()))) << failure.toStdString();
    // portInUse carries the contested port so the failure can name it.
    EXPECT_EQ(m_supervisor.serverStatus().portInUse, int(blocker.serverPort()));
    EXPECT_EQ(m_supervisor.runningPort(), 0);
    // Logged once, at warn, with the reason.
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_EQ(m_log.lines()[0].level, LogLevel::warn);
    EXPECT_EQ(m_log.lines()[0].category, QStringLiteral("tovi.server"));
    EXPECT_EQ(m_log.lines()[0].message,
              QStringLiteral("server failed to start: bind 0.0.0.0:%1: Address already in use").arg(blocker.serverPort()));
    // The failed start still publishes an index build. Waiting for it here keeps that signal out
    // of the spy created next.
    ASSERT_TRUE(waitFor([&] { return m_supervisor.lastIndexedAt().has_value(); }));

    // Created after the failed start's build, so this spy counts only the fresh start's build.
    QSignalSpy counted(&m_supervisor, &ServerSupervisor::lastIndexedAtChanged);
    start(config());
    ASSERT_TRUE(waitForState(ServerState::running));
    ASSERT_TRUE(waitFor([&] { return m_supervisor.runningPort() != 0; }));
    ASSERT_TRUE(waitFor([&] { return counted.count() == 1; })); // the fresh index's first build
    // A good start clears the failure text and resets portInUse to 0.
    EXPECT_EQ(m_supervisor.serverStatus(), (ServerStatus{ServerState::running, {}, 0}));
    EXPECT_EQ(m_log.lines().size(), 1u); // a good start logs nothing here
}

TEST_F(ServerSupervisorTest, IndexedCountArrivesAfterTheFirstBuildAndReindexBeforeAStartDoesNothing)
{
    for (const char* name : {"alpha", "beta"})
        std::filesystem::create_directories(m_dir / "projects" / name / ".git");
    QSignalSpy counted(&m_supervisor, &ServerSupervisor::lastIndexedAtChanged);
    m_supervisor.reindex(); // without a started server there is no index: nothing is queued
    // Flushes posted events, so a queued build would already have fired the spy.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(m_supervisor.indexedProjectCount(), 0);
    EXPECT_FALSE(m_supervisor.lastIndexedAt());

    start(config());
    ASSERT_TRUE(waitFor([&] { return counted.count() == 1; }));
    EXPECT_EQ(m_supervisor.indexedProjectCount(), 2);
    // The timestamp is taken from the injected FakeClock, so it matches now() exactly.
    EXPECT_EQ(m_supervisor.lastIndexedAt(), m_clock.now());

    std::filesystem::create_directories(m_dir / "projects" / "gamma" / ".git");
    m_supervisor.reindex();
    ASSERT_TRUE(waitFor([&] { return counted.count() == 2; }));
    EXPECT_EQ(m_supervisor.indexedProjectCount(), 3);
}

TEST_F(ServerSupervisorTest, ShutdownStopsTheServerAndJoinsItsThread)
{
    // Shutdown with nothing started still reports success.
    EXPECT_TRUE(m_supervisor.shutdown()); // nothing started
    start(config());
    ASSERT_TRUE(waitFor([&] { return m_supervisor.runningPort() != 0; }));
    const auto port = std::uint16_t(m_supervisor.runningPort());
    EXPECT_TRUE(m_supervisor.shutdown(std::chrono::seconds(5)));
    ASSERT_TRUE(waitForState(ServerState::stopped));
    EXPECT_EQ(m_supervisor.runningPort(), 0);
    // Constructing the client throws when nothing accepts on the port.
    EXPECT_THROW(tovi::testing::LoopbackClient{port}, std::exception); // nothing listens any more
}

TEST_F(ServerSupervisorTest, ShutdownRightAfterStartStopsAServerNotYetBuilt)
{
    start(config());
    // Shutting down before the server has been built still reaches stopped.
    EXPECT_TRUE(m_supervisor.shutdown(std::chrono::seconds(5)));
    ASSERT_TRUE(waitForState(ServerState::stopped));
}

} // namespace
} // namespace tovi::app
