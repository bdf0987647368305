/*
 * Tests TunnelProcess against a fake cloudflared fixture steered by FAKE_TUNNEL_* variables, and
 * its static helpers for finding the URL in output and locating the binary. Recorder gathers the
 * URL and log callbacks that come from the tunnel's reader threads and lets a test block on them.
 * waitForState polls for states that come from the tool's exit. childProcesses and processIsGone
 * check, through /proc and kill, which processes exist, so a test can prove that a launch did or
 * did not happen and that the tool was reaped.
 */
#include "tunnel/TunnelProcess.hpp"

#include "platform/Text.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using tovi::TunnelProcess;
using tovi::testing::ScopedEnv;
using tovi::testing::TempDir;
using tovi::testing::kPatience;
using tovi::testing::fixturePath;
using tovi::testing::readFile;
using tovi::testing::writeFile;
using State = TunnelProcess::State;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

// The URL the tests expect the fake tool to print in its url mode, on the first attempt and again
// on a relaunch.
const std::string kFirstURL = "https://quiet-river-1234.trycloudflare.com";

// Collects what the tunnel reports, from its reader threads.
struct Recorder {
    // Guards both vectors, which the callbacks fill from other threads while the test reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> urls;
    std::vector<std::string> logs;

    // The callbacks capture this, so the Recorder must outlive the tunnel; each test declares it
    // before the tunnel so it is destroyed last.
    TunnelProcess::Callback onURL()
    {
        return [this](const std::string& url) {
            std::lock_guard lock(mutex);
            urls.push_back(url);
            changed.notify_all();
        };
    }
    TunnelProcess::Callback onLog()
    {
        return [this](const std::string& piece) {
            std::lock_guard lock(mutex);
            logs.push_back(piece);
            changed.notify_all();
        };
    }
    // Log pieces arrive in chunks of any size, so a line may span pieces; text checks run on the
    // joined whole.
    std::string joinedLog()
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& piece : logs)
            all += piece;
        return all;
    }
    // The condition runs with the mutex held, so it may read urls and logs directly but must not
    // call joinedLog, which would lock again; false means kPatience passed first.
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, condition);
    }
};

TunnelProcess::Options fakeTool()
{
    TunnelProcess::Options options;
    // The fixture path replaces the search for a real cloudflared, so no installed copy is run.
    options.locate = [] { return fixturePath("pairing/fake-cloudflared"); };
    return options;
}

// Waits for a state that only the tool's exit can bring about.
bool waitForState(const TunnelProcess& tunnel, const State& wanted)
{
    // Polled every 10 ms, since no callback tells the test about the state; false once kPatience
    // has passed.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (tunnel.state() != wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// This process's children, zombies included: a child exists from the moment it is spawned.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    // Only numeric entries of /proc are processes.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line;
        // A process that exited between listing and reading leaves an empty line, which the ')'
        // check below skips.
        std::getline(std::ifstream(entry.path() / "stat"), line);
        // After the parenthesised command name: state, then the parent's id.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        // Only direct children of this test process count, so the tunnel's own launches are what
        // the tests see.
        if (rest >> state >> parent && parent == ::getpid())
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Gone and reaped (a zombie still answers kill(pid, 0)).
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

} // namespace

// The same table as the findTunnelURL test, here through TunnelProcess's static member.
TEST(TunnelURL, PicksTheFirstQuickTunnelHost)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> url;
    };
    const Case kCases[] = {
        {"boxed", "|  https://a-b_c.trycloudflare.com  |", "https://a-b_c.trycloudflare.com"},
        {"path after the host", "see https://abc.trycloudflare.com/x?y", "https://abc.trycloudflare.com"},
        {"longest host still ending in the domain", "https://abc.trycloudflare.com.trycloudflare.com.evil",
         "https://abc.trycloudflare.com.trycloudflare.com"},
        {"first of two", "https://one.trycloudflare.com https://two.trycloudflare.com", "https://one.trycloudflare.com"},
        {"other hosts are skipped", "https://example.com/docs then https://x.trycloudflare.com",
         "https://x.trycloudflare.com"},
        {"bare domain", "https://trycloudflare.com", std::nullopt},
        {"plain http", "http://abc.trycloudflare.com", std::nullopt},
        {"case matters", "https://abc.TryCloudflare.com", std::nullopt},
        {"unfinished", "https://abc.trycloudflare.co", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TunnelProcess::findTunnelURL(c.text, "trycloudflare.com"), c.url);
    }
    // With tunnel.test as the domain, the earlier host wins and the trycloudflare one is passed
    // over.
    EXPECT_EQ(TunnelProcess::findTunnelURL("https://h.tunnel.test https://h.trycloudflare.com", "tunnel.test"),
              "https://h.tunnel.test");
}

TEST(TunnelLocate, CandidatesInOrder)
{
    // The arguments are the executable's folder, the home folder and a PATH value with an empty
    // and a relative entry.
    const auto candidates = TunnelProcess::cloudflaredCandidates("/opt/tovi/bin", "/home/u", "/a/bin::relative:/b");
    // Expected order: alongside the executable, three fixed system folders, ~/.local/bin, then the
    // absolute PATH entries, with the empty and relative ones dropped.
    const std::vector<std::filesystem::path> expected = {"/opt/tovi/bin/cloudflared",
                                                         "/opt/homebrew/bin/cloudflared",
                                                         "/usr/local/bin/cloudflared",
                                                         "/usr/bin/cloudflared",
                                                         "/home/u/.local/bin/cloudflared",
                                                         "/a/bin/cloudflared",
                                                         "/b/cloudflared"};
    EXPECT_EQ(candidates, expected);
    // With all three inputs empty, only the three fixed folders remain.
    EXPECT_EQ(TunnelProcess::cloudflaredCandidates("", "", "").size(), 3u);
}

TEST(TunnelLocate, FirstExecutableFileWins)
{
    TempDir dir;
    writeFile(dir / "plain/cloudflared", "data", 0644);
    std::filesystem::create_directories(dir / "folder/cloudflared");
    writeFile(dir / "first/cloudflared", "#!/bin/sh\n", 0755);
    writeFile(dir / "second/cloudflared", "#!/bin/sh\n", 0755);
    // Missing, non-executable and directory candidates are passed over, and of the two executable
    // files the earlier one is returned.
    const std::vector<std::filesystem::path> candidates = {dir / "missing/cloudflared", dir / "plain/cloudflared",
                                                           dir / "folder/cloudflared", dir / "first/cloudflared",
                                                           dir / "second/cloudflared"};
    EXPECT_EQ(TunnelProcess::firstExecutable(candidates), dir / "first/cloudflared");
    // A list with no executable file gives none.
    EXPECT_EQ(TunnelProcess::firstExecutable({dir / "plain/cloudflared"}), std::nullopt);
}

TEST(TunnelProcess, NotFoundFailsWithoutLaunching)
{
    Recorder recorder;
    TunnelProcess::Options options;
    // A locate that finds nothing makes start() fail at once, before any process exists.
    options.locate = [] { return std::nullopt; };
    TunnelProcess tunnel(9876, recorder.onURL(), recorder.onLog(), options);
    EXPECT_EQ(tunnel.state(), State::stopped());
    tunnel.start();
    EXPECT_EQ(tunnel.state(),
              State::failed("cloudflared binary not found (looked alongside executable, common paths, and PATH)"));
    EXPECT_EQ(tunnel.assignedURL(), std::nullopt);
}

TEST(TunnelProcess, LaunchErrorIsReported)
{
    Recorder recorder;
    TunnelProcess::Options options;
    // A fixture that exists but cannot be run makes the launch itself fail.
    options.locate = [] { return fixturePath("pairing/not-executable"); };
    TunnelProcess tunnel(9876, recorder.onURL(), recorder.onLog(), options);
    tunnel.start();
    EXPECT_EQ(tunnel.state().kind(), State::Kind::failed);
    // rfind at position 0 checks that the text starts with the prefix.
    EXPECT_EQ(tunnel.state().text().rfind("spawn failed: ", 0), 0u) << tunnel.state().text();
}

TEST(TunnelProcess, ReportsTheURLOnceFromMixedOutputAndStopsCleanly)
{
    TempDir dir;
    // The mode picks the fake tool's behaviour, the two paths are where the test later reads its
    // arguments and process id, and the domain variable is unset so none is inherited.
    ScopedEnv env({{"FAKE_TUNNEL_MODE", "url"},
                   {"FAKE_TUNNEL_ARGS", (dir / "args").string()},
                   {"FAKE_TUNNEL_PID", (dir / "pid").string()},
                   {"FAKE_TUNNEL_DOMAIN", std::nullopt}});
    tovi::testing::PidFileReaper reaper(dir / "pid"); // only matters when the test fails midway
    Recorder recorder;
    // Filled inside the block so the tool's process can still be checked after the tunnel is
    // destroyed.
    pid_t pid = 0;
    {
        TunnelProcess tunnel(4321, recorder.onURL(), recorder.onLog(), fakeTool());
        tunnel.start();
        ASSERT_TRUE(recorder.waitFor([&] { return !recorder.urls.empty(); }));
        EXPECT_EQ(tunnel.state(), State::running(kFirstURL));
        EXPECT_EQ(tunnel.assignedURL(), kFirstURL);

        // Output after the URL still reaches the log, and the later URL is not reported. A line
        // on standard output between the two halves of the URL does not break it.
        ASSERT_TRUE(recorder.waitFor([&] {
            std::string all;
            for (const auto& piece : recorder.logs)
                all += piece;
            return all.find("Registered tunnel connection") != std::string::npos
                   && all.find("stdout line") != std::string::npos;
        }));
        const std::string log = recorder.joinedLog();
        EXPECT_NE(log.find("stdout line\n"), std::string::npos);
        // A box character split between two reads must come out as one UTF-8 sequence, and no
        // piece may hold half of one.
        EXPECT_NE(log.find("+------\xE2\x94\x80------+"), std::string::npos); // split character joined
        for (const auto& piece : recorder.logs)
            EXPECT_TRUE(tovi::text::isValidUtf8(piece));
        EXPECT_EQ(recorder.urls, std::vector<std::string>{kFirstURL});

        // One argument per line: the port given to the constructor ends up in the --url origin.
        EXPECT_EQ(readFile(dir / "args"),
                  "tunnel\n--url\nhttp://127.0.0.1:4321\n--no-autoupdate\n--metrics\n127.0.0.1:0\n--loglevel\ninfo\n");
        pid = std::stoi(readFile(dir / "pid"));

        // stop() settles the state at once, without waiting for the tool to exit.
        tunnel.stop();
        EXPECT_EQ(tunnel.state(), State::stopped());
        EXPECT_EQ(tunnel.assignedURL(), std::nullopt);

        // Once the exit has been handled a new start launches again; until then the state must
        // stay stopped, never turn into a failure.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Each pass asserts the state first, then tries start(); a changed state means a new
        // launch, and kPatience bounds the retries.
        for (;;) {
            ASSERT_EQ(tunnel.state(), State::stopped());
            tunnel.start();
            if (tunnel.state() != State::stopped())
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
        // By the time a new launch is allowed, the first tool has been killed and reaped.
        EXPECT_TRUE(processIsGone(pid));
        // The fresh attempt starts from an empty buffer and reports its URL again.
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.urls.size() == 2; }));
        EXPECT_EQ(recorder.urls[1], kFirstURL);
        // The second launch's own id, which replaces the first in the pid file.
        pid = std::stoi(readFile(dir / "pid"));
    }
    // Going away takes the tool with it.
    EXPECT_TRUE(processIsGone(pid));
}

TEST(TunnelProcess, SecondStartWhileRunningDoesNothing)
{
    // The silent mode reports no URL, so the tunnel stays in starting while the second start() is
    // tried.
    TempDir dir;
    ScopedEnv env({{"FAKE_TUNNEL_MODE", "silent"}, {"FAKE_TUNNEL_PID", (dir / "pid").string()}});
    tovi::testing::PidFileReaper reaper(dir / "pid");
    Recorder recorder;
    TunnelProcess tunnel(1, recorder.onURL(), recorder.onLog(), fakeTool());
    tunnel.start();
    // Any log output shows the child has been spawned, so its pid file can be read.
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.logs.empty(); }));
    const std::string pid = readFile(dir / "pid");
    ASSERT_EQ(childProcesses(), std::vector<pid_t>{std::stoi(pid)});
    tunnel.start();
    EXPECT_EQ(tunnel.state(), State::starting());
    // A launch would have made its child before start() returned.
    EXPECT_EQ(childProcesses(), std::vector<pid_t>{std::stoi(pid)});
}

TEST(TunnelProcess, UnexpectedExitFails)
{
    ScopedEnv env(Env{{"FAKE_TUNNEL_MODE", "exit1"}});
    Recorder recorder;
    TunnelProcess tunnel(1, recorder.onURL(), recorder.onLog(), fakeTool());
    tunnel.start();
    // An exit nobody asked for becomes a failure naming the exit status.
    EXPECT_TRUE(waitForState(tunnel, State::failed("cloudflared exited (status 1)")));
    // The last output before the exit still reached the log.
    EXPECT_NE(recorder.joinedLog().find("failed to request quick Tunnel"), std::string::npos);
    EXPECT_TRUE(recorder.urls.empty());
}

TEST(TunnelProcess, ExitAfterTheURLFailsAndClearsIt)
{
    ScopedEnv env({{"FAKE_TUNNEL_MODE", "exit-after-url"}, {"FAKE_TUNNEL_DOMAIN", "tunnel.test"}});
    Recorder recorder;
    TunnelProcess::Options options = fakeTool();
    // The option and the tool's variable name the same domain, so the URL it prints is recognized.
    options.quickTunnelDomain = "tunnel.test";
    TunnelProcess tunnel(1, recorder.onURL(), recorder.onLog(), options);
    tunnel.start();
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.urls.empty(); }));
    EXPECT_EQ(recorder.urls[0], "https://short-lived.tunnel.test");
    EXPECT_TRUE(waitForState(tunnel, State::failed("cloudflared exited (status 3)")));
    // The exit after a reported URL also withdraws it.
    EXPECT_EQ(tunnel.assignedURL(), std::nullopt);
}

TEST(TunnelProcess, LongOutputKeepsItsTailForALateURL)
{
    // In flood mode the tool prints a large amount of output before its URL; finding it shows the
    // search still covers the text that came last.
    ScopedEnv env(Env{{"FAKE_TUNNEL_MODE", "flood"}});
    Recorder recorder;
    TunnelProcess tunnel(1, recorder.onURL(), recorder.onLog(), fakeTool());
    tunnel.start();
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.urls.empty(); }));
    EXPECT_EQ(recorder.urls[0], "https://late-url.trycloudflare.com");
}
