// The main window's "Start" over the real server: a launch whose port is taken fails and raises the
// banner; once the port is free, "Start" brings up a server that still pairs over the local
// network and still switches the suspend inhibitor from a phone's keep-awake request.
#include "widgets/mainwindow/MainWindow.hpp"

#include "app/shell/ShellFixture.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/pairing/LANPairUI.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/BootSequence.hpp"
#include "http/ServerCredentials.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/TestAppEnvironment.hpp"
#include "support/app/WaitUntil.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QDBusUnixFileDescriptor>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using tovi::testing::TempDir;

// True once every write end of the pipe whose read end is `fd` has been closed.
bool writersGone(int fd)
{
    // A timeout of 0 makes poll return at once. POLLHUP comes back in revents even though only
    // POLLIN was asked for, and only once no write end is open, so a copy still held by the
    // inhibitor reads as false.
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLHUP);
}

// Runs the real ServerSupervisor, BootSequence, MainWindow, SleepGuard and SessionPowerInhibitor.
// A fake logind service on a private bus hands the inhibitor a pipe descriptor, and the fake
// tunnel, advertiser, hot key, reporter and windows log their calls into m_log.
class MainWindowServerStartTest : public ::testing::Test {
protected:
    MainWindowServerStartTest()
    {
        // The scan root lies inside the temp dir, and the binary is /bin/true, which exits at
        // once.
        m_config.setScanRoots({QString::fromStdString((m_dir / "projects").string())});
        m_config.setClaudeBin(QStringLiteral("/bin/true"));
    }

    // The window is destroyed before the supervisor shuts down. The bus thread, on which the fake
    // logind runs, is stopped and joined before the members are destroyed.
    ~MainWindowServerStartTest() override
    {
        m_window.reset();
        m_supervisor.shutdown();
        m_serviceThread.quit();
        m_serviceThread.wait();
        // This stays -1 if Inhibit was never called, and nothing else closes the read end.
        if (m_inhibitorReadEnd >= 0)
            ::close(m_inhibitorReadEnd);
    }

    void SetUp() override
    {
        // Everything below registers on or connects to m_bus, so it must be valid first.
        ASSERT_TRUE(m_bus.isValid());
        // logind hands out the write end of a pipe: the inhibitor holds while any copy is open.
        m_logind.setHandler(QStringLiteral("Inhibit"), [this](const QDBusMessage& call) {
            int fds[2];
            // With O_CLOEXEC, no process exec'd during the test inherits either end and keeps the
            // pipe open. On failure the caller gets a D-Bus error instead of a descriptor.
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return call.createErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
            // The read end is stored before the reply goes out, so the GUI thread, which blocks on
            // that reply, sees it set. It is atomic because it is written on the bus thread.
            m_inhibitorReadEnd = fds[0];
            // QDBusUnixFileDescriptor duplicates fds[1], so closing the original right after
            // leaves the copy sent to the inhibitor as the only write end. Once the inhibitor
            // closes it, writersGone turns true.
            const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
            ::close(fds[1]);
            return reply;
        });
        // The service is registered under logind's name on the private bus, which is where
        // SessionPowerInhibitor sends Inhibit.
        ASSERT_TRUE(m_logind.registerService(QStringLiteral("org.freedesktop.login1")));
        // It answers on a thread of its own: the inhibitor's calls block the GUI thread.
        m_serviceThread.start();
        // After the move, the Inhibit handler runs on m_serviceThread, not on the thread that
        // waits for its reply.
        m_logind.moveToThread(&m_serviceThread);

        // Requests look like a phone's on the network (loopback peers may not pair).
        m_supervisor.setServerContextHookForTesting([](ServerContext& context) {
            tovi::testing::PeerAddressSeam::set(context, "192.168.1.30");
        });
        // The services are wired as the application wires them. FakeRendezvous stands in the
        // rendezvous slot, while the config, supervisor and sleep guard are real.
        BootSequence::Services services{m_config,
                                        m_supervisor,
                                        m_rendezvousService,
                                        m_tunnel,
                                        m_advertiser,
                                        [] {},
                                        m_hotKey,
                                        m_coordinator,
                                        m_approver,
                                        m_reporter,
                                        m_windows,
                                        m_sleepGuard,
                                        m_sleepGuard.makeKeepAwakeBridge(),
                                        m_events,
                                        m_credentials,
                                        [] { return QStringLiteral("desk"); },
                                        QStringLiteral("1.0")};
        // done runs at once and pruning does nothing, so boot never waits on a lookup.
        services.resolveClaudeBin = [](std::function<void()> done) { done(); };
        services.pruneWorktrees = [] {};
        // The boot sequence is only built here. The test runs boot after setting the port and
        // showing the window.
        m_boot = std::make_unique<BootSequence>(std::move(services));

        // The window over the real supervisor, wired as the application wires it.
        m_status.tunnel = TunnelState::running(QStringLiteral("https://a.trycloudflare.com"));
        m_status.phones = {};
        // This seeds the source with the supervisor's state before any boot.
        m_status.server = m_supervisor.serverStatus();
        // Each statusChanged copies the supervisor's latest status into the fake source. That is
        // how the banner appears on failure and goes away after a successful Start.
        QObject::connect(&m_supervisor, &ServerSupervisor::statusChanged, &m_status,
                         [this] { m_status.set([this](FakeStatusSource& s) { s.server = m_supervisor.serverStatus(); }); });
        // Every other callback finishes at once or does nothing. Only startServer reaches real
        // code.
        MainWindow::Sources sources{m_nav, m_clock, QStringLiteral("1.0"), m_status};
        sources.noteCount = [] { return std::size_t(0); };
        sources.availableVersion = [] { return std::optional<QString>(); };
        sources.fetchPairedStatus = [](std::function<void()> done) { done(); };
        sources.fetchPairedPhones = [](std::function<void()> done) { done(); };
        sources.refreshNotes = [] {};
        sources.showPendingUpdate = [] {};
        sources.requestQuickSend = [] {};
        sources.openWindow = [](const QString&) {};
        sources.reconnect = [](std::function<void(const QString&)>) {};
        // The banner's Start button leads here, into BootSequence::startServer.
        sources.startServer = [this] { m_boot->startServer(); };
        m_window = std::make_unique<MainWindow>(std::move(sources));
        m_window->resize(1080, 700);
    }

    bool waitForState(ServerState state)
    {
        // This returns false on timeout, which the callers assert.
        return waitUntil([&] { return m_supervisor.serverStatus().state == state; }, tovi::testing::kPatienceMs);
    }

    // Each call opens a fresh loopback connection to the port the server holds now. It returns
    // nullopt if the bytes can't be sent, otherwise whatever readResponse gives.
    std::optional<tovi::testing::RawResponse> request(const std::string& bytes)
    {
        tovi::testing::LoopbackClient client(std::uint16_t(m_supervisor.runningPort()));
        if (!client.send(bytes))
            return std::nullopt;
        return client.readResponse();
    }

    // Members are built in declaration order, so the temp dir, defaults and credentials must stay
    // above the config and the supervisor that use them.
    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    std::shared_ptr<ServerCredentials> m_credentials = std::make_shared<ServerCredentials>();
    AppConfig m_config{m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), nullptr,
                       m_credentials.get()};
    CallLog m_log;
    FakeClock m_clock;
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores()};
    FakeRendezvous m_rendezvousService{m_log};
    FakeTunnel m_tunnel{m_log};
    FakeAdvertiser m_advertiser{m_log};
    FakeHotKey m_hotKey{m_log};
    FakeStatusSource m_status;
    HttpClient m_http;
    // This real Rendezvous, with default options, serves only LANPairUI. BootSequence gets the
    // fake.
    Rendezvous m_rendezvous{m_defaults, m_http, m_clock, RendezvousOptions{}};
    FakeAlertPort m_alerts;
    std::shared_ptr<LANPairCoordinator> m_coordinator = std::make_shared<LANPairCoordinator>();
    std::shared_ptr<LANPairUI> m_approver = LANPairUI::create(
        &m_config, &m_rendezvous, m_coordinator, m_alerts, m_clock,
        PairingEnvironment{[] { return QStringLiteral("desk"); },
                           [] { return std::optional(QStringLiteral("192.168.1.5")); }, &m_supervisor,
                           m_credentials.get()});
    FakeReporter m_reporter{m_log};
    FakeWindows m_windows{m_log};
    // The thread is declared before m_logind, so it is destroyed after the object that runs on it.
    QThread m_serviceThread;
    PrivateDBus m_bus;
    // The client and the service use separate connections, so the inhibitor's calls really cross
    // the bus to the handler.
    QDBusConnection m_client = m_bus.connect();
    FakeDBusService m_logind{m_bus.connect(), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager")};
    std::atomic<int> m_inhibitorReadEnd{-1}; // set on the bus thread before the reply goes out
    SessionPowerInhibitor m_power{m_client, m_client};
    SleepGuard m_sleepGuard{m_power, m_defaults};
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    AppNavigation m_nav;
    std::unique_ptr<BootSequence> m_boot;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowServerStartTest, StartAfterAFailedLaunchKeepsLANPairingAndTheKeepAwakeSwitch)
{
    // Another socket holds the configured port: the launch's start fails and the banner says so.
    QTcpServer blocker;
    // Port 0 lets the system pick a free port. Setting it as the configured port then makes the
    // server's bind collide with the blocker.
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    const quint16 port = blocker.serverPort();
    m_config.setPort(port);
    m_window->show();
    // Boot comes after show, so the failure banner lands in a visible window.
    m_boot->boot();
    // The start fails asynchronously, so the test waits for the state rather than checking it at
    // once.
    ASSERT_TRUE(waitForState(ServerState::failed));
    ASSERT_NE(m_window->banner(), nullptr);
    EXPECT_EQ(m_window->banner()->messageLabel()->text(),
              QStringLiteral("Tovi\u2019s daemon isn\u2019t running: port %1 is in use. Change it in Settings \u203a "
                             "Connection, or free it and press Start.")
                  .arg(port));
    EXPECT_EQ(m_window->banner()->actionText(), QStringLiteral("Start"));
    // The stored keep-awake setting (on) took the inhibitor all the same.
    ASSERT_TRUE(waitUntil([&] { return m_logind.calls(QStringLiteral("Inhibit")).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return m_sleepGuard.held(); }));
    ASSERT_GE(m_inhibitorReadEnd, 0);
    // An open write end means the inhibitor is still held.
    EXPECT_FALSE(writersGone(m_inhibitorReadEnd));

    // Freed, "Start": running on that port, the banner gone.
    blocker.close();
    // The click runs sources.startServer, and the blocker has just freed the port.
    QTest::mouseClick(m_window->banner()->actionButton(), Qt::LeftButton);
    // Matching the configured port shows that Start bound the same port rather than picking
    // another.
    ASSERT_TRUE(waitUntil([&] { return m_supervisor.runningPort() == port; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::running);
    EXPECT_TRUE(waitUntil([&] { return m_window->banner() == nullptr; }));

    // A phone on the local network asks to pair: the user is asked.
    const auto started = request(tovi::testing::postRequest("/v1/lan-pair", R"({"phoneName":"Pixel 9"})"));
    // 202 means the request is accepted and waits on the user, whose alert comes through
    // LANPairUI.
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 202) << started->raw;
    ASSERT_TRUE(waitUntil([&] { return m_alerts.count() == 1; }));
    EXPECT_TRUE(m_alerts.last().spec.title.contains(QStringLiteral("Pixel 9"))) << m_alerts.last().spec.title.toStdString();

    // A phone switches keep-awake off: stored, and the inhibitor's descriptor is closed.
    const std::string token = "Authorization: Bearer " + m_config.token().toStdString() + "\r\n";
    // /keep-awake needs the bearer token that boot loaded or made in the config.
    const auto keepAwake = request(tovi::testing::postRequest("/keep-awake", R"({"enabled":false})", token));
    ASSERT_TRUE(keepAwake);
    EXPECT_EQ(keepAwake->status, 200) << keepAwake->raw;
    // SleepGuard releasing the inhibitor closes the last write end, which poll reports as POLLHUP.
    EXPECT_TRUE(waitUntil([&] { return writersGone(m_inhibitorReadEnd); }));
    EXPECT_FALSE(m_sleepGuard.held());
    // The phone's choice is persisted under tovi.keepAwake, not just applied.
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(false));
}

} // namespace
} // namespace tovi::app
