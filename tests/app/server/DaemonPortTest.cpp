// Which port the tunnel and the advertisement point at: the bound port while the server runs, the
// configured one in every other state, also once a server that had bound has stopped.
#include "core/server/DaemonPort.hpp"

#include "core/config/AppConfig.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// m_dir is declared first because the defaults file path comes from it, and the config in turn
// needs the defaults.
class DaemonPortTest : public ::testing::Test {
protected:
    tovi::testing::TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    AppConfig m_config{m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
};

TEST_F(DaemonPortTest, BoundPortOnlyWhileTheServerRuns)
{
    // The configured port 7100 is the fallback whenever the bound port does not apply.
    m_config.setPort(7100);
    struct Case {
        const char* name;
        ServerState state;
        int bound;
        int want;
    };
    const Case kCases[] = {
        {"running and bound", ServerState::running, 7200, 7200},
        {"running, not bound yet", ServerState::running, 0, 7100},
        {"starting", ServerState::starting, 0, 7100},
        {"stopped", ServerState::stopped, 0, 7100},
        {"failed", ServerState::failed, 0, 7100},
        {"stopped, a stale port", ServerState::stopped, 7200, 7100},
        {"failed, a stale port", ServerState::failed, 7200, 7100},
    };
    // A fresh FakeServerStatus for each case keeps no state between cases.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::FakeServerStatus server;
        server.status.state = c.state;
        server.port = c.bound;
        // The bound port wins only when the state is running and the port is non-zero. For
        // example, running with 0 gives 7100, and stopped with a stale 7200 also gives 7100.
        EXPECT_EQ(daemonPort(server, m_config), c.want);
    }
}

TEST_F(DaemonPortTest, AfterTheServerStoppedItIsTheConfiguredPortNotTheLastBound)
{
    testing::FakeClock clock;
    ::tovi::testing::ManualTimer indexTimer;
    ServerSupervisor supervisor(clock, indexTimer, ::tovi::testing::testServerPools(), ::tovi::testing::sandboxStores());
    Config start = m_config.snapshot();
    // Port 0 lets the operating system pick a free port.
    start.port = 0; // any free port
    start.claudeBin = "/bin/true";
    auto bridge = std::make_shared<KeepAwakeBridge>(KeepAwakeBridge::Reader{}, KeepAwakeBridge::Writer{}, m_defaults);
    supervisor.start(start, nullptr, bridge);
    ASSERT_TRUE(QTest::qWaitFor([&] { return supervisor.runningPort() != 0; }, tovi::testing::kPatienceMs));
    const int bound = supervisor.runningPort();
    // The configured port is set to differ from the bound one, so the check can tell which of the
    // two daemonPort returned.
    m_config.setPort(bound == 9999 ? 9998 : 9999);
    EXPECT_EQ(daemonPort(supervisor, m_config), bound);

    ASSERT_TRUE(supervisor.shutdown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return supervisor.serverStatus().state == ServerState::stopped; },
                                tovi::testing::kPatienceMs));
    // After a real bind and shutdown, the configured port is returned rather than the last bound
    // port.
    EXPECT_EQ(daemonPort(supervisor, m_config), m_config.port());
}

} // namespace
} // namespace tovi::app
