/*
 * Tests the shutdown order of QuitSequence and the delivery of termination signals to the event
 * loop. The fixture builds Steps from a fake tunnel and a fake advertiser that log to a CallLog,
 * plus a real supervisor. Its flushLog and exit hooks also log, so one list shows the whole order.
 * The exit hook also records whether the supervisor reports that the server has ended.
 */
#include "core/shell/QuitSequence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/TerminationSignals.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace tovi::app {
namespace {

using namespace testing;
using tovi::testing::TempDir;

class QuitSequenceTest : public ::testing::Test {
protected:
    QuitSequence::Steps steps()
    {
        QuitSequence::Steps s{m_tunnel, m_advertiser, m_supervisor};
        s.flushLog = [this] { m_log.add(QStringLiteral("log.flush")); };
        // Calls shutdown with a zero wait and logs a true result as "ended", so the exit line
        // shows whether the server was already down when exit ran.
        s.exit = [this](int code) {
            m_log.add(QStringLiteral("exit(%1) server %2")
                          .arg(code)
                          .arg(m_supervisor.shutdown(std::chrono::milliseconds(0)) ? "ended" : "running"));
        };
        return s;
    }

    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    CallLog m_log;
    FakeClock m_clock;
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores()};
    FakeTunnel m_tunnel{m_log};
    FakeAdvertiser m_advertiser{m_log};
};

TEST_F(QuitSequenceTest, StopsTunnelThenAdvertiserThenTheServerThenFlushesAndExitsZeroOnce)
{
    Config config;
    // Port 0 asks the OS for a free port; the wait below treats a non-zero runningPort as the
    // server having bound.
    config.port = 0;
    config.token = "quit-test";
    config.scanRoots = {(m_dir / "none").string()};
    m_supervisor.start(config, nullptr,
                       std::make_shared<KeepAwakeBridge>(KeepAwakeBridge::Reader{}, KeepAwakeBridge::Writer{}, m_defaults));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_supervisor.runningPort() != 0; }, tovi::testing::kPatienceMs));

    QuitSequence quit(steps());
    quit.quit();
    quit.quit(); // a second signal while quitting
    // The server stop does not log by itself; it shows only as "server ended" in the exit line. A
    // single exit(0) line confirms that the second quit did nothing.
    EXPECT_EQ(m_log.calls(), (QStringList{QStringLiteral("tunnel.stop"), QStringLiteral("advertiser.stop"),
                                          QStringLiteral("log.flush"), QStringLiteral("exit(0) server ended")}));
}

// Even with no server ever started, the sequence reaches exit and the supervisor reports the
// server as ended.
TEST_F(QuitSequenceTest, QuitsWithoutAServerEverStarted)
{
    QuitSequence quit(steps());
    quit.quit();
    EXPECT_EQ(m_log.calls().last(), QStringLiteral("exit(0) server ended"));
}

TEST(TerminationSignals, TermAndIntArriveOnTheEventLoop)
{
    TerminationSignals signals;
    // Each raised signal must arrive as one terminationRequested carrying its signal number, in
    // the order raised.
    QSignalSpy spy(&signals, &TerminationSignals::terminationRequested);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(spy[0][0].toInt(), SIGTERM);
    EXPECT_EQ(spy[1][0].toInt(), SIGINT);
    // A write to a closed pipe is an error, not the end of the process.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // For this call to return -1, SIGPIPE must not end the process.
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    ::close(fds[1]);
}

} // namespace
} // namespace tovi::app
