/*
 * Supports end-to-end tests that start the real application binary against test doubles. These are
 * a private D-Bus, a desktop services process, a scripted rendezvous server, a shell script in
 * place of the tunnel program and a git repository, all under one per-test folder. SetUp builds
 * the folder and starts the services, writeSettings and scriptRendezvous prepare their parts, and
 * launch passes everything to the process through its environment. Tests then query the running
 * app over its control socket with ask and state, read the services' JSON event lines through
 * desktopEvents, and inspect the process tree in /proc. The suite makes itself a child subreaper,
 * so processes the app orphans become its children, where strayChildren and TearDown find and end
 * them.
 */
#include "app/endtoend/ToviEndToEndFixture.hpp"
#include "support/Patience.hpp"

#include "support/app/ToviProcess.hpp"
#include "support/app/WaitUntil.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <csignal>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovi::app::testing {

namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on now.
QString qs(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The stand-in tunnel: notes its process id and arguments beside itself, prints its public URL
// the way the real tool does, then waits to be ended (exec: the id noted is the one that waits).
std::string tunnelScript()
{
    // The pid goes to a .part file and is then moved into place, so a reader never sees a
    // half-written id. The URL line goes to stderr between '|' marks.
    return std::string(
               "#!/bin/sh\n"
               "here=$(dirname \"$0\")\n"
               "printf '%s\\n' \"$@\" > \"$here/cloudflared.args\"\n"
               "echo $$ > \"$here/cloudflared.pid.part\" && mv \"$here/cloudflared.pid.part\" \"$here/cloudflared.pid\"\n"
               "echo \"INF Requesting new quick Tunnel on trycloudflare.com...\" >&2\n"
               "echo \"INF |  ")
           + ToviEndToEndFixture::kTunnelURL
           + "  |\" >&2\n"
             "exec sleep 600\n";
}

// Runs a program to completion. It returns false when the program overruns kPatienceMs, in which
// case it is killed and reaped, or when it crashes or exits nonzero. An empty folder keeps the
// current directory.
bool run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(tovi::testing::kPatienceMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Parent of every process now running, read from /proc.
// A process's /proc/<pid>/stat; nothing when the process is gone, also when it ends between the
// open and the read (the read then fails with ESRCH, which a stream would throw on).
std::optional<std::string> readStat(pid_t pid)
{
    // O_CLOEXEC keeps the descriptor out of any process this test starts. The loop reads until end
    // of file (0) or an error (-1).
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    // n holds the last read's result, so a failed read reports the process as gone instead of
    // returning partial text.
    if (n < 0)
        return std::nullopt;
    return text;
}

std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> result;
    // Only numeric entries are processes; names such as self are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        const std::optional<std::string> stat = readStat(pid);
        if (!stat)
            continue;
        const std::string& text = *stat;
        // The command name in parentheses may itself contain ')' or spaces, so the search starts
        // from the end. For "7 (sh) S 1 ...", close + 2 is the state S and close + 4 starts the
        // parent id 1. The bound check skips text cut short.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size())
            continue;
        // After ") ": the state letter, then the parent's id.
        result[pid] = pid_t(std::atoi(text.c_str() + close + 4));
    }
    return result;
}

} // namespace

bool processEnded(pid_t pid)
{
    const std::optional<std::string> stat = readStat(pid);
    if (!stat)
        return true;
    const std::string& text = *stat;
    const auto close = text.rfind(')');
    // Z is the zombie state: the process has exited but has not been reaped, which counts as
    // ended, as does a missing /proc entry.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

void ToviEndToEndFixture::SetUpTestSuite()
{
    // What the application leaves behind comes to us instead of to init.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void ToviEndToEndFixture::SetUp()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ASSERT_TRUE(m_bus.isValid()) << "no dbus-daemon";
    // The daemon port the settings below hand to the app.
    m_port = tovi::testing::unusedListenPort();

    // The copy of the executable with the test control channel, named as the product: a hard link
    // where the folders share a file system.
    m_bin = m_dir / "bin";
    std::filesystem::create_directories(m_bin);
    std::error_code error;
    // A hard link fails across file systems, so a copy is tried next, and only a failed copy fails
    // the test. The call clears error on success, so the same variable serves the second pair.
    std::filesystem::create_hard_link(TOVI_APP_TEST_EXECUTABLE, m_bin / "tovi", error);
    if (error) {
        ASSERT_TRUE(std::filesystem::copy_file(TOVI_APP_TEST_EXECUTABLE, m_bin / "tovi", error)) << error.message();
    }
    // The run supervisor goes beside it, where the application looks for it.
    std::filesystem::create_hard_link(TOVI_TEST_RUN_SUPERVISOR, m_bin / "tovi-run-supervisor", error);
    if (error) {
        ASSERT_TRUE(std::filesystem::copy_file(TOVI_TEST_RUN_SUPERVISOR, m_bin / "tovi-run-supervisor", error))
            << error.message();
    }
    // Named as the tunnel program and made executable (0755), beside the binary.
    tovi::testing::writeFile(m_bin / "cloudflared", tunnelScript(), 0755);

    std::filesystem::create_directories(m_dir / "config/Tovi");
    std::filesystem::create_directories(m_dir / "runtime");
    // Owner-only access (0700), matching what the XDG base directory rules ask of a runtime
    // directory.
    std::filesystem::permissions(m_dir / "runtime", std::filesystem::perms::owner_all);
    m_repo = m_dir / "projects/shop";
    tovi::testing::writeFile(m_repo / "README.md", "# Shop\n");
    const QString git = QStringLiteral("git");
    const QStringList identity = {QStringLiteral("-c"), QStringLiteral("user.name=Tovi Tests"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=tests@tovi.invalid")};
    // A repository on branch main with one commit. The identity is given through -c so the commit
    // does not depend on the user's git config.
    ASSERT_TRUE(run(git, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")},
                    qs(m_repo)));
    ASSERT_TRUE(run(git, {QStringLiteral("add"), QStringLiteral("README.md")}, qs(m_repo)));
    ASSERT_TRUE(run(git,
                    identity
                        + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                      QStringLiteral("first")},
                    qs(m_repo)));

    QProcessEnvironment servicesEnvironment = QProcessEnvironment::systemEnvironment();
    // The services join the private bus, the same one given to the app.
    servicesEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_services.setProcessEnvironment(servicesEnvironment);
    m_services.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_services.start(QStringLiteral(TOVI_FAKE_DESKTOP_SERVICES), {});
    ASSERT_TRUE(m_services.waitForStarted(tovi::testing::kPatienceMs));
    // The services' first event line must be ready; tests start only after it has been printed.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto events = desktopEvents();
            return !events.isEmpty() && events.first()[QStringLiteral("event")] == QStringLiteral("ready");
        },
        tovi::testing::kPatienceMs))
        << "the desktop services did not come up";
}

void ToviEndToEndFixture::TearDown()
{
    // Killed rather than quit, since a test may end with the app in any state.
    if (m_tovi.state() != QProcess::NotRunning) {
        m_tovi.kill();
        m_tovi.waitForFinished(tovi::testing::kPatienceMs);
    }
    // Whatever the application left behind is ours now: end it, by id.
    waitUntil([&] { return strayChildren().empty(); }, 3000);
    for (const pid_t pid : strayChildren()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (m_services.state() != QProcess::NotRunning) {
        // Closing its input comes first; the process is killed only if it has not exited within 5
        // s.
        m_services.closeWriteChannel();
        if (!m_services.waitForFinished(5000)) {
            m_services.kill();
            m_services.waitForFinished(5000);
        }
    }
}

void ToviEndToEndFixture::writeSettings(const nlohmann::json& extra)
{
    nlohmann::json defaults = {
        {"tovi.daemon.port", m_port},
        {"tovi.daemon.token", kDaemonToken},
        {"tovi.daemon.claudeBin", tovi::testing::fixturePath("pipeline/fake-claude").string()},
        {"tovi.daemon.scanRoots", {(m_dir / "projects").string()}},
    };
    // update replaces top-level keys, so a test's extra values override the defaults of the same
    // name.
    defaults.update(extra);
    tovi::testing::writeFile(m_dir / "config/Tovi/defaults.json", defaults.dump(2));
}

nlohmann::json ToviEndToEndFixture::storedRegistration()
{
    return {{"tovi.rendezvous.deviceId", kDeviceId},
            {"tovi.rendezvous.token", kDeviceToken},
            {"tovi.rendezvous.userId", kUserId}};
}

void ToviEndToEndFixture::scriptRendezvous(std::chrono::milliseconds registrationDelay)
{
    m_rendezvous.scriptRegisteredDevice();
    // The delay holds back the registration reply, so tests can observe the app while registration
    // is still pending.
    ScriptedReply registration{201, R"({"id":"dev-1","token":"tok-1"})"};
    registration.delay = registrationDelay;
    m_rendezvous.answer("POST", QStringLiteral("/api/devices"), registration);
    m_rendezvous.answer("GET", QStringLiteral("/api/devices/dev-1/paired-phones"),
                        ScriptedReply{200, R"({"phones":[{"id":"phone-1","platform":"ios","name":"Test Phone",)"
                                           R"("addedAt":"2024-05-01T08:00:00Z","lastSeenAt":"2024-05-02T09:30:00Z",)"
                                           R"("installId":"install-1"}]})"});
    // The relay the daemon itself pushes through when a phone gave its push token.
    m_rendezvous.answer("POST", QStringLiteral("/--/api/v2/push/send"), ScriptedReply{200, R"({"data":{"status":"ok"}})"});
}

void ToviEndToEndFixture::launch(QProcess& process)
{
    // Starts from the shared test environment for this folder and adds the paths, service bases
    // and buses set up for this test.
    QProcessEnvironment env = toviEnvironment(m_dir.path());
    const auto set = [&](const char* name, const QString& value) { env.insert(QString::fromLatin1(name), value); };
    set("XDG_CACHE_HOME", qs(m_dir / "cache"));
    set("XDG_RUNTIME_DIR", qs(m_dir / "runtime"));
    set("TOVI_RENDEZVOUS_BASE", m_rendezvous.base());
    set("TOVI_PUSH_BASE", m_rendezvous.base());
    set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    set("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address());
    set("FAKE_CLAUDE_RECORD", qs(m_dir / "claude-record.json"));
    // An ASSERT inside this void helper only returns from it; the calling test continues unless it
    // checks for a fatal failure.
    ASSERT_TRUE(startTovi(process, env, qs(m_bin / "tovi")));
}

void ToviEndToEndFixture::launchRegistered()
{
    // Scripts the server, writes the stored registration with onboarded set to true, then starts
    // the app.
    scriptRendezvous();
    nlohmann::json settings = storedRegistration();
    settings["tovi.daemon.onboarded"] = true;
    writeSettings(settings);
    launch(m_tovi);
}

void ToviEndToEndFixture::removeTunnelProgram() { std::filesystem::remove(m_bin / "cloudflared"); }

QByteArray ToviEndToEndFixture::ask(const QByteArray& command)
{
    QLocalSocket socket;
    // The socket lives in the runtime folder that launch hands to the app as XDG_RUNTIME_DIR.
    socket.connectToServer(qs(m_dir / "runtime/tovi-test.socket"));
    if (!socket.waitForConnected(1000))
        return {};
    socket.write(command + '\n');
    socket.flush();
    // Waits for a whole reply line or for the connection to close. The result is empty when no
    // connection comes within 1 s or no line within kPatienceMs.
    if (!waitUntil([&] { return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState; },
                   tovi::testing::kPatienceMs))
        return {};
    return socket.readLine().trimmed();
}

// When ask returns nothing, the parse fails and an empty object comes back, which a waitForState
// predicate simply sees as not holding.
QJsonObject ToviEndToEndFixture::state() { return QJsonDocument::fromJson(ask("state")).object(); }

bool ToviEndToEndFixture::waitForState(const std::function<bool(const QJsonObject&)>& holds, int timeoutMs)
{
    // Queries the app afresh on every poll until the predicate holds or the timeout passes.
    return waitUntil([&] { return holds(state()); }, timeoutMs);
}

QStringList ToviEndToEndFixture::texts(const QJsonObject& state)
{
    QStringList result;
    for (const QJsonValue& text : state[QStringLiteral("texts")].toArray())
        result << text.toString();
    return result;
}

bool ToviEndToEndFixture::showsText(const QJsonObject& state, const QString& needle)
{
    for (const QString& text : texts(state))
        if (text.contains(needle))
            return true;
    return false;
}

QString ToviEndToEndFixture::output()
{
    // readAll drains only output not yet read, so m_output keeps everything from earlier calls.
    m_output += QString::fromUtf8(m_tovi.readAll());
    return m_output;
}

QList<QJsonObject> ToviEndToEndFixture::desktopEvents()
{
    // Output can stop mid-line, so only complete lines are parsed and the remainder stays in
    // m_servicesBuffer. Events accumulate in m_events, so each call returns everything seen so
    // far. A line that is not a JSON object adds an empty object.
    m_servicesBuffer += m_services.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_servicesBuffer.indexOf('\n')) >= 0) {
        m_events << QJsonDocument::fromJson(m_servicesBuffer.left(end)).object();
        m_servicesBuffer.remove(0, end + 1);
    }
    return m_events;
}

int ToviEndToEndFixture::desktopCalls(const QString& member)
{
    int count = 0;
    for (const QJsonObject& event : desktopEvents())
        count += event[QStringLiteral("event")] == QStringLiteral("call") && event[QStringLiteral("member")] == member;
    return count;
}

int ToviEndToEndFixture::releasedInhibitors()
{
    int count = 0;
    for (const QJsonObject& event : desktopEvents())
        count += event[QStringLiteral("event")] == QStringLiteral("released");
    return count;
}

std::optional<pid_t> ToviEndToEndFixture::tunnelPid() const
{
    // No file yet, or an empty one, means the tunnel has not started.
    const std::string text = tovi::testing::readFile(m_bin / "cloudflared.pid");
    if (text.empty())
        return std::nullopt;
    return pid_t(std::stoi(text));
}

std::optional<FakeHttpRequest> ToviEndToEndFixture::lastRequest(const QByteArray& method, const QString& path) const
{
    const QList<FakeHttpRequest> requests = m_rendezvous.requests();
    // Walks backwards, so the newest matching request is returned.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->method == method && it->path() == path)
            return *it;
    return std::nullopt;
}

int ToviEndToEndFixture::requestCount(const QByteArray& method, const QString& path) const
{
    int count = 0;
    for (const FakeHttpRequest& request : m_rendezvous.requests())
        count += request.method == method && request.path() == path;
    return count;
}

bool ToviEndToEndFixture::xdotool(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(tovi::testing::kPatienceMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ToviEndToEndFixture::focusWindow(const QString& title)
{
    // The title is anchored with ^ and $, so only a window with exactly this name matches. --sync
    // makes search wait for the window and windowfocus wait until focus has moved.
    return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$'), QStringLiteral("windowfocus"),
                    QStringLiteral("--sync")});
}

std::set<pid_t> ToviEndToEndFixture::descendantsOf(pid_t root)
{
    // Passes repeat over one snapshot until a pass adds nothing, since a child may be listed
    // before its parent. With 12 under root 10 and 11 under 12, the first pass skips 11 and adds
    // 12, and the second adds 11.
    const std::map<pid_t, pid_t> parentOf = parents();
    std::set<pid_t> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            if ((parent == root || found.count(parent)) && found.insert(pid).second)
                grew = true;
        }
    }
    return found;
}

std::set<pid_t> ToviEndToEndFixture::strayChildren()
{
    // The bus, the services and a running app are expected children; only others count as strays.
    std::set<pid_t> known = {pid_t(m_bus.processId()), pid_t(m_services.processId())};
    if (m_tovi.state() != QProcess::NotRunning)
        known.insert(pid_t(m_tovi.processId()));
    std::set<pid_t> stray;
    for (const auto& [pid, parent] : parents()) {
        // Only direct children of this test process count.
        if (parent != ::getpid() || known.count(pid))
            continue;
        // Without this reaping, an ended orphan would stay a zombie child forever.
        if (processEnded(pid))
            ::waitpid(pid, nullptr, WNOHANG); // an orphan that has ended: collect it
        else
            stray.insert(pid);
    }
    return stray;
}

void ToviEndToEndFixture::quitAndExpectCleanExit()
{
    // Taken before quitting: the app's descendants, the tunnel's id and the number of Inhibit
    // calls, which the checks after exit are measured against.
    const pid_t pid = pid_t(m_tovi.processId());
    const std::set<pid_t> started = descendantsOf(pid);
    const std::optional<pid_t> tunnel = tunnelPid();
    const int inhibitors = desktopCalls(QStringLiteral("Inhibit"));

    // The app answers ok on the control socket before it shuts down.
    EXPECT_EQ(ask("quit"), QByteArray("ok"));
    ASSERT_TRUE(m_tovi.waitForFinished(tovi::testing::kPatienceMs)) << output().toStdString();
    EXPECT_EQ(m_tovi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_tovi.exitCode(), 0);

    if (tunnel) {
        EXPECT_TRUE(waitUntil([&] { return processEnded(*tunnel); }, tovi::testing::kPatienceMs))
            << "the tunnel outlived the application";
    }
    for (const pid_t child : started)
        EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, tovi::testing::kPatienceMs))
            << "process " << child << " was left running";
    EXPECT_TRUE(waitUntil([&] { return strayChildren().empty(); }, tovi::testing::kPatienceMs));
    // Every Inhibit call counted before quitting must be matched by a released event.
    EXPECT_TRUE(waitUntil([&] { return releasedInhibitors() == inhibitors; }, tovi::testing::kPatienceMs))
        << inhibitors << " inhibitors taken, " << releasedInhibitors() << " released";

    const QString all = output();
    // Sanitizer and undefined-behaviour reports show up in the collected output, and any one of
    // them fails the test.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_FALSE(all.contains(QLatin1String(report))) << all.toStdString();
}

} // namespace tovi::app::testing
