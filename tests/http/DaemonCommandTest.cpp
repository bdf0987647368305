// The headless tovi-daemon command as a process: refusing to start without a token, the listening
// line, serving, and a graceful end on SIGTERM. Skipped when the command has not been built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/LoopbackClient.hpp"
#include "support/TestEnvironment.hpp"

extern char** environ;

using namespace tovi::testing;

namespace {

std::filesystem::path daemonPath()
{
    return std::filesystem::path(TOVI_TEST_BINARY_DIR).parent_path() / "ToviDaemonCore" / "tovi-daemon";
}

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Child spawnDaemon(const std::map<std::string, std::optional<std::string>>& env)
{
    ScopedEnv scoped(env);
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const std::string path = daemonPath().string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    Child child;
    EXPECT_EQ(::posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

// Reads from fd until `needle` appears, the stream ends or the time is up.
std::string readUntil(int fd, const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (needle.empty() || text.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
    }
    return text;
}

int waitExit(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A daemon with a token, an ephemeral port, an empty scan root and a tool that never runs.
Child spawnServingDaemon(const TempDir& roots)
{
    return spawnDaemon({{"TOVI_DAEMON_TOKEN", "daemon-test-token"},
                        {"PORT", "0"},
                        {"TOVI_SCAN_ROOTS", roots.path().string()},
                        {"TOVI_CLAUDE_BIN", "/bin/false"}});
}

// The port from the daemon's listening line; 0 (and a failure) when the whole line never came.
int listeningPort(const Child& child)
{
    const std::string marker = "  Tovi daemon listening on :";
    std::string out = readUntil(child.out, marker);
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no listening line: " << out;
        return 0;
    }
    while (out.find('\n', at) == std::string::npos) {
        const std::string more = readUntil(child.out, "\n", std::chrono::seconds(5));
        if (more.empty()) {
            ADD_FAILURE() << "listening line never ended: " << out;
            return 0;
        }
        out += more;
    }
    return std::stoi(out.substr(at + marker.size(), out.find('\n', at) - at - marker.size()));
}

// Sends `signal` and expects the graceful end: the log line, and exit status 0 (the process
// returned rather than being ended by the signal).
void expectGracefulEndOn(const Child& child, int signal)
{
    ::kill(child.pid, signal);
    const std::string err = readUntil(child.err, "shutting down (graceful)\n");
    EXPECT_EQ(waitExit(child.pid), 0);
    EXPECT_NE(err.find("\ntovi-daemon: shutting down (graceful)\n"), std::string::npos) << err;
}

} // namespace

TEST(DaemonCommand, MissingTokenPrintsTheErrorAndExits1)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    Child child = spawnDaemon({{"TOVI_DAEMON_TOKEN", std::nullopt}, {"PORT", "0"}});
    const std::string err = readUntil(child.err, "");
    EXPECT_EQ(waitExit(child.pid), 1);
    EXPECT_NE(err.find("TOVI_DAEMON_TOKEN is required"), std::string::npos) << err;
    ::close(child.out);
    ::close(child.err);
}

TEST(DaemonCommand, ServesUntilSigtermThenShutsDownGracefully)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir roots;
    Child child = spawnServingDaemon(roots);
    const int port = listeningPort(child);
    ASSERT_GT(port, 0);
    {
        LoopbackClient client{static_cast<std::uint16_t>(port)};
        ASSERT_TRUE(client.send(getRequest("/health?t=daemon-test-token")));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        ASSERT_TRUE(client.send(postRequest("/v1/lan-pair", "{\"phoneName\":\"p\"}")));
        auto pairing = client.readResponse();
        ASSERT_TRUE(pairing);
        EXPECT_EQ(pairing->status, 404); // no pairing coordinator in the headless daemon
    }
    expectGracefulEndOn(child, SIGTERM);
    ::close(child.out);
    ::close(child.err);
}

TEST(DaemonCommand, SigintEndsServingAndTheProcessExitsNormally)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir roots;
    Child child = spawnServingDaemon(roots);
    const int port = listeningPort(child);
    ASSERT_GT(port, 0);
    {
        // A served request shows the signal handling is in place (it is set up before accepting).
        LoopbackClient client{static_cast<std::uint16_t>(port)};
        ASSERT_TRUE(client.send(getRequest("/keep-awake?t=daemon-test-token")));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    expectGracefulEndOn(child, SIGINT);
    // Nothing listens on the port any more.
    EXPECT_ANY_THROW(LoopbackClient{static_cast<std::uint16_t>(port)});
    ::close(child.out);
    ::close(child.err);
}
