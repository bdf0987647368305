/*
 * Checks that HttpStatusProbe reports the HTTP status of a GET, and reports 0 when the connection
 * is refused or no reply arrives before the timeout. It also checks that HealthMonitor reaches
 * green against a real test daemon. The probeStatus helper turns the probe's asynchronous callback
 * into a return value by running the Qt event loop until an answer arrives. The last test wires
 * the monitor to fakes for the clock, notifier and server status, plus a tunnel stub that always
 * reports running.
 */
#include "core/reachability/HttpStatusProbe.hpp"

#include "core/base/HttpClient.hpp"
#include "core/config/AppConfig.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "platform/UserDefaults.hpp"
#include "support/Patience.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDesktopNotifier;
using testing::FakeHttpReply;
using testing::FakeHttpServer;
using testing::FakeServerStatus;
using testing::LogRecorder;

// Spins the event loop through qWaitFor until the callback fires, so the result is nullopt only
// when no answer at all came within kPatienceMs, never when the probe itself timed out.
std::optional<int> probeStatus(HttpStatusProbe& probe, const QUrl& url, std::chrono::milliseconds timeout = 2s)
{
    QObject context;
    std::optional<int> status;
    probe.get(url, timeout, &context, [&](int answer) { status = answer; });
    // The caller checks the answer; none within the patience leaves it empty.
    (void)QTest::qWaitFor([&] { return status.has_value(); }, tovi::testing::kPatienceMs);
    return status;
}

QUrl healthURL(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port)); }

// The daemon refuses a health request without a token, and isHealthyStatus must still count that
// 401 as healthy.
TEST(HttpStatusProbe, TheDaemonAnswersWithoutATokenWith401)
{
    tovi::testing::TestServer daemon;
    HttpClient client;
    HttpStatusProbe probe(client);
    const auto status = probeStatus(probe, healthURL(daemon.port()));
    EXPECT_EQ(status, std::optional(401));
    EXPECT_TRUE(isHealthyStatus(*status));
}

TEST(HttpStatusProbe, OtherAnswersAndNoAnswerAreNotHealthy)
{
    HttpClient client;
    HttpStatusProbe probe(client);

    FakeHttpServer server;
    server.enqueue(FakeHttpReply::text(404, "not found"));
    EXPECT_EQ(probeStatus(probe, healthURL(server.port())), std::optional(404));
    EXPECT_EQ(server.lastRequest().header("authorization"), QByteArray()); // no token is sent
    EXPECT_EQ(server.lastRequest().method, "GET");

    // Listening on port 0 gets a free port from the system, and the listener closes at the end of
    // the block, so a connection there is refused and the probe answers 0.
    quint16 closedPort = 0;
    {
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        closedPort = listener.serverPort();
    }
    EXPECT_EQ(probeStatus(probe, healthURL(closedPort)), std::optional(0));

    // A silent reply never answers, so the probe must wait out its default 2 s timeout; the 1900
    // ms floor leaves 100 ms of slack below it.
    FakeHttpReply silence;
    silence.silent = true;
    server.enqueue(silence);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(probeStatus(probe, healthURL(server.port())), std::optional(0));
    EXPECT_GE(timer.elapsed(), 1900);
    server.stop();
}

// A tunnel stub that always reports running and never deliberately stopped, with recover doing
// nothing, so the tunnel cannot keep the monitor from green.
struct UpTunnel final : RecoverableTunnel {
    TunnelState tunnelState() const override { return TunnelState::running("https://a.trycloudflare.com"); }
    bool deliberatelyStopped() const override { return false; }
    void recover() override {}
};

TEST(HttpStatusProbe, TheMonitorFindsTheRealDaemonGreen)
{
    tovi::testing::TestServer daemon;
    QTemporaryDir folder;
    UserDefaults defaults(std::filesystem::path(folder.path().toStdString()) / "defaults.json");
    AppConfig config(defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool());
    config.setClaudeBin("/bin/sh");
    FakeServerStatus supervisor;
    supervisor.status.state = ServerState::running;
    supervisor.port = daemon.port();
    UpTunnel tunnel;

    FakeClock clock;
    HttpClient client;
    HttpStatusProbe probe(client);
    FakeDesktopNotifier notifier;
    LogRecorder log;
    HealthMonitor monitor(clock, probe, notifier, supervisor, tunnel, config, log.sink());
    monitor.start();
    // Advancing the fake clock by zero fires timers already due, so the monitor's first check
    // starts without waiting for real time.
    clock.advance(0ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.status() == HealthMonitor::OverallStatus::green(); },
                                tovi::testing::kPatienceMs))
        << monitor.status().describe().toStdString();
}

} // namespace
} // namespace tovi::app
