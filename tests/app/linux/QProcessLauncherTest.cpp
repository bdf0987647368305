/*
 * Runs real child processes through QProcessLauncher under a TunnelManager, using shell scripts
 * installed as "cloudflared" in a temporary folder. Each script writes its arguments, standard
 * input, open descriptors and process id into files in that folder, and the tests read them back.
 * Helpers check /proc for a live, non-zombie process and poll on real time. The tests cover
 * arguments and inherited sockets, exit statuses, launch failure, ending the tool on stop or on
 * destruction, killing a tool that ignores the end request after the grace, and the tool dying
 * with its parent.
 */
#include "linux/QProcessLauncher.hpp"

#include "core/reachability/TunnelManager.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/ScriptedStatusProbe.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using testing::LogRecorder;
using testing::FakeClock;
using testing::ScriptedStatusProbe;

// Set only by ParentDeathEndsTheTool for the process it starts; when it is absent the child test
// skips.
const char* kChildFolderVariable = "TOVI_LAUNCHER_CHILD_FOLDER";

// TOVI_TEST_FIXTURES is a string-literal macro joined at compile time; the scripts sit in its
// cloudflared subfolder.
QString fixture(const char* name) { return QStringLiteral(TOVI_TEST_FIXTURES "/cloudflared/") + name; }

QString readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty string, so polls on the record files simply
    // see nothing yet.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A copy of the script as "cloudflared" in a folder of its own, where it writes its records.
QString installScript(const QTemporaryDir& folder, const char* script)
{
    const QString target = folder.filePath("cloudflared");
    QFile::copy(fixture(script), target);
    // Owner read and execute are set so that the copy can be run.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return target;
}

// Alive and not a zombie (an orphan's zombie may linger where nobody reaps).
bool processExists(qint64 pid)
{
    // An empty or unparsable pid file gives 0 from toLongLong, so non-positive ids count as no
    // process.
    if (pid <= 0)
        return false;
    const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state field comes after the last ')', because the command name in parentheses may itself
    // hold spaces or parentheses. For "1234 (sh) S ...", close is 8 and index 10 holds 'S'.
    const int close = stat.lastIndexOf(')');
    // The size check guards against a truncated read before indexing close + 2.
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Waits (on real time: these are real processes) until `done` or the deadline.
bool waitFor(const std::function<bool()>& done, int ms = tovi::testing::kPatienceMs) { return QTest::qWaitFor(done, ms); }

// Wires a real QProcessLauncher into a TunnelManager with a fake clock, a scripted probe and no
// wake notifier. grace goes to the launcher as the time a tool gets before it is killed.
struct RealTunnel {
    explicit RealTunnel(const QString& program, std::chrono::milliseconds grace = std::chrono::seconds(3))
        : launcher(grace)
    {
        TunnelManager::Options options;
        options.candidates = {program};
        manager = std::make_unique<TunnelManager>(clock, launcher, probe, nullptr, log.sink(), options);
    }
    FakeClock clock;
    QProcessLauncher launcher;
    ScriptedStatusProbe probe;
    LogRecorder log;
    // Declared last, so it is built after, and destroyed before, the clock, launcher, probe and
    // log it refers to.
    std::unique_ptr<TunnelManager> manager;
};

TEST(QProcessLauncher, TheToolGetsItsArgumentsNullInputAndNoneOfOurSockets)
{
    QTemporaryDir folder;
    const QString program = installScript(folder, "tunnel.sh");
    // Stands for the daemon's listening socket, opened without close-on-exec.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    // Calling listen makes this a live socket that would show up in the child's fd listing if it
    // were inherited.
    ASSERT_EQ(::listen(listening, 1), 0);

    RealTunnel tunnel(program);
    QStringList urls;
    tunnel.manager->start(9876, [&](const QString& url) { urls << url; });
    ASSERT_TRUE(waitFor([&] { return !urls.isEmpty(); }));
    EXPECT_EQ(urls, QStringList{"https://fake-tunnel-7.trycloudflare.com"});

    // The argv file holds one argument per line; the port given to start appears in the --url
    // value.
    EXPECT_EQ(readFile(folder.filePath("argv")).split('\n', Qt::SkipEmptyParts),
              QStringList({"tunnel", "--url", "http://127.0.0.1:9876", "--no-autoupdate", "--metrics", "127.0.0.1:0",
                           "--loglevel", "info"}));
    EXPECT_EQ(readFile(folder.filePath("stdin")).trimmed(), "/dev/null");
    const QString fds = readFile(folder.filePath("fds"));
    // A "socket:" entry in the child's descriptor listing would mean the listening socket crossed
    // exec into the tool.
    EXPECT_FALSE(fds.contains("socket:")) << fds.toStdString();

    const qint64 pid = readFile(folder.filePath("pid")).trimmed().toLongLong();
    EXPECT_TRUE(processExists(pid));
    tunnel.manager->stop();
    // hasProcess turns false only once the child is gone, so the state is checked after it.
    ASSERT_TRUE(waitFor([&] { return !tunnel.manager->hasProcess(); }));
    EXPECT_EQ(tunnel.manager->state(), TunnelState::stopped());
    EXPECT_TRUE(waitFor([&] { return !processExists(pid); }));
    ::close(listening);
}

TEST(QProcessLauncher, AnExitStatusReachesTheManager)
{
    QTemporaryDir folder;
    RealTunnel tunnel(installScript(folder, "exit3.sh"));
    tunnel.manager->start(9876, [](const QString&) {});
    // Waits for the failed kind first, then compares the whole state, message included; the
    // script's status 3 must appear in the text.
    ASSERT_TRUE(waitFor([&] { return tunnel.manager->state().kind() == TunnelState::Kind::failed; }));
    EXPECT_EQ(tunnel.manager->state(), TunnelState::failed("cloudflared exited (status 3)"));
}

TEST(QProcessLauncher, AProgramThatCannotRunFailsTheLaunch)
{
    QProcessLauncher launcher;
    // The path does not exist, so the result carries a non-empty error instead of a process.
    auto launched = launcher.launch("/nonexistent/cloudflared", {}, {});
    ASSERT_FALSE(launched.has_value());
    EXPECT_FALSE(launched.error().isEmpty());
}

TEST(QProcessLauncher, DestroyingTheManagerEndsTheTool)
{
    QTemporaryDir folder;
    auto tunnel = std::make_unique<RealTunnel>(installScript(folder, "tunnel.sh"));
    tunnel->manager->start(9876, [](const QString&) {});
    // The test takes the fds file as the sign that the script has written its records, so pid is
    // read after it.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder.filePath("fds")); }));
    const qint64 pid = readFile(folder.filePath("pid")).trimmed().toLongLong();
    // Destroying the RealTunnel destroys the manager first, and that must end the tool.
    tunnel.reset();
    EXPECT_TRUE(waitFor([&] { return !processExists(pid); }));
}

TEST(QProcessLauncher, AToolThatIgnoresTheRequestToEndIsKilledAfterTheGrace)
{
    QTemporaryDir folder;
    // A short 300 ms grace keeps the forced kill of the stubborn script quick.
    RealTunnel tunnel(installScript(folder, "stubborn.sh"), std::chrono::milliseconds(300));
    QStringList urls;
    tunnel.manager->start(9876, [&](const QString& url) { urls << url; });
    ASSERT_TRUE(waitFor([&] { return !urls.isEmpty(); }));
    const qint64 pid = readFile(folder.filePath("pid")).trimmed().toLongLong();

    tunnel.manager->stop();
    ASSERT_TRUE(waitFor([&] { return !tunnel.manager->hasProcess(); }));
    // Checked once, not polled: by the time hasProcess is false, the tool must already be gone.
    EXPECT_FALSE(processExists(pid));
    EXPECT_EQ(tunnel.manager->state(), TunnelState::stopped());

    // The same when the manager goes while the tool runs (quitting the application).
    tunnel.manager->start(9876, [](const QString&) {});
    // The second start reuses the same folder, so a different pid in the file marks the new tool.
    ASSERT_TRUE(waitFor([&] { return readFile(folder.filePath("pid")).trimmed().toLongLong() != pid; }));
    const qint64 second = readFile(folder.filePath("pid")).trimmed().toLongLong();
    tunnel.manager.reset();
    // Not polled either: the manager's destruction must have ended the stubborn tool, grace and
    // kill included, before reset returns.
    EXPECT_FALSE(processExists(second));
}

// Runs only as the child of the next test: starts the tool and waits to be killed.
TEST(QProcessLauncherChild, StartsTheToolAndWaits)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by ParentDeathEndsTheTool";
    // The parent test installed the script in this folder.
    RealTunnel tunnel(folder + "/cloudflared");
    tunnel.manager->start(9876, [](const QString&) {});
    // This condition never holds, so the child idles for up to 60 s, running events, until the
    // parent test kills it.
    waitFor([] { return false; }, 60'000);
}

TEST(QProcessLauncher, ParentDeathEndsTheTool)
{
    QTemporaryDir folder;
    installScript(folder, "tunnel.sh");
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFolderVariable, folder.path());
    parent.setProcessEnvironment(environment);
    // Re-runs this test binary filtered to the child test, so the tool's parent is a process this
    // test can kill.
    parent.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QProcessLauncherChild.StartsTheToolAndWaits"});
    ASSERT_TRUE(parent.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder.filePath("fds")); }, tovi::testing::kPatienceMs));
    const qint64 pid = readFile(folder.filePath("pid")).trimmed().toLongLong();
    ASSERT_TRUE(processExists(pid));

    ::kill(static_cast<pid_t>(parent.processId()), SIGKILL);
    parent.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !processExists(pid); }, tovi::testing::kPatienceMs));
    // Kills a leftover tool so that a failed check does not leave it running.
    if (processExists(pid))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace
} // namespace tovi::app
