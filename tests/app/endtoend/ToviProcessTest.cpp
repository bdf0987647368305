// `tovi` as a user starts it, under an X server without a tray: it boots, serves, runs a tool and
// ends cleanly on SIGTERM, and opens no test control socket.
#include "support/app/ToviProcess.hpp"
#include "core/config/AppEnvironment.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/TestEnvironment.hpp"
#include "testchannel/TestChannel.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using tovi::testing::TempDir;

class ToviProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        m_port = tovi::testing::unusedListenPort();
        const auto claude = m_dir / "claude";
        tovi::testing::writeFile(claude,
                                 "#!/bin/sh\necho $$ > \"" + (m_dir / "claude.pid").string() + "\"\nexec /bin/sleep 60\n",
                                 0755);
        std::filesystem::create_directories(m_dir / "config/Tovi");
        std::filesystem::create_directories(m_dir / "projects");
        const nlohmann::json defaults = {
            {"tovi.daemon.port", m_port},
            {"tovi.daemon.token", "e2e-token"},
            {"tovi.daemon.claudeBin", claude.string()},
            {"tovi.daemon.scanRoots", {(m_dir / "projects").string()}},
        };
        tovi::testing::writeFile(m_dir / "config/Tovi/defaults.json", defaults.dump());
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_tovi}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment environment() const { return tovi::app::testing::toviEnvironment(m_dir.path()); }

    void start(QProcess& process) { ASSERT_TRUE(tovi::app::testing::startTovi(process, environment())); }

    std::optional<int> healthStatus(const std::string& extraHeaders = {}) const
    {
        try {
            tovi::testing::LoopbackClient client(m_port);
            if (!client.send(tovi::testing::getRequest("/health", extraHeaders)))
                return std::nullopt;
            const auto response = client.readResponse(2s);
            return response ? std::optional(response->status) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    QString output(QProcess& process)
    {
        m_output += QString::fromUtf8(process.readAll());
        return m_output;
    }

    TempDir m_dir;
    std::uint16_t m_port = 0;
    QProcess m_tovi;
    QString m_output;
};

TEST_F(ToviProcessTest, BootsServesRunsAToolAndEndsCleanlyOnSigterm)
{
    start(m_tovi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthStatus() == 401; }, tovi::testing::kPatienceMs))
        << output(m_tovi).toStdString();
    EXPECT_EQ(healthStatus("Authorization: Bearer e2e-token\r\n"), 200);

    // Without a tray host (as under Xvfb) a single warning says so and the launch still boots. The
    // log writes on its own queue: wait for the lines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output(m_tovi).contains(QStringLiteral("starting HealthMonitor")); },
                                tovi::testing::kPatienceMs));
    const QString early = output(m_tovi);
    EXPECT_EQ(early.count(QStringLiteral("WARN   tovi.boot  no system tray")), 1) << early.toStdString();
    EXPECT_EQ(early.count(QStringLiteral("INFO   tovi.boot  Tovi ")), 1);

    // A second launch hands over to the first and exits 0; the first comes forward.
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return output(m_tovi).contains(QStringLiteral("INFO   tovi.boot  reopen requested")); },
                        tovi::testing::kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return output(m_tovi).count(QStringLiteral("INFO   tovi.windows  showing \"onboarding\"")) == 2; },
        tovi::testing::kPatienceMs))
        << output(m_tovi).toStdString();
    EXPECT_EQ(healthStatus(), 401);

    // A run whose tool never ends on its own.
    tovi::testing::LoopbackClient client(m_port);
    const nlohmann::json run = {{"prompt", "keep going"}, {"cwd", (m_dir / "projects").string()}, {"ephemeral", true}};
    ASSERT_TRUE(client.send(tovi::testing::postRequest("/run", run.dump(), "Authorization: Bearer e2e-token\r\n")));
    ASSERT_TRUE(client.readHead());
    const auto pidFile = m_dir / "claude.pid";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; },
                                tovi::testing::kPatienceMs));
    const pid_t claude = std::stoi(tovi::testing::readFile(pidFile));
    ASSERT_FALSE(!tovi::testing::processIsAlive(claude));

    ::kill(pid_t(m_tovi.processId()), SIGTERM);
    ASSERT_TRUE(m_tovi.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(m_tovi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_tovi.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tovi::testing::processIsAlive(claude); }, tovi::testing::kPatienceMs))
        << output(m_tovi).toStdString();
    EXPECT_FALSE(healthStatus().has_value());

    const std::string log = tovi::testing::readFile(m_dir / "state/Tovi/tovi.log");
    ASSERT_FALSE(log.empty());
    // The quit is logged and on disk before the process ends; only the built-in server's own lines
    // (the run it ended) may follow it.
    const std::size_t quitting = log.find("  INFO   tovi.boot  quitting\n");
    ASSERT_NE(quitting, std::string::npos) << log;
    std::istringstream after(log.substr(log.find('\n', quitting) + 1));
    for (std::string line; std::getline(after, line);)
        EXPECT_NE(line.find("  tovi.daemon  "), std::string::npos) << line;

    const QString all = output(m_tovi);
    EXPECT_FALSE(all.contains(QStringLiteral("AddressSanitizer"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("runtime error:"))) << all.toStdString();
}

// The product listens for later launches of itself only: the test control socket belongs to
// `tovi-test`, and the folder it would sit in is the single-instance socket's.
TEST_F(ToviProcessTest, OpensNoTestControlSocket)
{
    start(m_tovi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthStatus() == 401; }, tovi::testing::kPatienceMs))
        << output(m_tovi).toStdString();
    const std::filesystem::path folder = AppEnvironment::fromProcess().runtimeFolder.toStdString();
    EXPECT_TRUE(std::filesystem::exists(folder / "tovi.socket")); // the single-instance socket
    EXPECT_FALSE(std::filesystem::exists(folder / TestChannel::kSocketName));

    ::kill(pid_t(m_tovi.processId()), SIGTERM);
    ASSERT_TRUE(m_tovi.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(m_tovi.exitCode(), 0) << output(m_tovi).toStdString();
}

} // namespace
} // namespace tovi::app
