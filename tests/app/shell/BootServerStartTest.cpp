// The start-up sequence over the real rendezvous client and the real server: the server listens
// while a registration goes unanswered and takes the device token when it arrives, without a
// restart; a settings file that cannot be read holds the server, the tunnel and the advertisement,
// makes no token and asks the user once the first window shows, whose "Try Again" (alert or banner)
// starts everything once with the stored values, and "Quit" quits.
#include "core/shell/BootSequence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/config/UnreadableSettingsNotice.hpp"
#include "core/mainwindow/MainWindowModel.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "http/ServerCredentials.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace tovi::app {
namespace {

using namespace testing;
using tovi::testing::TempDir;

// A rendezvous service on loopback that takes a request and answers only when the test says so.
class HeldService : public QObject {
public:
    HeldService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_request += socket->readAll(); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The whole request (head and body) has arrived.
    bool requestArrived() const
    {
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = m_request.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
        return m_request.size() >= end + 4 + length;
    }
    QByteArray request() const { return m_request; }
    void answer(const QByteArray& status, const QByteArray& body)
    {
        m_socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        m_socket->flush();
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_request;
};

class BootServerStartTest : public ::testing::Test {
protected:
    ~BootServerStartTest() override
    {
        m_boot.reset();
        m_supervisor.shutdown();
    }

    // The settings file the launch finds.
    void storeSettings(const nlohmann::json& extra = nlohmann::json::object())
    {
        nlohmann::json values = {{"tovi.daemon.port", 0},
                                 {"tovi.daemon.token", "tok-stored"},
                                 {"tovi.daemon.claudeBin", "/bin/true"},
                                 {"tovi.daemon.scanRoots", {(m_dir / "projects").string()}}};
        values.update(extra);
        m_stored = values.dump();
        tovi::testing::writeFile(m_file, m_stored);
    }

    // Builds the launch's services over the settings file as it is now, and boots.
    void bootWith(const QString& rendezvousBase)
    {
        m_config = std::make_unique<AppConfig>(m_defaults, ::tovi::app::testing::testAppEnvironment(),
                                               ::tovi::testing::testWorkerPool(), nullptr, m_credentials.get());
        RendezvousOptions options;
        options.base = [rendezvousBase] { return rendezvousBase; };
        options.hostName = [] { return QStringLiteral("desk"); };
        options.hardwareId = [] { return std::optional<QString>(); };
        options.credentials = m_credentials.get();
        m_rendezvous = std::make_unique<Rendezvous>(m_defaults, m_http, m_clock, options);
        m_sleepGuard = std::make_unique<SleepGuard>(m_power, m_defaults);
        m_notice = std::make_unique<UnreadableSettingsNotice>(m_defaults, m_alerts, [this] { ++m_quits; });
        BootSequence::Services services{*m_config,
                                        m_supervisor,
                                        *m_rendezvous,
                                        m_tunnel,
                                        m_advertiser,
                                        [] {},
                                        m_hotKey,
                                        m_coordinator,
                                        std::make_shared<FakeApprover>(),
                                        m_reporter,
                                        m_windows,
                                        *m_sleepGuard,
                                        m_sleepGuard->makeKeepAwakeBridge(),
                                        m_events,
                                        m_credentials,
                                        [] { return QStringLiteral("desk"); },
                                        QStringLiteral("1.0")};
        services.resolveClaudeBin = [](std::function<void()> done) { done(); };
        services.pruneWorktrees = [] {};
        services.unreadableSettings = m_notice.get();
        m_boot = std::make_unique<BootSequence>(std::move(services));
        m_boot->boot();
    }

    bool waitForPort()
    {
        return QTest::qWaitFor([&] { return m_supervisor.runningPort() != 0; }, tovi::testing::kPatienceMs);
    }

    int health(const std::string& token)
    {
        tovi::testing::LoopbackClient client(std::uint16_t(m_supervisor.runningPort()));
        EXPECT_TRUE(client.send(tovi::testing::getRequest("/health", "Authorization: Bearer " + token + "\r\n")));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    }

    TempDir m_dir;
    const std::filesystem::path m_file = m_dir / "Tovi/defaults.json";
    std::string m_stored;
    // Tests run as root, which reads any file: a denied read comes through the seam.
    bool m_denyRead = false;
    int m_reads = 0;
    UserDefaults m_defaults{m_file, [this](const std::filesystem::path& path, std::uint64_t maxBytes) {
                                ++m_reads;
                                if (!m_denyRead)
                                    return files::readRegularFile(path, maxBytes);
                                files::ReadResult denied;
                                denied.errorNumber = EACCES;
                                return denied;
                            }};
    std::shared_ptr<ServerCredentials> m_credentials = std::make_shared<ServerCredentials>();
    CallLog m_log;
    FakeClock m_clock;
    HttpClient m_http;
    FakeAlertPort m_alerts;
    int m_quits = 0;
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores()};
    FakeTunnel m_tunnel{m_log};
    FakeAdvertiser m_advertiser{m_log};
    FakeHotKey m_hotKey{m_log};
    std::shared_ptr<LANPairCoordinator> m_coordinator = std::make_shared<LANPairCoordinator>();
    FakeReporter m_reporter{m_log};
    FakeWindows m_windows{m_log};
    FakePowerInhibit m_power{m_log};
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<Rendezvous> m_rendezvous;
    std::unique_ptr<SleepGuard> m_sleepGuard;
    std::unique_ptr<UnreadableSettingsNotice> m_notice;
    std::unique_ptr<BootSequence> m_boot;
};

TEST_F(BootServerStartTest, ServerListensWhileTheRegistrationGoesUnansweredAndTakesItsTokenLater)
{
    HeldService service;
    storeSettings();
    bootWith(service.base());

    // The registration has reached the service, which does not answer; the server listens all the same.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestArrived(); }, tovi::testing::kPatienceMs));
    ASSERT_TRUE(waitForPort());
    EXPECT_FALSE(m_rendezvous->isRegistered());
    EXPECT_TRUE(service.request().startsWith("POST /api/devices ")) << service.request().toStdString();
    const int port = m_supervisor.runningPort();
    EXPECT_EQ(health("tok-stored"), 200);
    EXPECT_EQ(health("rv-late"), 401);

    QSignalSpy statusChanges(&m_supervisor, &ServerSupervisor::statusChanged);
    service.answer("201 Created", R"({"id":"dev-9","token":"rv-late"})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rendezvous->isRegistered(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(health("rv-late"), 200);
    EXPECT_EQ(health("tok-stored"), 200);
    EXPECT_EQ(m_supervisor.runningPort(), port);
    EXPECT_EQ(statusChanges.count(), 0); // the same server, never restarted
}

TEST_F(BootServerStartTest, UnreadableSettingsHoldTheServerUntilTryAgainReadsThem)
{
    storeSettings({{"tovi.rendezvous.deviceId", "dev-1"},
                   {"tovi.rendezvous.token", "rv-1"},
                   {"tovi.daemon.publicURL", "https://stored.example"}});
    m_denyRead = true;
    int alertsAtFirstWindow = -1;
    m_windows.opened = [&](const QString&) {
        if (alertsAtFirstWindow < 0)
            alertsAtFirstWindow = m_alerts.count();
    };
    bootWith(QStringLiteral("https://rendezvous.tovi.invalid"));
    const std::string failure = "cannot read " + m_file.string() + ": Permission denied";

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_alerts.count() == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(alertsAtFirstWindow, 0); // asked once the window shows, so it comes in front of it
    // The port is not known: no tunnel and no advertisement, on the default port or any other.
    EXPECT_EQ(m_log.count(QStringLiteral("tunnel.start")), 0) << m_log.calls().join(u'\n').toStdString();
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start")), 0) << m_log.calls().join(u'\n').toStdString();
    const AlertSpec& alert = m_alerts.last().spec;
    EXPECT_EQ(alert.title, QStringLiteral("Tovi can\u2019t read its settings"));
    EXPECT_TRUE(alert.text.contains(QString::fromStdString(m_file.string()))) << alert.text.toStdString();
    EXPECT_TRUE(alert.text.contains(QStringLiteral("Permission denied"))) << alert.text.toStdString();
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Try Again"), QStringLiteral("Quit")}));

    // No token made in place of the stored one, nothing written, no server, and the banner says so.
    EXPECT_TRUE(m_config->token().isEmpty());
    EXPECT_EQ(m_supervisor.serverStatus().state, ServerState::failed);
    EXPECT_EQ(m_supervisor.serverStatus().unreadableSettings.toStdString(), failure);
    EXPECT_FALSE(m_supervisor.bootPending());
    EXPECT_EQ(m_supervisor.runningPort(), 0);
    const auto banner = MainWindowModel::banner(TunnelState::running(QStringLiteral("https://a.example")),
                                                m_supervisor.serverStatus(), false);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->message, alert.text);
    EXPECT_EQ(banner->actionLabel, QStringLiteral("Try Again"));
    m_config->setPublicURL(QStringLiteral("https://b.example")); // a writer like any other
    QCoreApplication::processEvents();
    EXPECT_EQ(tovi::testing::readFile(m_file), m_stored);
    EXPECT_EQ(m_log.count(QStringLiteral("advertiser.start")), 0);

    // Still denied: asked again, still held.
    m_alerts.answerLast(0);
    EXPECT_EQ(m_alerts.count(), 2);
    EXPECT_EQ(m_alerts.openCount(), 1);
    EXPECT_EQ(m_supervisor.runningPort(), 0);
    EXPECT_EQ(m_log.count(QStringLiteral("tunnel.start")), 0);

    // Mended; the banner's Try Again starts with the stored tokens and registration.
    m_denyRead = false;
    m_boot->startServer();
    ASSERT_TRUE(waitForPort());
    EXPECT_EQ(m_alerts.openCount(), 0);
    EXPECT_TRUE(m_supervisor.serverStatus().unreadableSettings.isEmpty());
    EXPECT_EQ(m_config->token(), QStringLiteral("tok-stored"));
    EXPECT_EQ(m_rendezvous->deviceId(), std::optional<QString>(QStringLiteral("dev-1")));
    EXPECT_EQ(health("tok-stored"), 200);
    EXPECT_EQ(health("rv-1"), 200);
    // The tunnel and the advertisement started once, on the stored port (0 here: any free one) with
    // the stored URL, not on the default 9876.
    EXPECT_EQ(m_log.calls().filter(QStringLiteral("tunnel.start")), QStringList{QStringLiteral("tunnel.start(0)")});
    EXPECT_EQ(m_log.calls().filter(QStringLiteral("advertiser.start")),
              QStringList{QStringLiteral("advertiser.start(0,https://stored.example,desk,1.0)")});
    const auto written = nlohmann::json::parse(tovi::testing::readFile(m_file));
    EXPECT_EQ(written.value("tovi.daemon.token", ""), "tok-stored");
    EXPECT_EQ(written.value("tovi.rendezvous.token", ""), "rv-1");
    EXPECT_EQ(m_quits, 0);
}

TEST_F(BootServerStartTest, QuitFromTheUnreadableSettingsAlertQuits)
{
    storeSettings();
    m_denyRead = true;
    bootWith(QStringLiteral("https://rendezvous.tovi.invalid"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_alerts.count() == 1; }, tovi::testing::kPatienceMs));
    const int reads = m_reads;
    m_alerts.answerLast(1);
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(m_reads, reads); // quitting reads nothing again
    EXPECT_EQ(m_supervisor.runningPort(), 0);
    EXPECT_EQ(tovi::testing::readFile(m_file), m_stored);
}

} // namespace
} // namespace tovi::app
