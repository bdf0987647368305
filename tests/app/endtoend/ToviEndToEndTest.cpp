// The real `tovi` (built with its test control socket) under an X server: the main window over
// the real services, each section shown and grabbed, a second launch, and "quit".
#include "support/TestEnvironment.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/ToviProcess.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace tovi::app::testing {
namespace {

using tovi::testing::TempDir;

// A loopback port nothing listens on now.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ToviEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        std::filesystem::create_directories(m_dir / "config/Tovi");
        std::filesystem::create_directories(m_dir / "projects");
        std::filesystem::create_directories(m_dir / "runtime");
        std::filesystem::permissions(m_dir / "runtime", std::filesystem::perms::owner_all);
        const nlohmann::json defaults = {
            {"tovi.daemon.port", freePort()},
            {"tovi.daemon.token", "e2e-token"},
            {"tovi.daemon.onboarded", true},
            {"tovi.daemon.scanRoots", {(m_dir / "projects").string()}},
        };
        tovi::testing::writeFile(m_dir / "config/Tovi/defaults.json", defaults.dump());
        m_rendezvous.setDefaultReply(FakeHttpReply::json(200, "{}"));
    }

    void TearDown() override
    {
        if (m_tovi.state() != QProcess::NotRunning) {
            m_tovi.kill();
            m_tovi.waitForFinished(5000);
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = tovi::app::testing::toviEnvironment(m_dir.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((m_dir / "cache").string()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((m_dir / "runtime").string()));
        const QString base = m_rendezvous.url(QStringLiteral("/")).toString().chopped(1);
        env.insert(QStringLiteral("TOVI_RENDEZVOUS_BASE"), base);
        env.insert(QStringLiteral("TOVI_PUSH_BASE"), base);
        return env;
    }

    void start(QProcess& process) { ASSERT_TRUE(tovi::app::testing::startTovi(process, environment())); }

    // One command on the test socket; empty when the application does not answer.
    QByteArray ask(const QByteArray& command)
    {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString((m_dir / "runtime/tovi-test.socket").string()));
        if (!socket.waitForConnected(1000))
            return {};
        socket.write(command + '\n');
        socket.flush();
        if (!QTest::qWaitFor([&] { return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState; },
                             10000))
            return {};
        return socket.readLine().trimmed();
    }

    QJsonObject state() { return QJsonDocument::fromJson(ask("state")).object(); }

    TempDir m_dir;
    FakeHttpServer m_rendezvous;
    QProcess m_tovi;
};

TEST_F(ToviEndToEndTest, MainWindowSectionsSecondLaunchAndQuit)
{
    start(m_tovi);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state()[QStringLiteral("windows")].toArray().contains(QStringLiteral("main")); }, 30000))
        << m_tovi.readAll().toStdString();

    // No tunnel program on the test machine: the tunnel fails and the window says so.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return state()[QStringLiteral("banner")].toString() ==
                   QStringLiteral("Tunnel is down. Your phone can\u2019t reach this computer.");
        },
        30000));
    const QString status = state()[QStringLiteral("status")].toString();
    EXPECT_TRUE(status == QStringLiteral("Starting") || status == QStringLiteral("Recovering")) << status.toStdString();

    // Registration went to the fake rendezvous service, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_rendezvous.requestCount() > 0; }, 10000));
    int registrations = 0;
    for (const FakeHttpRequest& request : m_rendezvous.requests())
        registrations += request.method == "POST" && request.path() == QStringLiteral("/api/devices");
    EXPECT_EQ(registrations, 1);

    const QString folder = screenshotFolder(QStringLiteral("endtoend"));
    for (const char* section : {"home", "notes", "deliverables", "activity", "usage", "phones"}) {
        bool isNumber = false;
        const QByteArray answer = ask(QByteArray("switch ") + section);
        answer.toInt(&isNumber);
        EXPECT_TRUE(isNumber) << section << ": " << answer.toStdString();
        EXPECT_EQ(state()[QStringLiteral("section")].toString(), QString::fromLatin1(section));
        const QString png = folder + QLatin1Char('/') + QString::fromLatin1(section) + QStringLiteral(".png");
        EXPECT_EQ(ask("grab " + png.toUtf8()), QByteArray("ok"));
        EXPECT_GE(QImage(png).width(), 900);
    }

    // A second launch only brings the first forward.
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);

    EXPECT_EQ(ask("quit"), QByteArray("ok"));
    ASSERT_TRUE(m_tovi.waitForFinished(20000));
    EXPECT_EQ(m_tovi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_tovi.exitCode(), 0);
}

} // namespace
} // namespace tovi::app::testing
