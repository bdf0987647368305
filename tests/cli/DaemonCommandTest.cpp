// The headless tovi-daemon command as a process: refusing to start without a token, the listening
// line, serving, and a graceful end on SIGTERM or SIGINT. Skipped when the command has not been built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/EventLoopGroup.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"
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
std::string readUntil(int fd, const std::string& needle, std::chrono::milliseconds timeout = tovi::testing::kPatience)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (needle.empty() || text.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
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
        const std::string more = readUntil(child.out, "\n");
        if (more.empty()) {
            ADD_FAILURE() << "listening line never ended: " << out;
            return 0;
        }
        out += more;
    }
    return std::stoi(out.substr(at + marker.size(), out.find('\n', at) - at - marker.size()));
}

// The daemon's own bound on a shutdown: its event loops are joined within this after the signal,
// or it says that one "did not stop within" it and leaves that loop behind.
constexpr std::chrono::milliseconds kLoopsJoinedWithin = tovi::EventLoopGroup::kStopGrace;
// How long the harness waits for the whole process to end after the signal: the bounded join plus
// the exit itself, which in a sanitized build includes the leak checker stopping every thread and
// scanning the whole heap (many seconds on a machine busy with other work). A shutdown that hangs
// still fails here, and a loop that overran the join bound fails on the daemon's own line.
constexpr std::chrono::milliseconds kProcessEndsWithin = kLoopsJoinedWithin + tovi::testing::kPatience;
constexpr const char* kLoopOverran = "did not stop within";

std::optional<int> exitWithin(const Child& child, std::chrono::milliseconds timeout, std::string* err = nullptr);

// Sends `signal` and expects the graceful end: the log line, every loop joined within the bound,
// and exit status 0 (the process returned rather than being ended by the signal).
void expectGracefulEndOn(const Child& child, int signal)
{
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(child.pid, signal);
    std::string err = readUntil(child.err, "shutting down (graceful)\n");
    const std::optional<int> status = exitWithin(child, kProcessEndsWithin, &err);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    EXPECT_EQ(status, std::optional<int>(0)) << "after " << took.count() << " ms: " << err;
    EXPECT_NE(err.find("\ntovi-daemon: shutting down (graceful)\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(kLoopOverran), std::string::npos) << err;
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

TEST(DaemonCommand, ABlankTokenFailsLikeAMissingOneAndAPaddedOneHasItsOwnError)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    struct Case {
        const char* token;
        const char* altToken;
        const char* message;
    };
    const Case kCases[] = {
        {" ", nullptr, "TOVI_DAEMON_TOKEN is required (set it to a long random string)"},
        {"0123456789abcdef0123456789abcdef ", nullptr, "TOVI_DAEMON_TOKEN has leading or trailing whitespace"},
        {"\u00A00123456789abcdef0123456789abcdef", nullptr, "TOVI_DAEMON_TOKEN has leading or trailing whitespace"},
        {"0123456789abcdef0123456789abcdef", "\u00A0alt-token", "TOVI_ALT_TOKEN has leading or trailing whitespace"},
    };
    for (const auto& [token, altToken, message] : kCases) {
        SCOPED_TRACE(message);
        Child child = spawnDaemon({{"TOVI_DAEMON_TOKEN", token},
                                   {"TOVI_ALT_TOKEN", altToken ? std::optional<std::string>(altToken) : std::nullopt},
                                   {"PORT", "0"}});
        const std::string err = readUntil(child.err, "");
        EXPECT_EQ(waitExit(child.pid), 1);
        EXPECT_NE(err.find(message), std::string::npos) << err;
        ::close(child.out);
        ::close(child.err);
    }
}

// A settings file that cannot be read (here a folder in its place) stops the start before the
// daemon listens: status 1, one line naming the file and the reason, and the folder left alone.
TEST(DaemonCommand, UnreadableSettingsFileExits1BeforeListening)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir dir;
    const std::filesystem::path settings = dir / "config/Tovi/defaults.json";
    std::filesystem::create_directories(settings);
    Child child = spawnDaemon({{"TOVI_DAEMON_TOKEN", "0123456789abcdef0123456789abcdef"},
                               {"PORT", "0"},
                               {"TOVI_SCAN_ROOTS", dir.path().string()},
                               {"TOVI_CLAUDE_BIN", "/bin/false"},
                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                               {"XDG_DATA_HOME", (dir / "data").string()}});
    // Output ends with the process (a daemon that serves instead is ended after the patience).
    const std::string out = readUntil(child.out, "");
    std::string err;
    EXPECT_EQ(exitWithin(child, kProcessEndsWithin, &err), std::optional<int>(1));
    err += readUntil(child.err, "");
    EXPECT_EQ(err, "tovi-daemon: cannot read " + settings.string() + ": Is a directory\n");
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(settings));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u); // nothing kept aside beside it
    ::close(child.out);
    ::close(child.err);
}

TEST(DaemonCommand, AShortTokenStartsWithOneWarningLine)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir roots;
    Child child = spawnServingDaemon(roots); // its token has 17 characters
    EXPECT_GT(listeningPort(child), 0);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(waitExit(child.pid), 0);
    const std::string err = readUntil(child.err, "");
    const std::string warning = "TOVI_DAEMON_TOKEN is shorter than 32 characters";
    const std::size_t at = err.find(warning);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << err;
    ::close(child.out);
    ::close(child.err);
}

// SIGTERM and SIGINT end serving the same way: the graceful end, and nothing listens any more.
TEST(DaemonCommand, ServesUntilSigtermOrSigintThenShutsDownGracefully)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    struct Case {
        const char* name;
        int signal;
    };
    const Case kCases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir roots;
        Child child = spawnServingDaemon(roots);
        const int port = listeningPort(child);
        ASSERT_GT(port, 0);
        {
            // Served requests show the signal handling is in place (it is set up before accepting).
            LoopbackClient client{static_cast<std::uint16_t>(port)};
            ASSERT_TRUE(client.send(getRequest("/health?t=daemon-test-token")));
            auto health = client.readResponse();
            ASSERT_TRUE(health);
            EXPECT_EQ(health->status, 200);
            ASSERT_TRUE(client.send(getRequest("/keep-awake?t=daemon-test-token")));
            auto keepAwake = client.readResponse();
            ASSERT_TRUE(keepAwake);
            EXPECT_EQ(keepAwake->status, 200);
            ASSERT_TRUE(client.send(postRequest("/v1/lan-pair", "{\"phoneName\":\"p\"}")));
            auto pairing = client.readResponse();
            ASSERT_TRUE(pairing);
            EXPECT_EQ(pairing->status, 404); // no pairing coordinator in the headless daemon
        }
        expectGracefulEndOn(child, c.signal);
        // Nothing listens on the port any more.
        EXPECT_ANY_THROW(LoopbackClient{static_cast<std::uint16_t>(port)});
        ::close(child.out);
        ::close(child.err);
    }
}

namespace {

// Waits for the child to end, reading (and dropping) its output meanwhile so it never blocks on
// a full pipe. The exit status, or nullopt when it was still running after `timeout` (it is then
// killed).
std::optional<int> exitWithin(const Child& child, std::chrono::milliseconds timeout, std::string* err)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            return std::nullopt;
        }
        pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (::poll(fds, 2, 10) > 0) {
            char buf[4096];
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0 && i == 1 && err)
                    err->append(buf, std::size_t(n));
            }
        }
    }
}

const std::string kDaemonToken = "daemon-test-token";

std::string authorized(std::string_view target)
{
    return std::string(target) + (target.find('?') == std::string_view::npos ? "?t=" : "&t=") + kDaemonToken;
}

// A daemon on an ephemeral port with its data in `dir`, the given scan root and tool, and pushes
// going to a closed loopback port.
std::map<std::string, std::optional<std::string>> daemonEnvironment(const TempDir& dir, const std::filesystem::path& roots,
                                                                    const std::filesystem::path& tool)
{
    return {
        {"TOVI_DAEMON_TOKEN", kDaemonToken},      {"PORT", "0"},
        {"TOVI_SCAN_ROOTS", roots.string()},      {"TOVI_CLAUDE_BIN", tool.string()},
        {"TOVI_PUSH_BASE", "http://127.0.0.1:9"}, {"XDG_DATA_HOME", (dir / "data").string()},
    };
}

// Every frame's text of one event stream until "done" (inclusive), or until it ends.
std::string readStreamUntilDone(LoopbackClient& client)
{
    std::string frames;
    if (!client.readHead())
        return frames;
    while (auto chunk = client.readChunk()) {
        if (chunk->empty())
            break;
        frames += *chunk;
        if (frames.find("event: done\n") != std::string::npos)
            break;
    }
    return frames;
}

} // namespace

// A client that has read "done" of a run with a deliverable may rely on it: a daemon killed right
// after comes back with the run in its note and the deliverable downloadable.
TEST(DaemonCommand, RunWhoseDoneWasReadSurvivesAKillRightAfter)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir dir;
    const std::filesystem::path roots = dir / "roots";
    std::filesystem::create_directories(roots / "plain");
    const auto env = daemonEnvironment(dir, roots, fixturePath("pipeline/fake-claude"));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string noteId = "note-crash-" + std::to_string(round);
        Child child = spawnDaemon(env);
        const int port = listeningPort(child);
        ASSERT_GT(port, 0);
        std::string runId;
        {
            LoopbackClient client{static_cast<std::uint16_t>(port)};
            const nlohmann::json body = {{"prompt", "write the report artifact"},
                                         {"cwd", (roots / "plain").string()},
                                         {"noteId", noteId}};
            ASSERT_TRUE(client.send(postRequest(authorized("/run"), body.dump())));
            const std::string frames = readStreamUntilDone(client);
            ASSERT_NE(frames.find("event: done\n"), std::string::npos) << frames;
            ::kill(child.pid, SIGKILL); // the instant "done" has been read
            const std::size_t at = frames.find("\"runId\":\"");
            ASSERT_NE(at, std::string::npos) << frames;
            runId = frames.substr(at + 9, frames.find('"', at + 9) - at - 9);
        }
        // A killed sanitizer build still has its large mappings torn down by the kernel: the same
        // allowance as a graceful end.
        EXPECT_EQ(exitWithin(child, kProcessEndsWithin), 128 + SIGKILL);
        ::close(child.out);
        ::close(child.err);

        Child again = spawnDaemon(env);
        const int againPort = listeningPort(again);
        ASSERT_GT(againPort, 0);
        {
            LoopbackClient client{static_cast<std::uint16_t>(againPort)};
            ASSERT_TRUE(client.send(getRequest(authorized("/note/" + noteId))));
            auto note = client.readResponse();
            ASSERT_TRUE(note);
            const nlohmann::json runs = nlohmann::json::parse(note->body)["runs"];
            ASSERT_EQ(runs.size(), 1u) << note->body;
            EXPECT_EQ(runs[0]["id"], runId);
            ASSERT_TRUE(client.send(getRequest(authorized("/run/" + runId + "/artifact/report-md"))));
            auto download = client.readResponse();
            ASSERT_TRUE(download);
            EXPECT_EQ(download->status, 200);
            EXPECT_EQ(download->body, "# Report\n");
        }
        ::kill(again.pid, SIGTERM);
        EXPECT_EQ(exitWithin(again, kProcessEndsWithin), 0);
        ::close(again.out);
        ::close(again.err);
    }
}

// SIGTERM at a random moment while connections come and go (some mid-request, some idle, some
// event streams of running runs): every round joins its loops within 3 s and ends with status 0.
// Fifty rounds in five batches of ten, each batch a test of its own: a round starts and stops a
// sanitizer build of the daemon, whose exit (leak check included) waits for every thread, the
// background ones too, to get a processor, so on a fully busy machine fifty rounds in one test
// outlasted the per-test limit.
constexpr int kChurnBatches = 5;
constexpr int kChurnRoundsPerBatch = 10;

class ShutdownUnderChurn : public ::testing::TestWithParam<int> {};

TEST_P(ShutdownUnderChurn, AlwaysEndsWithinThreeSeconds)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    TempDir dir;
    const std::filesystem::path roots = dir / "roots";
    std::filesystem::create_directories(roots / "plain");
    // A tool that says one line and then takes its time, so its stream is open at the signal.
    const std::filesystem::path tool = dir / "slow-tool";
    writeFile(tool, "#!/bin/sh\necho '{\"type\":\"system\"}'\nsleep 2\n", 0755);
    const auto env = daemonEnvironment(dir, roots, tool);
    const std::string runBody = nlohmann::json{
        {"prompt", "take your time"},
        {"cwd", (roots / "plain").string()},
        {"ephemeral", true}}.dump();

    std::mt19937 random(20261212 + GetParam());
    for (int round = 0; round < kChurnRoundsPerBatch; ++round) {
        SCOPED_TRACE(round);
        Child child = spawnDaemon(env);
        const int port = listeningPort(child);
        ASSERT_GT(port, 0);

        std::atomic<bool> stop{false};
        std::mutex progressMutex;
        std::condition_variable progressed;
        int connections = 0; // made so far, by every thread
        int churning = 4;    // threads still making connections
        const auto madeOne = [&] {
            std::lock_guard lock(progressMutex);
            ++connections;
            progressed.notify_all();
        };
        const auto churn = [&](int kind) {
            std::vector<std::unique_ptr<LoopbackClient>> kept;
            const auto done = [&] {
                std::lock_guard lock(progressMutex);
                --churning;
                progressed.notify_all();
            };
            for (int i = 0; !stop.load() && i < 200; ++i) {
                try {
                    auto client = std::make_unique<LoopbackClient>(static_cast<std::uint16_t>(port));
                    madeOne();
                    switch ((kind + i) % 4) {
                    case 0: // a whole request, answer read
                        client->send(getRequest(authorized("/health")));
                        (void)client->readResponse(std::chrono::milliseconds(500));
                        break;
                    case 1: // half a head, then left open
                        client->send("GET /health HTTP/1.1\r\nHo");
                        break;
                    case 2: // connected, nothing sent
                        break;
                    case 3: // an event stream of a running run
                        client->send(postRequest(authorized("/run"), runBody));
                        (void)client->readHead(std::chrono::milliseconds(500));
                        break;
                    }
                    kept.push_back(std::move(client));
                } catch (...) {
                    break; // the listener has closed
                }
            }
            done();
        };
        std::vector<std::thread> clients;
        for (int k = 0; k < 4; ++k)
            clients.emplace_back(churn, k);
        // The signal comes after a random number of connections has been made (the threads
        // together make several hundred), not after a time a busy machine would stretch.
        const int signalAfter = std::uniform_int_distribution<int>(0, 40)(random);
        {
            std::unique_lock lock(progressMutex);
            progressed.wait(lock, [&] { return connections >= signalAfter || churning == 0; });
        }
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(child.pid, SIGTERM);
        std::string err;
        const std::optional<int> status = exitWithin(child, kProcessEndsWithin, &err);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                - signalled);
        stop = true;
        for (auto& thread : clients)
            thread.join();
        ::close(child.out);
        ::close(child.err);
        ASSERT_EQ(status, std::optional<int>(0)) << "after " << took.count() << " ms: " << err;
        ASSERT_EQ(err.find(kLoopOverran), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(DaemonCommand, ShutdownUnderChurn, ::testing::Range(0, kChurnBatches),
                         [](const ::testing::TestParamInfo<int>& info) { return "Batch" + std::to_string(info.param); });

// However the daemon ends (SIGTERM, SIGINT, SIGKILL), a run going at that moment ends with it:
// the tool and everything it started, in other process groups and sessions, stopped ones too;
// also when the run's supervisor was stopped at that moment (the daemon is held stopped meanwhile,
// so it cannot continue the supervisor first).
TEST(DaemonCommand, ARunsProcessesEndWithTheDaemonHoweverItEnds)
{
    if (!std::filesystem::exists(daemonPath()))
        GTEST_SKIP() << "tovi-daemon not built";
    struct Case {
        const char* name;
        int signal;
        int status; // the daemon's exit status (128 + signal when it died of it)
        bool supervisorStopped;
    };
    const Case kCases[] = {
        {"SIGTERM", SIGTERM, 0, false},
        {"SIGINT", SIGINT, 0, false},
        {"SIGKILL", SIGKILL, 128 + SIGKILL, false},
        {"SIGTERM, supervisor stopped", SIGTERM, 0, true},
        {"SIGKILL, supervisor stopped", SIGKILL, 128 + SIGKILL, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path roots = dir / "roots";
        std::filesystem::create_directories(roots / "plain");
        Child child = spawnDaemon(daemonEnvironment(dir, roots, fixturePath("run/fake-claude")));
        const int port = listeningPort(child);
        ASSERT_GT(port, 0);
        tovi::testing::MarkedProcessReaper reaper(tovi::testing::uniqueMarker());
        {
            LoopbackClient client{static_cast<std::uint16_t>(port)};
            const nlohmann::json body = {{"prompt", "scenario:family then:wait marker:" + reaper.marker()},
                                         {"cwd", (roots / "plain").string()},
                                         {"ephemeral", true}};
            ASSERT_TRUE(client.send(postRequest(authorized("/run"), body.dump())));
            ASSERT_TRUE(client.readHead());
            std::string frames;
            while (frames.find("family") == std::string::npos) {
                const auto chunk = client.readChunk();
                ASSERT_TRUE(chunk && !chunk->empty()) << frames;
                frames += *chunk;
            }
            ASSERT_GE(tovi::testing::processesCarrying(reaper.marker()).size(), 7u);
            if (c.supervisorStopped) {
                // The tool's parent is the supervisor's keeper; the supervisor is the keeper's parent.
                const auto record = nlohmann::json::parse(readFile(roots / "plain" / "fake-claude-record.json"));
                const pid_t supervisor = tovi::testing::parentOf(tovi::testing::parentOf(record["pid"].get<pid_t>()));
                ASSERT_GT(supervisor, 1);
                int status = 0;
                ASSERT_EQ(::kill(child.pid, SIGSTOP), 0);
                ASSERT_EQ(::waitpid(child.pid, &status, WUNTRACED), child.pid);
                ASSERT_TRUE(WIFSTOPPED(status));
                ASSERT_EQ(::kill(supervisor, SIGSTOP), 0);
                ASSERT_TRUE(tovi::testing::waitForProcessStopped(supervisor));
                ::kill(child.pid, c.signal);
                ::kill(child.pid, SIGCONT);
            } else {
                ::kill(child.pid, c.signal);
            }
            EXPECT_EQ(exitWithin(child, kProcessEndsWithin), std::optional<int>(c.status));
        }
        EXPECT_TRUE(tovi::testing::waitForNoProcessCarrying(reaper.marker()));
        ::close(child.out);
        ::close(child.err);
    }
}
