/*
 * Drives BootSequence over a real AppConfig, ServerSupervisor, SleepGuard and Appearance in a
 * temporary folder, with fakes that write each service call into a shared CallLog. Tests trigger
 * launch, boot and server start, then compare the log's order and counts, the supervisor's state
 * and live HTTP answers from the running server. The Claude lookup either finishes at once or is
 * held until finishLookup, and the fake rendezvous can likewise hold its registration, so a test
 * can set which of the two ends first. Tunnel URLs are reported from a separate thread and taken
 * up on the next settle, and dispatch completions go through the static reportCompletion, also
 * from a thread of their own.
 */
#include "core/shell/BootSequence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "core/base/AppEvents.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/design/Appearance.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "http/ServerCredentials.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/DispatchCompletion.hpp"
#include "run/Dispatcher.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using tovi::testing::TempDir;

// Host name and version the boot hands on; they appear in the logged calls, as in
// "advertiser.start(0,,test-host,1.2.3)" for port 0 and no URL.
const QString kHost = QStringLiteral("test-host");
const QString kVersion = QStringLiteral("1.2.3");

class BootSequenceTest : public ::testing::Test {
protected:
    // Port 0 lets the server take any free port, so runningPort() is what later checks use;
    // /bin/true is an existing program that exits at once.
    BootSequenceTest()
    {
        m_config.setPort(0);
        m_config.setScanRoots({QString::fromStdString((m_dir / "projects").string())});
        m_config.setClaudeBin(QStringLiteral("/bin/true"));
    }
    // Stops the server before the members it works with are destroyed.
    ~BootSequenceTest() override { m_supervisor.shutdown(); }

    // Built on first use, so a test can prepare the settings it is built over.
    BootSequence& boot()
    {
        // Services are gathered once; the health start, the Claude lookup and pruning are lambdas
        // that log their calls.
        if (!m_boot) {
            BootSequence::Services services{m_config,      m_supervisor,
                                            m_rendezvous,  m_tunnel,
                                            m_advertiser,  [this] { m_log.add(QStringLiteral("health.start")); },
                                            m_hotKey,      m_coordinator,
                                            m_approver,    m_reporter,
                                            m_windows,     m_sleepGuard,
                                            m_keepAwake,   m_events,
                                            m_credentials, [] { return kHost; },
                                            kVersion};
            // The lookup logs itself and then either finishes at once or waits in m_pendingLookups
            // until finishLookup, letting a test hold back the server's start.
            services.resolveClaudeBin = [this](std::function<void()> done) {
                m_log.add(QStringLiteral("claude.resolve"));
                if (m_instantLookup)
                    done();
                else
                    m_pendingLookups.push_back(std::move(done));
            };
            services.pruneWorktrees = [this] { m_log.add(QStringLiteral("prune")); };
            services.appearance = &m_appearance;
            m_boot = std::make_unique<BootSequence>(std::move(services));
        }
        return *m_boot;
    }

    // The hook the application builds its servers with, over the test's reporter and log.
    Dispatcher::CompletionHook completionHook()
    {
        // Logs each run the archive did not keep as notArchived(title,reason), next to the
        // reporter's own calls.
        return [this](const DispatchCompletion& completion) {
            BootSequence::reportCompletion(
                m_reporter, [] { return kHost; },
                [this](const QString& title, const QString& reason) {
                    m_log.add(QStringLiteral("notArchived(%1,%2)").arg(title, reason));
                },
                completion);
        };
    }

    void finishLookup()
    {
        // The list is emptied before the callbacks run, so a callback that starts another lookup
        // queues it for a later call instead of it running in this pass.
        auto pending = std::exchange(m_pendingLookups, {});
        for (auto& done : pending)
            done();
    }

    // Runs pending events for up to 50 ms.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }
    // The tunnel reports a URL from a thread of its own; the GUI thread then takes it up.
    void tunnelReports(const QString& url)
    {
        // The report is made and the thread joined before settle, so the hand-over to the GUI
        // thread happens inside settle.
        std::thread reporter([&] { m_tunnel.onURLAssigned(url); });
        reporter.join();
        settle();
    }
    // Waits up to the tests' patience for the supervisor to reach the state; false on timeout.
    bool waitForState(ServerState state)
    {
        return QTest::qWaitFor([&] { return m_supervisor.serverStatus().state == state; }, tovi::testing::kPatienceMs);
    }
    bool waitForPort()
    {
        return QTest::qWaitFor([&] { return m_supervisor.runningPort() != 0; }, tovi::testing::kPatienceMs);
    }

    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    // Shared by the config and the boot sequence, so a test can read the second token the server
    // accepts.
    std::shared_ptr<ServerCredentials> m_credentials = std::make_shared<ServerCredentials>();
    AppConfig m_config{m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), nullptr,
                       m_credentials.get()};
    CallLog m_log;
    FakeClock m_clock;
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores()};
    FakeRendezvous m_rendezvous{m_log};
    FakeTunnel m_tunnel{m_log};
    FakeAdvertiser m_advertiser{m_log};
    FakeHotKey m_hotKey{m_log};
    FakeReporter m_reporter{m_log};
    FakeWindows m_windows{m_log};
    FakePowerInhibit m_power{m_log};
    SleepGuard m_sleepGuard{m_power, m_defaults};
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    // Built over a bus connection by a name never opened, so no desktop bus is reached.
    Appearance m_appearance{QDBusConnection(QStringLiteral("no-bus"))};
    std::shared_ptr<LANPairCoordinator> m_coordinator = std::make_shared<LANPairCoordinator>();
    std::shared_ptr<FakeApprover> m_approver = std::make_shared<FakeApprover>();
    // The keep-awake bridge comes from the same sleep guard the boot holds or releases.
    std::shared_ptr<KeepAwakeBridge> m_keepAwake = m_sleepGuard.makeKeepAwakeBridge();
    // True: the Claude lookup finishes inside the call; tests that set it false finish it with
    // finishLookup.
    bool m_instantLookup = true;
    std::vector<std::function<void()>> m_pendingLookups;
    std::unique_ptr<BootSequence> m_boot;
};

// The approver is attached to the coordinator by boot(), not by building the sequence: a request
// before boot reaches no approver.
TEST_F(BootSequenceTest, TheApproverGivenAnswersTheCoordinatorGivenFromBootOn)
{
    boot();
    ASSERT_TRUE(m_coordinator->newRequest("Pixel", std::nullopt, "192.168.1.30"));
    EXPECT_EQ(m_approver->requests, 0); // not attached before boot
    boot().boot();
    ASSERT_TRUE(m_coordinator->newRequest("Pixel 2", std::nullopt, "192.168.1.31"));
    EXPECT_EQ(m_approver->requests, 1);
}

// didFinishLaunching only queues its boot, as the last test shows, so the direct boot runs every
// step once in this fixed order, and neither the queued one nor a third call starts anything
// again.
TEST_F(BootSequenceTest, BothTriggersBootOnceInTheFixedOrder)
{
    boot().didFinishLaunching();
    boot().boot(); // the tray icon's first show
    ASSERT_TRUE(waitForState(ServerState::running));
    settle();
    boot().boot();

    const QStringList calls = m_log.calls();
    const QStringList expectedStart = {
        QStringLiteral("tunnel.start(0)"),
        QStringLiteral("advertiser.start(0,,test-host,1.2.3)"),
        QStringLiteral("health.start"),
        QStringLiteral("hotkey.register"),
        QStringLiteral("rendezvous.register(test-host)"),
        QStringLiteral("claude.resolve"),
    };
    ASSERT_GE(calls.size(), expectedStart.size());
    // The first six calls are the start, in order; later calls such as the window and pruning
    // follow them.
    EXPECT_EQ(calls.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(m_log.count(QStringLiteral("tunnel.start")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("hotkey.register")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.register")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("window.open")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("prune")), 1);
    EXPECT_TRUE(boot().booted());
    EXPECT_FALSE(m_supervisor.bootPending());
}

// The first window depends on onboarding: onboarding until it is complete, then main; a quick-send
// request opens its own window.
TEST_F(BootSequenceTest, FirstWindowIsOnboardingUntilOnboardingIsCompleteThenMain)
{
    boot().boot();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("window.open(onboarding)")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("window.open(main)")), 0);

    m_config.setHasCompletedOnboarding(true);
    // A reopen after onboarding is complete opens the main window.
    m_events.postReopen();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("window.open(main)")), 1);

    m_events.postQuickSendOpenRequested();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("window.open(quick-send)")), 1);
}

// A stored URL is pushed to the rendezvous and advertised at boot; the tunnel reporting the same
// URL again is ignored, while a different one is pushed and advertised anew.
TEST_F(BootSequenceTest, StoredURLIsPushedOnceAndTheSameURLAgainChangesNothing)
{
    m_instantLookup = false; // no server: the configured port is advertised
    m_config.setPublicURL(QStringLiteral("https://a.example"));
    boot().boot();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push(https://a.example,test-host)")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start(0,https://a.example,test-host,1.2.3)")), 1);

    m_log.clear();
    // Reporting the URL already stored leaves the config as it is and pushes and advertises
    // nothing.
    tunnelReports(QStringLiteral("https://a.example"));
    EXPECT_EQ(m_config.publicURL(), QStringLiteral("https://a.example"));
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push")), 0);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start")), 0);

    tunnelReports(QStringLiteral("https://b.example"));
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push(https://b.example,test-host)")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start(0,https://b.example,test-host,1.2.3)")), 1);
}

// With no stored URL the advertiser starts with an empty URL and nothing is pushed; the first
// tunnel URL is stored, pushed and advertised.
TEST_F(BootSequenceTest, WithoutStoredURLNothingIsPushedUntilTheTunnelReportsOne)
{
    m_instantLookup = false; // no server: the configured port is advertised
    boot().boot();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push")), 0);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start(0,,test-host,1.2.3)")), 1);

    tunnelReports(QStringLiteral("https://t.example"));
    EXPECT_EQ(m_config.publicURL(), QStringLiteral("https://t.example"));
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push(https://t.example,test-host)")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start(0,https://t.example,test-host,1.2.3)")), 1);

    m_log.clear();
    // Clearing the URL is neither pushed nor advertised.
    m_config.setPublicURL(QString());
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.push")), 0);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start")), 0);
}

// Once the server runs, the advertisement carries its real port, not the configured 0.
TEST_F(BootSequenceTest, AdvertisementUsesTheRunningServersPort)
{
    boot().boot();
    ASSERT_TRUE(waitForPort());
    const int port = m_supervisor.runningPort();
    m_config.setPublicURL(QStringLiteral("https://p.example"));
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start(%1,https://p.example,test-host,1.2.3)").arg(port)), 1);
}

// The server's start waits for the Claude lookup but not for the rendezvous registration, and the
// registration's late end starts nothing again.
TEST_F(BootSequenceTest, ServerWaitsForTheClaudeLookupButNotForTheRegistration)
{
    m_instantLookup = false;
    m_rendezvous.instant = false;
    // The device token of an earlier registration: the server takes it as its second token.
    m_defaults.set("tovi.rendezvous.token", "rv-token-1");
    boot().boot();
    settle();
    EXPECT_EQ(m_log.count(QStringLiteral("rendezvous.register(test-host)")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("claude.resolve")), 1);
    // Registration and lookup have both begun, but the server stays stopped with its boot pending
    // and nothing inhibited.
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::stopped);
    EXPECT_TRUE(m_supervisor.bootPending());
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 0);

    finishLookup(); // the registration has not answered
    // The lookup alone starts the server, applies keep-awake so the guard is held, and queues
    // pruning.
    EXPECT_FALSE(m_supervisor.bootPending());
    EXPECT_NE(m_supervisor.serverStatus().state, ServerState::stopped);
    // The stored device token is handed to the server as its second token.
    EXPECT_EQ(m_credentials->altToken(), "rv-token-1");
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit(Tovi,Tovi is listening for dispatches from your phone)")), 1);
    EXPECT_TRUE(m_sleepGuard.held());
    EXPECT_EQ(m_log.count(QStringLiteral("prune")), 1);

    ASSERT_TRUE(waitForPort());
    tovi::testing::LoopbackClient client(std::uint16_t(m_supervisor.runningPort()));
    // The running server answers 200 to that second token.
    ASSERT_TRUE(client.send(tovi::testing::getRequest("/health", "Authorization: Bearer rv-token-1\r\n")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);

    // The registration's late end starts nothing again.
    QSignalSpy statusChanges(&m_supervisor, &ServerSupervisor::statusChanged);
    m_rendezvous.finishRegistration();
    settle();
    // Neither a status change nor a second lookup follows.
    EXPECT_EQ(statusChanges.count(), 0);
    EXPECT_EQ(m_log.count(QStringLiteral("claude.resolve")), 1);
}

// Regenerating the token takes effect in the running server at once: the old token gets 401 and
// the new one 200.
TEST_F(BootSequenceTest, RunningServerFollowsTokenChangesWithoutARestart)
{
    boot().boot();
    ASSERT_TRUE(waitForPort());
    // Sends GET /health with the token and returns the response status, or 0 when no response
    // arrives.
    const auto status = [&](const QString& token) {
        tovi::testing::LoopbackClient client(std::uint16_t(m_supervisor.runningPort()));
        EXPECT_TRUE(client.send(tovi::testing::getRequest("/health",
                                                          "Authorization: Bearer " + token.toStdString() + "\r\n")));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    };
    const QString old = m_config.token();
    EXPECT_EQ(status(old), 200);
    m_config.regenerateToken();
    EXPECT_EQ(status(old), 401);
    EXPECT_EQ(status(m_config.token()), 200);
}

// Starting the server directly while the boot waits clears the pending boot, and the lookup and
// registration ending later start nothing again, so a failed start stays failed.
TEST_F(BootSequenceTest, StartMeanwhileMeansNoSecondStartAndAFailedServerStaysFailed)
{
    m_instantLookup = false;
    m_rendezvous.instant = false;
    // Something else holds the configured port, so the banner's start fails.
    QTcpServer blocker;
    // Listening on port 0 takes a free port, which then becomes the configured port so the
    // server's own bind on it fails.
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    m_config.setPort(blocker.serverPort());
    boot().boot();
    settle();

    // This direct start takes the place of the pending boot's start.
    boot().startServer();
    EXPECT_FALSE(m_supervisor.bootPending());
    ASSERT_TRUE(waitForState(ServerState::failed));

    QSignalSpy statusChanges(&m_supervisor, &ServerSupervisor::statusChanged);
    m_rendezvous.finishRegistration();
    finishLookup();
    settle();
    // The late lookup and registration leave the failed state and emit no status change.
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::failed);
    EXPECT_EQ(statusChanges.count(), 0);
    // The keep-awake setting is applied and pruning queued all the same.
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("prune")), 1);
}

// A stored keep-awake off means the boot never inhibits sleep.
TEST_F(BootSequenceTest, StoredKeepAwakeOffIsAppliedAtStartUp)
{
    KeepAwakeBridge::persistFlag(false, m_defaults);
    boot().boot();
    // Waits for pruning to be queued, which in the other tests comes with keep-awake being
    // applied, before checking that nothing was inhibited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.count(QStringLiteral("prune")) == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 0);
    EXPECT_FALSE(m_sleepGuard.held());
}

TEST_F(BootSequenceTest, DispatchHookReportsEachRunFromItsOwnThreadWithoutTheGuiThread)
{
    const Dispatcher::CompletionHook hook = completionHook();
    struct Case {
        std::int32_t exitCode;
        const char* ok;
    };
    // Exit code 0 is recorded as ok; 1 and -1 are both not ok.
    const Case kCases[] = {{0, "ok"}, {1, "not ok"}, {-1, "not ok"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exitCode);
        m_log.clear();
        // The GUI thread is blocked in join() while the hook runs.
        std::thread runEnd([&] { hook(DispatchCompletion{"Fix the login page", c.exitCode, "/tmp", 1234}); });
        runEnd.join();
        // Both the notify and the record call are logged before join returns, with no GUI event
        // processing.
        EXPECT_EQ(m_log.calls(), (QStringList{QStringLiteral("notify(-,Fix the login page,%1,test-host)").arg(c.exitCode),
                                              QStringLiteral("record(1234,%1)").arg(QLatin1String(c.ok))}));
    }
}

// A run the archive could not keep is told to the app (for Activity's banner) besides the usual
// report; a run that was kept, or is not archived at all, is not.
TEST_F(BootSequenceTest, DispatchHookTellsOfARunThatWasNotArchived)
{
    const Dispatcher::CompletionHook hook = completionHook();
    DispatchCompletion unsaved{"Fix the login page", 0, "/tmp", 1234};
    // A run whose archive failed, under the note title Login.
    unsaved.archived = false;
    unsaved.noteTitle = "Login";
    unsaved.archiveError = "cannot write index.json: No space left on device";
    m_log.clear();
    std::thread runEnd([&] { hook(unsaved); });
    runEnd.join();
    // The notArchived line comes first, then the usual notify and record.
    EXPECT_EQ(m_log.calls(),
              (QStringList{QStringLiteral("notArchived(Login,cannot write index.json: No space left on device)"),
                           QStringLiteral("notify(-,Fix the login page,0,test-host)"), QStringLiteral("record(1234,ok)")}));
}

// Launch applies the stored appearance synchronously and starts no service; boot happens only when
// the queued launch event is processed.
TEST_F(BootSequenceTest, LaunchAppliesTheStoredAppearanceAtOnceAndBootsOnTheNextTurn)
{
    m_config.setAppearance(QStringLiteral("dark")); // stored; the settings object applies nothing itself
    boot().didFinishLaunching();
    EXPECT_EQ(m_appearance.appliedText(), QStringLiteral("dark"));
    EXPECT_TRUE(m_appearance.isDark());
    EXPECT_TRUE(m_log.calls().isEmpty()); // the launch itself starts no service
    EXPECT_FALSE(boot().booted());
    settle(); // "tovi.didFinishLaunching" arrives
    EXPECT_TRUE(boot().booted());
}

} // namespace
} // namespace tovi::app
