/*
 * Drives HealthMonitor with a fake clock, a scripted HTTP status probe, a fake notifier, a fake
 * server supervisor and a fake tunnel, over a real AppConfig stored in a temporary defaults file.
 * Advancing the clock fires timed probes; each reads server and tunnel state, checks the tool
 * binary and may ask the local /health URL, then sets and logs a verdict and may drive tunnel
 * recovery or a desktop notification. The tests cover the order of verdict rules, probe timing and
 * overlap, the red streak that notifies after 30 seconds, and extra probes started by
 * serverChanged.
 */
#include "core/reachability/HealthMonitor.hpp"

#include "core/config/AppConfig.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/ScriptedStatusProbe.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktopNotifier;
using testing::LogRecorder;
using testing::FakeClock;
using testing::FakeServerStatus;
using testing::ScriptedStatusProbe;
using Status = HealthMonitor::OverallStatus;

// A supervisor already reporting running, so a fixture's first probe goes on to ask the local
// server.
FakeServerStatus runningServer()
{
    FakeServerStatus server;
    server.status.state = ServerState::running;
    return server;
}

// recover only counts calls and leaves the state as it is, so tests see how often the monitor asks
// for recovery while the tunnel stays down.
struct FakeTunnel final : RecoverableTunnel {
    TunnelState tunnelState() const override { return state; }
    bool deliberatelyStopped() const override { return stoppedByStop; }
    void recover() override { ++recoveries; }
    TunnelState state = TunnelState::running("https://a.trycloudflare.com");
    bool stoppedByStop = false;
    int recoveries = 0;
};

class HealthMonitorTest : public ::testing::Test {
protected:
    // The tool file is created empty and made readable and executable by its owner only, which
    // passes the monitor's executable check; the default probe answer 401 counts as the server
    // answering.
    HealthMonitorTest()
        : m_defaults(std::filesystem::path(m_folder.path().toStdString()) / "defaults.json")
        , m_config(m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool())
        , m_monitor(m_clock, m_probe, m_notifier, m_supervisor, m_tunnel, m_config, m_log.sink())
    {
        m_claude = m_folder.filePath("claude");
        QFile file(m_claude);
        file.open(QIODevice::WriteOnly);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_config.setClaudeBin(m_claude);
        m_config.setPort(9876);
        m_probe.setDefault(401);
    }

    // Advancing by zero runs whatever start scheduled for now, so the first probe has ended on
    // return; nextProbe moves one full probe interval.
    void startAndProbe()
    {
        m_monitor.start();
        m_clock.advance(0ms);
    }
    void nextProbe() { m_clock.advance(HealthMonitor::kProbeInterval); }

    // Members are built in declaration order, so the folder exists before the defaults file inside
    // it and the monitor comes last, after every fake it references.
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
    AppConfig m_config;
    QString m_claude;
    FakeClock m_clock;
    ScriptedStatusProbe m_probe;
    FakeDesktopNotifier m_notifier;
    LogRecorder m_log;
    FakeServerStatus m_supervisor = runningServer();
    FakeTunnel m_tunnel;
    HealthMonitor m_monitor;
};

// describe prints the kind in capitals with the reason in parentheses when there is one, and
// statuses differing only in reason are unequal.
TEST(HealthMonitorStatus, TextForms)
{
    EXPECT_EQ(Status::amber("tunnel starting").describe(), "AMBER(tunnel starting)");
    EXPECT_EQ(Status::red("x").describe(), "RED(x)");
    EXPECT_EQ(Status::starting().describe(), "STARTING");
    EXPECT_EQ(Status::green().describe(), "GREEN");
    EXPECT_EQ(Status::green("tunnel not installed (LAN only)").describe(), "GREEN(tunnel not installed (LAN only))");
    EXPECT_EQ(HealthMonitor::tunnelText(TunnelState::notInstalled()), "not installed");
    EXPECT_NE(Status::red("a"), Status::red("b"));
    EXPECT_EQ(HealthMonitor::tunnelText(TunnelState::failed("cloudflared exited (status 3)")),
              "failed(cloudflared exited (status 3))");
}

TEST_F(HealthMonitorTest, VerdictFollowsTheFirstRuleThatApplies)
{
    // A local status of kNotAsked queues no answer, and the case then requires that the probe sent
    // no request.
    const int kNotAsked = -100;
    struct Case {
        const char* name;
        ServerState server;
        bool bootPending;
        int localStatus; // kNotAsked: the local server must not be asked
        bool toolUsable;
        TunnelState tunnel;
        Status want;
        QString probeLine; // empty: none on probe 1
    };
    const TunnelState up = TunnelState::running("https://a.trycloudflare.com");
    // Rules apply in table order: a starting server or pending start gives STARTING without
    // asking, a server otherwise not running gives RED without asking, a missing or non-executable
    // tool or an answer other than 200 or 401 gives RED, a tunnel starting or down gives AMBER,
    // and a tunnel not installed stays green.
    const Case kCases[] = {
        {"server starting", ServerState::starting, false, kNotAsked, false, TunnelState::failed("x"), Status::starting(),
         "probe 0ms — local=FAIL tunnel=failed(x) dispatcher=FAIL → STARTING"},
        {"start-up task has not started the server", ServerState::stopped, true, kNotAsked, true, up, Status::starting(),
         "probe 0ms — local=FAIL tunnel=running dispatcher=ok → STARTING"},
        {"stopped", ServerState::stopped, false, kNotAsked, true, up,
         Status::red("local server unreachable on 127.0.0.1:9876"),
         "probe 0ms — local=FAIL tunnel=running dispatcher=ok → RED(local server unreachable on 127.0.0.1:9876)"},
        {"failed, tool missing",
         ServerState::failed,
         false,
         kNotAsked,
         false,
         up,
         Status::red("local server unreachable; claude binary missing"),
         {}},
        {"running, 404",
         ServerState::running,
         false,
         404,
         true,
         up,
         Status::red("local server unreachable on 127.0.0.1:9876"),
         {}},
        {"running, no answer",
         ServerState::running,
         false,
         0,
         true,
         up,
         Status::red("local server unreachable on 127.0.0.1:9876"),
         {}},
        {"running, tool not executable", ServerState::running, false, 401, false, up, Status::red("?"), {}},
        {"all well", ServerState::running, false, 200, true, up, Status::green(), {}},
        {"401 counts as answering", ServerState::running, false, 401, true, up, Status::green(), {}},
        {"tunnel starting", ServerState::running, false, 401, true, TunnelState::starting(),
         Status::amber("tunnel starting"), "probe 0ms — local=ok tunnel=starting dispatcher=ok → AMBER(tunnel starting)"},
        {"tunnel failed", ServerState::running, false, 401, true, TunnelState::failed("gone"),
         Status::amber("tunnel degraded — auto-recovering"),
         "probe 0ms — local=ok tunnel=failed(gone) dispatcher=ok → AMBER(tunnel degraded — auto-recovering)"},
        {"tunnel stopped",
         ServerState::running,
         false,
         401,
         true,
         TunnelState::stopped(),
         Status::amber("tunnel degraded — auto-recovering"),
         {}},
        {"tunnel not installed",
         ServerState::running,
         false,
         401,
         true,
         TunnelState::notInstalled(),
         Status::green("tunnel not installed (LAN only)"),
         {}},
        {"tunnel not installed, daemon silent", ServerState::running, false, 0, true, TunnelState::notInstalled(),
         Status::red("local server unreachable on 127.0.0.1:9876"),
         "probe 0ms — local=FAIL tunnel=not installed dispatcher=ok → RED(local server unreachable on 127.0.0.1:9876)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ScriptedStatusProbe probe;
        LogRecorder log;
        // Each case builds its own clock, probe and log so counts start from zero, while sharing
        // the fixture's supervisor, tunnel and config, which it rewrites first.
        HealthMonitor monitor(clock, probe, m_notifier, m_supervisor, m_tunnel, m_config, log.sink());
        m_supervisor.status = {c.server, {}};
        m_supervisor.pending = c.bootPending;
        m_tunnel.state = c.tunnel;
        // A folder at the tool's path is not executable.
        m_config.setClaudeBin(c.toolUsable ? m_claude : m_folder.path());
        if (c.localStatus != kNotAsked)
            probe.queue(c.localStatus);

        monitor.start();
        EXPECT_EQ(monitor.status(), Status::starting()); // nothing decided before the first probe ends
        clock.advance(0ms);

        const Status want = c.want == Status::red("?") ? Status::red("claude binary not executable at " + m_folder.path())
                                                       : c.want;
        EXPECT_EQ(monitor.status(), want) << monitor.status().describe().toStdString();
        if (c.localStatus == kNotAsked) {
            EXPECT_TRUE(probe.requests().empty());
        } else {
            ASSERT_EQ(probe.requests().size(), 1u);
            EXPECT_EQ(probe.requests()[0].url, QUrl("http://127.0.0.1:9876/health"));
            EXPECT_EQ(probe.requests()[0].timeout, 2s);
        }
        const QStringList lines = log.messages("probe ");
        if (!c.probeLine.isEmpty())
            EXPECT_EQ(lines, QStringList{c.probeLine});
        else
            EXPECT_EQ(lines.size(), want.kind() == Status::Kind::green ? 0 : 1); // green: every fourth probe
        // Every line the monitor writes, not just probe lines, is under the tovi.health category.
        for (const auto& line : log.lines())
            EXPECT_EQ(line.category, "tovi.health");
    }
}

TEST_F(HealthMonitorTest, TheRunningServersPortIsProbedNotANewlyConfiguredOne)
{
    // The supervisor's port 5555 differs from the configured 6000; both the URL and the red reason
    // follow the supervisor.
    m_supervisor.port = 5555;
    m_config.setPort(6000);
    m_probe.queue(0);
    startAndProbe();
    ASSERT_EQ(m_probe.requests().size(), 1u);
    EXPECT_EQ(m_probe.requests()[0].url, QUrl("http://127.0.0.1:5555/health"));
    EXPECT_EQ(m_monitor.status(), Status::red("local server unreachable on 127.0.0.1:5555"));
}

TEST_F(HealthMonitorTest, APendingStartStaysStartingWithoutRedOrNotification)
{
    m_supervisor.status = {ServerState::stopped, {}};
    m_supervisor.pending = true;
    startAndProbe();
    for (int i = 0; i < 6; ++i) // 90 s
        nextProbe();
    EXPECT_EQ(m_monitor.status(), Status::starting());
    EXPECT_TRUE(m_log.messages("entered RED").isEmpty());
    EXPECT_EQ(m_notifier.permissionRequests(), 0);
    // While the start is pending no HTTP request is made at all.
    EXPECT_TRUE(m_probe.requests().empty());

    m_supervisor.pending = false; // the start was attempted and did not take
    nextProbe();
    EXPECT_EQ(m_monitor.status(), Status::red("local server unreachable on 127.0.0.1:9876"));
}

TEST_F(HealthMonitorTest, ProbesRunEveryFifteenSecondsAndGreenIsLoggedOnEveryFourthProbe)
{
    // The first probe runs at 0 ms and the next exactly 15 s later, none one millisecond short;
    // ten more probes make twelve.
    startAndProbe();
    EXPECT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(15s - 1ms);
    EXPECT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(1ms);
    EXPECT_EQ(m_probe.requests().size(), 2u);
    for (int i = 2; i < 12; ++i)
        nextProbe();
    EXPECT_EQ(m_probe.requests().size(), 12u);
    EXPECT_EQ(m_log.messages("probe ").size(), 3); // probes 4, 8 and 12
    // Only the change of verdict is logged as status, once, although all twelve probes were green.
    EXPECT_EQ(m_log.messages("status "), QStringList{"status STARTING → GREEN"});
}

TEST_F(HealthMonitorTest, TheNextProbeWaitsForTheCurrentOneToEnd)
{
    // The first answer is held, so 60 s pass with no new request; the answer at 61.5 s turns the
    // status green, and the next probe comes 15 s after that answer.
    m_probe.queue(ScriptedStatusProbe::kNever);
    startAndProbe();
    m_clock.advance(60s);
    EXPECT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(1500ms);
    m_probe.answerHeld(401);
    // Probe 1 is green but not a fourth probe, so it logs no probe line.
    EXPECT_EQ(m_log.messages("probe "), QStringList{});
    EXPECT_EQ(m_monitor.status(), Status::green());
    m_clock.advance(15s);
    EXPECT_EQ(m_probe.requests().size(), 2u);
}

TEST_F(HealthMonitorTest, ATunnelDownWhileTheDaemonAnswersIsRecoveredOnEverySecondProbe)
{
    m_tunnel.state = TunnelState::failed("cloudflared exited (status 1)");
    // Probe 1 sees the tunnel down but only reports AMBER; recovery runs on probes 2 and 4, every
    // second probe while the daemon answers.
    startAndProbe();
    EXPECT_EQ(m_tunnel.recoveries, 0);
    EXPECT_EQ(m_monitor.status(), Status::amber("tunnel degraded — auto-recovering"));
    nextProbe();
    EXPECT_EQ(m_tunnel.recoveries, 1);
    EXPECT_EQ(m_log.messages("tunnel down "),
              QStringList{"tunnel down failed(cloudflared exited (status 1)) — driving recovery"});
    nextProbe();
    EXPECT_EQ(m_tunnel.recoveries, 1);
    nextProbe();
    EXPECT_EQ(m_tunnel.recoveries, 2);

    // Not when stop() ended it, nor when the daemon does not answer.
    m_tunnel.stoppedByStop = true;
    nextProbe();
    nextProbe();
    m_tunnel.stoppedByStop = false;
    // With the daemon silent the verdict turns red and recovery is skipped, as it was after a
    // deliberate stop.
    m_probe.setDefault(0);
    nextProbe();
    nextProbe();
    EXPECT_EQ(m_tunnel.recoveries, 2);
    EXPECT_EQ(m_monitor.status().kind(), Status::Kind::red);
}

TEST_F(HealthMonitorTest, ANotInstalledTunnelIsNeverRecoveredNorLoggedAsDown)
{
    m_tunnel.state = TunnelState::notInstalled();
    startAndProbe();
    for (int i = 0; i < 6; ++i)
        nextProbe();
    EXPECT_EQ(m_tunnel.recoveries, 0);
    EXPECT_TRUE(m_log.messages("tunnel down ").isEmpty());
    EXPECT_EQ(m_monitor.status(), Status::green("tunnel not installed (LAN only)"));
}

TEST_F(HealthMonitorTest, ThirtySecondsOfRedShowOneNotification)
{
    // Every probe answers 0, so RED starts at 0 s; the notification waits for 30 s of unbroken RED
    // even though the reason changes in between.
    m_probe.setDefault(0);
    startAndProbe();
    EXPECT_EQ(m_log.messages("entered RED"), QStringList{"entered RED — local server unreachable on 127.0.0.1:9876"});
    nextProbe(); // 15 s
    EXPECT_TRUE(m_notifier.shown().empty());

    m_config.setClaudeBin(m_folder.path() + "/a<&>b"); // the reason changes; the streak goes on
    m_probe.setDefault(401);
    nextProbe(); // 30 s
    const QString reason = "claude binary not executable at " + m_folder.path() + "/a<&>b";
    EXPECT_EQ(m_monitor.status(), Status::red(reason));
    EXPECT_EQ(m_log.messages("entered RED").size(), 1);
    ASSERT_EQ(m_notifier.shown().size(), 1u);
    const auto& shown = m_notifier.shown()[0];
    EXPECT_EQ(shown.title, "Tovi daemon needs attention");
    // The body carries the reason with <, & and > written as entities, and the id hint uses the
    // clock's seconds since the epoch when shown.
    EXPECT_EQ(shown.body, "Tovi can't reach the daemon: claude binary not executable at " + m_folder.path()
                              + "/a&lt;&amp;&gt;b. View logs for details.");
    EXPECT_EQ(shown.hints.value("x-tovi-kind").toString(), "tovi.health.red");
    EXPECT_EQ(shown.hints.value("x-tovi-id").toString(),
              "tovi.health." + QString::number(m_clock.now().toSecsSinceEpoch()));
    EXPECT_EQ(m_log.messages("RED for >30s"), QStringList{"RED for >30s — surfacing notification: " + reason});

    // Further RED probes in the same streak show nothing more.
    nextProbe();
    nextProbe();
    EXPECT_EQ(m_notifier.shown().size(), 1u);

    // A green probe ends the streak; the next one notifies again without asking again.
    m_config.setClaudeBin(m_claude);
    nextProbe();
    EXPECT_EQ(m_log.messages("left RED"), QStringList{"left RED → GREEN"});
    m_probe.setDefault(0);
    // Red probes at 0, 15 and 30 s into the new streak give the second notification; permission
    // was asked only before the first.
    for (int i = 0; i < 3; ++i)
        nextProbe();
    EXPECT_EQ(m_notifier.shown().size(), 2u);
    EXPECT_EQ(m_notifier.permissionRequests(), 1);
}

TEST_F(HealthMonitorTest, ARefusedPermissionIsLoggedOnceAndNothingShown)
{
    // With permission denied nothing is shown and the denial is logged once; a later streak after
    // leaving RED neither asks again nor logs again.
    m_notifier.setAnswer(FakeDesktopNotifier::Answer::denied);
    m_probe.setDefault(0);
    startAndProbe();
    nextProbe();
    nextProbe();
    EXPECT_TRUE(m_notifier.shown().empty());
    EXPECT_EQ(m_log.messages("notification permission denied"),
              QStringList{"notification permission denied; falling back to silent log"});

    m_supervisor.status = {ServerState::starting, {}};
    nextProbe();
    EXPECT_EQ(m_log.messages("left RED"), QStringList{"left RED → STARTING"});
    m_supervisor.status = {ServerState::running, {}};
    for (int i = 0; i < 3; ++i)
        nextProbe();
    EXPECT_EQ(m_notifier.permissionRequests(), 1);
    EXPECT_EQ(m_log.messages("notification permission denied").size(), 1);
}

TEST_F(HealthMonitorTest, AMonitorGoneBeforeThePermissionAnswerIgnoresIt)
{
    m_notifier.setAnswer(FakeDesktopNotifier::Answer::held);
    m_probe.setDefault(0);
    {
        // The monitor is destroyed while its permission request is held open, so the answer given
        // afterwards must show nothing.
        HealthMonitor monitor(m_clock, m_probe, m_notifier, m_supervisor, m_tunnel, m_config, m_log.sink());
        monitor.start();
        m_clock.advance(30s);
    }
    m_notifier.answerPermission(true);
    EXPECT_TRUE(m_notifier.shown().empty());
}

TEST_F(HealthMonitorTest, NothingIsProbedBeforeStart)
{
    // Before start no probe runs, so a minute of clock time sends no request and the status stays
    // STARTING.
    m_clock.advance(60s);
    EXPECT_TRUE(m_probe.requests().empty());
    EXPECT_EQ(m_monitor.status(), Status::starting());
}

TEST_F(HealthMonitorTest, StartingAgainReplacesTheLoopWithOneThatProbesAtOnce)
{
    // A second start at 10 s probes at once and drops the old loop, so the next probe is due at 25
    // s, not 15 s.
    startAndProbe();
    ASSERT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(10s);
    m_monitor.start();
    m_clock.advance(0ms);
    EXPECT_EQ(m_probe.requests().size(), 2u);
    // The old loop's probe due at 15 s is gone: the next comes 15 s after the new start.
    m_clock.advance(15s - 1ms);
    EXPECT_EQ(m_probe.requests().size(), 2u);
    m_clock.advance(1ms);
    EXPECT_EQ(m_probe.requests().size(), 3u);
}

TEST_F(HealthMonitorTest, AServerChangeProbesAtOnceAndTheWaitRestartsFromItsEnd)
{
    m_supervisor.status = {ServerState::stopped, {}};
    startAndProbe();
    EXPECT_EQ(m_monitor.status(), Status::red("local server unreachable on 127.0.0.1:9876"));
    QSignalSpy published(&m_monitor, &HealthMonitor::published);

    m_clock.advance(5s);
    m_supervisor.status = {ServerState::running, {}};
    m_monitor.serverChanged(); // running, not bound yet: the port's change follows
    m_clock.advance(0ms);
    // The state change alone produced no request; after the port is set, the next serverChanged
    // probes at once and publishes.
    EXPECT_TRUE(m_probe.requests().empty());

    m_supervisor.port = 9876;
    m_monitor.serverChanged();
    m_clock.advance(0ms);
    ASSERT_EQ(m_probe.requests().size(), 1u);
    EXPECT_EQ(m_monitor.status(), Status::green());
    EXPECT_EQ(published.size(), 1);

    // The timed probe due at 15 s was replaced: the next one comes 15 s after the extra one.
    m_clock.advance(15s - 1ms);
    EXPECT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(1ms);
    EXPECT_EQ(m_probe.requests().size(), 2u);
    EXPECT_EQ(published.size(), 2); // also when the verdict stays
}

TEST_F(HealthMonitorTest, AServerChangeDropsTheProbeInFlight)
{
    // The first probe never answers on its own; serverChanged discards it and starts a second, and
    // the held answer of 0 arriving later must leave the status green.
    m_probe.queue(ScriptedStatusProbe::kNever);
    startAndProbe();
    ASSERT_EQ(m_probe.requests().size(), 1u);

    m_supervisor.port = 9876;
    m_monitor.serverChanged();
    m_clock.advance(0ms);
    ASSERT_EQ(m_probe.requests().size(), 2u);
    EXPECT_EQ(m_monitor.status(), Status::green());

    m_probe.answerHeld(0); // the dropped probe's late answer changes nothing
    EXPECT_EQ(m_monitor.status(), Status::green());
    EXPECT_TRUE(m_log.messages("entered RED").isEmpty());
    m_clock.advance(15s);
    EXPECT_EQ(m_probe.requests().size(), 3u); // one loop, no overlap
    m_clock.advance(15s);
    EXPECT_EQ(m_probe.requests().size(), 4u);
}

TEST_F(HealthMonitorTest, AServerChangeIsIgnoredBeforeStart)
{
    m_monitor.serverChanged();
    m_clock.advance(60s);
    EXPECT_TRUE(m_probe.requests().empty());
    EXPECT_EQ(m_monitor.status(), Status::starting());
}

TEST_F(HealthMonitorTest, AnExtraProbeCountsTowardTheRedStreakNotTowardTunnelRecovery)
{
    m_tunnel.state = TunnelState::failed("cloudflared exited (status 1)");
    startAndProbe(); // timed probe 1 sees the tunnel down
    m_supervisor.port = 9876;
    m_monitor.serverChanged();
    m_clock.advance(0ms);
    EXPECT_EQ(m_tunnel.recoveries, 0); // a second timed probe would have recovered it
    nextProbe();
    // This is the second timed probe, so it drives the first recovery.
    EXPECT_EQ(m_tunnel.recoveries, 1);

    // A failing server seen by an extra probe starts the streak there: 30 s later one notification.
    m_clock.advance(5s);
    // The extra probe 5 s after the last timed one sees the failed server, so the streak starts
    // there and the notification follows at the second timed probe after it, 30 s on.
    m_supervisor.status = {ServerState::failed, "bind failed"};
    m_monitor.serverChanged();
    m_clock.advance(0ms);
    EXPECT_EQ(m_log.messages("entered RED"), QStringList{"entered RED — local server unreachable on 127.0.0.1:9876"});
    nextProbe(); // 15 s into the streak
    EXPECT_TRUE(m_notifier.shown().empty());
    nextProbe(); // 30 s
    EXPECT_EQ(m_notifier.shown().size(), 1u);
}

TEST_F(HealthMonitorTest, TheToolTestedIsTheOneTheRunningServerStartedWith)
{
    m_supervisor.claudeBin = m_folder.path() + "/missing-claude"; // the path the server started with
    startAndProbe();
    EXPECT_EQ(m_monitor.status(), Status::red("claude binary not executable at " + m_folder.path() + "/missing-claude"));

    // Installing it there is enough; a new configured path waits for the restart.
    QFile::copy(m_claude, m_folder.path() + "/missing-claude");
    m_config.setClaudeBin(m_folder.path() + "/elsewhere");
    nextProbe();
    // The running server's path now holds a copy of the executable tool, so the verdict turns
    // green while the newly configured path is ignored.
    EXPECT_EQ(m_monitor.status(), Status::green());
}

} // namespace
} // namespace tovi::app
