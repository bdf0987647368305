/*
 * Tests LoginShellPath against a fixture script, fake-shell, whose behaviour each case picks
 * through FAKE_SHELL_MODE and related variables that ScopedEnv sets only for that case's scope.
 * kCapture prints PATH between two markers, runMarked returns what lies between them, and
 * entries() splits that capture on colons. prime() queues the capture on the one-thread WorkerPool
 * each test owns, so tests call waitIdle() before reading what it produced. Shell choice, the
 * executable lookup and the lines reported through LineSink are each checked against these fixture
 * modes.
 */
#include "run/LoginShellPath.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LineSink.hpp"
#include "platform/WorkerPool.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/TestEnvironment.hpp"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using testing::EnvValues;
using testing::PidFileReaper;
using testing::ScopedEnv;
using testing::TempDir;

// Every test runs this fixture script as the shell; the variables set per case decide what it
// prints and how long it runs.
std::string fakeShell() { return testing::fixturePath("run/fake-shell").string(); }

// printf writes the marker, then $PATH, then the marker again, with no newline, so any other text
// the shell prints (as in the "banner" mode) stays outside the markers.
const char* kCapture = "printf '%s%s%s' '<<TOVI-PATH>>' \"$PATH\" '<<TOVI-PATH>>'";

class LoginShellPathTest : public ::testing::Test {
protected:
    TempDir m_dir;
    // A single worker thread: prime() queues its capture here, and waitIdle() is how the tests
    // wait for that capture to end.
    WorkerPool m_pool{"tovi.testshell", 1};
};

TEST_F(LoginShellPathTest, ShellIsSHELLOnlyWhenItIsAnExecutableFile)
{
    // Mode 0644 has no execute bit, so this is a regular file that chooseShell must still reject.
    testing::writeFile(m_dir / "not-executable", "#!/bin/sh\n", 0644);
    // An executable regular file given as the shell is returned unchanged.
    EXPECT_EQ(LoginShellPath::chooseShell(fakeShell()), fakeShell());
    // Unset, empty, missing, a directory and a non-executable file: each must be replaced by
    // another shell.
    const std::optional<std::string> rejected[] = {std::nullopt, "", "/nonexistent/shell", m_dir.path().string(),
                                                   (m_dir / "not-executable").string()};
    for (const std::optional<std::string>& shell : rejected) {
        SCOPED_TRACE(shell.value_or("(unset)"));
        const std::filesystem::path chosen = LoginShellPath::chooseShell(shell);
        // Whatever fallback chooseShell picks must differ from the rejected value and itself pass
        // the regular-file and X_OK checks.
        EXPECT_NE(chosen, shell.value_or(""));
        EXPECT_TRUE(std::filesystem::is_regular_file(chosen));
        EXPECT_EQ(::access(chosen.c_str(), X_OK), 0);
    }
}

TEST_F(LoginShellPathTest, CaptureTakesWhatLiesBetweenTheMarkers)
{
    struct Case {
        const char* mode;
        std::optional<std::string> path;
        std::optional<std::string> captured;
    };
    // PATH is kept exactly as printed, while an empty PATH or one with no "/" fails; the onemarker
    // and invalid modes must also yield nullopt.
    const Case kCases[] = {
        {"plain", "/a/b::/c:", "/a/b::/c:"}, // stored as printed, empty pieces and all
        {"banner", "/usr/bin:/bin", "/usr/bin:/bin"}, {"plain", "", std::nullopt}, // nothing holding a "/"
        {"plain", "nothing", std::nullopt},                                        // ditto
        {"onemarker", "/usr/bin", std::nullopt},      {"invalid", "/usr/bin", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.path.value_or("(unset)"));
        // The fixture shell inherits this PATH, and kCapture prints it back between the markers.
        ScopedEnv env(EnvValues{{"FAKE_SHELL_MODE", c.mode}, {"PATH", c.path}});
        EXPECT_EQ(LoginShellPath::runMarked(fakeShell(), kCapture), c.captured);
    }
}

TEST_F(LoginShellPathTest, OverrunningShellIsKilledWithEverythingItStarted)
{
    // The hang mode writes the pid of a background process it starts into this file, where the
    // reaper reads it.
    PidFileReaper reaper(m_dir / "background.pid");
    ScopedEnv env(EnvValues{{"FAKE_SHELL_MODE", "hang"},
                            {"FAKE_SHELL_PIDFILE", (m_dir / "background.pid").string()},
                            {"PATH", "/usr/bin:/bin"}});
    // What it printed before hanging still counts. The real deadline: a shorter one can pass
    // before a loaded machine has even started the shell's background process.
    EXPECT_EQ(LoginShellPath::runMarked(fakeShell(), kCapture), "/usr/bin:/bin");
    // A pid above zero shows the background process really started, so the next check is
    // meaningful: the timeout must have ended it too, not just the shell.
    ASSERT_GT(reaper.pid(), 0);
    EXPECT_TRUE(testing::waitForProcessGone(reaper.pid()));
}

TEST_F(LoginShellPathTest, WhichClaudeReturnsOnlyAnExecutableFile)
{
    // Two directories hold a file of the same name: bin's is executable (0755), plain's is not
    // (0644), so only bin's copy may be returned.
    TempDir bin;
    testing::writeFile(bin / "claude", "#!/bin/sh\n", 0755);
    TempDir plain;
    testing::writeFile(plain / "claude", "not a program\n", 0644);
    struct Case {
        const char* name;
        EnvValues env;
        std::optional<std::string> expected;
    };
    const Case kCases[] = {
        {"found on PATH", {{"PATH", bin.path().string() + ":/usr/bin:/bin"}}, (bin / "claude").string()},
        {"not executable", {{"PATH", plain.path().string() + ":/usr/bin:/bin"}}, std::nullopt},
        {"missing", {{"PATH", "/usr/bin:/bin"}}, std::nullopt},
        {"white space around the answer is trimmed",
         {{"FAKE_SHELL_MODE", "padded"}, {"FAKE_SHELL_ANSWER", (bin / "claude").string()}},
         (bin / "claude").string()},
        {"an alias name has no slash", {{"FAKE_SHELL_MODE", "padded"}, {"FAKE_SHELL_ANSWER", "claude"}}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EnvValues values = c.env;
        // Added only as a default: the padded cases already hold a FAKE_SHELL_MODE, which emplace
        // leaves in place.
        values.emplace("FAKE_SHELL_MODE", "plain");
        ScopedEnv env(values);
        EXPECT_EQ(LoginShellPath(fakeShell(), m_pool).whichClaude(), c.expected);
    }
}

TEST_F(LoginShellPathTest, EntriesSplitTheCaptureAndSkipEmptyPieces)
{
    // Without the third argument and without prime(), nothing has been captured, so there are no
    // entries.
    EXPECT_TRUE(LoginShellPath(fakeShell(), m_pool).entries().empty());
    // The third argument presets the capture: "::/a::/b:" splits into six pieces, four of them
    // empty, leaving "/a" and "/b".
    EXPECT_EQ(LoginShellPath(fakeShell(), m_pool, {"::/a::/b:"}).entries(), (std::vector<std::string>{"/a", "/b"}));
    // A capture that failed (nullopt) also yields no entries.
    EXPECT_TRUE(LoginShellPath(fakeShell(), m_pool, {std::nullopt}).entries().empty());
}

// Once, without the caller waiting, and at the normal priority: a shell in the background class
// could miss its time limit while the machine is busy.
TEST_F(LoginShellPathTest, PrimeCapturesOnceInTheBackground)
{
    const auto count = m_dir / "starts";
    // In counted mode the shell appends a "start N" line to FAKE_SHELL_COUNT each time it is
    // launched.
    ScopedEnv env(EnvValues{{"FAKE_SHELL_MODE", "counted"},
                            {"FAKE_SHELL_COUNT", count.string()},
                            {"PATH", "/opt/first:/usr/bin:/bin"}});
    LoginShellPath shell(fakeShell(), m_pool);
    shell.prime();
    // The caller does not wait for the shell, which takes 0.3 s here.
    EXPECT_TRUE(shell.entries().empty());
    shell.prime(); // during the capture: nothing more starts
    m_pool.waitIdle();
    EXPECT_EQ(shell.entries(), (std::vector<std::string>{"/opt/first", "/usr/bin", "/bin"}));
    shell.prime(); // after it: nothing more either
    m_pool.waitIdle();
    // A single "start 0" line proves the three prime() calls launched the shell only once.
    EXPECT_EQ(testing::readFile(count), "start 0\n");
}

// The capture is a routine fact (information); a capture that failed is a warning.
TEST_F(LoginShellPathTest, PrimeReportsTheCaptureAsInformationAndAFailureAsAWarning)
{
    struct Case {
        const char* mode;
        LineSink::Level level;
        std::string line;
    };
    const Case kCases[] = {
        {"plain", LineSink::Level::info, "tovi-daemon: login-shell PATH captured (3 entries)"},
        {"onemarker", LineSink::Level::warn, "tovi-daemon: login-shell PATH capture failed; using static fallback"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        // This PATH holds an empty piece, so the info line counts 3 entries, not 4.
        ScopedEnv env(EnvValues{{"FAKE_SHELL_MODE", c.mode}, {"PATH", "/opt/first::/usr/bin:/bin"}});
        std::mutex mutex;
        std::vector<std::pair<LineSink::Level, std::string>> lines;
        // The sink is called from the pool's thread, so appends to lines are guarded by the mutex.
        LineSink::install([&](LineSink::Level level, std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(level, std::string(line));
        });
        LoginShellPath shell(fakeShell(), m_pool);
        shell.prime();
        m_pool.waitIdle();
        // Uninstalled before this iteration's mutex and vector go out of scope, so no later line
        // can reach them.
        LineSink::install({});
        std::lock_guard lock(mutex);
        // One prime() yields exactly one line, at the level the outcome calls for.
        EXPECT_EQ(lines, (std::vector<std::pair<LineSink::Level, std::string>>{{c.level, c.line}}));
    }
}

} // namespace
} // namespace tovi
