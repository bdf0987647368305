/*
 * Runs real child processes through Subprocess and checks each option from the child's side. The
 * child reports its own arguments, environment, descriptors, session, signal state and input
 * through its output, which the test then compares. Most tests use the blocking run, which returns
 * output, error, exit status, spawn error and the timeout and truncation flags together. The rest
 * drive a Subprocess object through start, writeInput, closeInput, waitForExit, finishOutput, kill
 * and terminate, receiving output, error and exit through callbacks on other threads. Descendants
 * that outlive the child write their pid to a file, so the test can check they are gone.
 */
#include "platform/Subprocess.hpp"

#include "config/Config.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/ProcessHelpers.hpp"
#include "support/TestEnvironment.hpp"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using testing::PidFileReaper;
using testing::TempDir;

// Builds Options that run a script with /bin/sh -c. The shell is named by absolute path because
// executables are never looked up on PATH; all other fields keep their defaults.
Subprocess::Options shell(const std::string& script)
{
    Subprocess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

TEST(Subprocess, Run_CapturesBothStreamsAndExitCode)
{
    const auto result = Subprocess::run(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
    EXPECT_FALSE(result.spawnError);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "to out");
    EXPECT_EQ(result.error, "to err");
    // ExitStatus holds a code and whether it came from a signal; a nonzero exit code makes
    // succeeded false.
    EXPECT_EQ(result.status, (ExitStatus{3, false}));
    EXPECT_FALSE(result.succeeded());
}

TEST(Subprocess, ExitStatus_TellsExitCodeFromSignal)
{
    struct Case {
        const char* script;
        ExitStatus status;
    };
    // kill on $$ makes the shell signal itself, so the status carries the signal number with the
    // flag set rather than an exit code.
    const Case kCases[] = {
        {"exit 0", {0, false}},
        {"exit 7", {7, false}},
        {"exit 255", {255, false}},
        {"kill -TERM $$", {SIGTERM, true}},
        {"kill -KILL $$", {SIGKILL, true}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Subprocess::run(shell(c.script)).status, c.status);
    }
}

TEST(Subprocess, Start_ReportsMissingExecutableAndFolder)
{
    Subprocess::Options missing;
    missing.executable = "/nonexistent/tool";
    auto result = Subprocess::run(missing);
    ASSERT_TRUE(result.spawnError);
    // The errno of the failed start comes back to the parent as a spawn error instead of as an
    // exit status.
    EXPECT_EQ(result.spawnError->error, ENOENT);
    EXPECT_FALSE(result.spawnError->message.empty());

    Subprocess::Options badFolder = shell("exit 0");
    badFolder.workingDirectory = "/nonexistent/folder";
    // A working folder that cannot be entered is reported the same way, with ENOENT, before
    // anything runs.
    result = Subprocess::run(badFolder);
    ASSERT_TRUE(result.spawnError);
    EXPECT_EQ(result.spawnError->error, ENOENT);

    // The executable is taken as a path, never searched for on PATH.
    Subprocess::Options bareName;
    bareName.executable = "sh";
    bareName.workingDirectory = "/";
    // "/" holds no file named sh, so the bare name fails to start.
    EXPECT_TRUE(Subprocess::run(bareName).spawnError);
}

TEST(Subprocess, Options_SetArgumentsEnvironmentAndFolder)
{
    TempDir dir;
    Subprocess::Options options;
    options.executable = "/bin/sh";
    // The first argument after the script becomes $0, so a value starting with a dash reaches the
    // script as data, and $1 stays empty.
    options.arguments = {"-c", "printf '%s|%s|%s|%s' \"$0\" \"$1\" \"$ONLY\" \"$(pwd)\"; env | grep -c . >&2",
                         "- not an option"};
    // The given environment replaces the parent's entirely.
    options.environment = Subprocess::Environment{{"ONLY", "this one"}};
    options.workingDirectory = dir.path();
    const auto result = Subprocess::run(options);
    ASSERT_FALSE(result.spawnError);
    // pwd prints the resolved path, so the temporary folder is compared in canonical form.
    EXPECT_EQ(result.output, "- not an option||this one|" + std::filesystem::canonical(dir.path()).string());
    // sh adds PWD (and perhaps a few of its own); nothing of the parent's environment comes along.
    EXPECT_LE(std::stoi(result.error), 4);
}

TEST(Subprocess, Child_InheritsNoDescriptorAboveTwo)
{
    // A descriptor without close-on-exec, as a library elsewhere in the daemon might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 clears close-on-exec on the copy, so descriptor 57 would survive exec unless Subprocess
    // closes it.
    const int high = ::dup2(leaked, 57);
    ASSERT_EQ(high, 57);
    // The shell lists which of these numbers exist in its own descriptor table; empty output means
    // none came through.
    Subprocess::Options options = shell(
        "for fd in 3 4 5 6 7 8 9 57; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; true");
    const auto result = Subprocess::run(options);
    ::close(leaked);
    ::close(high);
    EXPECT_EQ(result.output, "");
}

TEST(Subprocess, Child_GetsPassedDescriptorsAsThreeAndFourInOrderAndNothingElse)
{
    // Close-on-exec ends, as the daemon keeps every descriptor: passing them is explicit.
    int first[2], second[2];
    // Both pipes carry close-on-exec, so they can reach the child only through passDescriptors.
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    Subprocess::Options options = shell(
        "printf one >&3; printf two >&4; for fd in 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; "
        "true");
    // In list order, the first write end becomes 3 in the child and the second becomes 4.
    options.passDescriptors = {first[1], second[1]};
    const auto result = Subprocess::run(options);
    ::close(first[1]);
    ::close(second[1]);
    // Nothing appears above 4, so the original descriptor numbers were not passed as well.
    EXPECT_EQ(result.output, "");
    for (const auto& [fd, expected] : {std::pair{first[0], "one"}, std::pair{second[0], "two"}}) {
        char buffer[8] = {};
        // Each read end holds exactly the three bytes written to it, and the zeroed buffer
        // terminates the string for the comparison.
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), 3);
        EXPECT_STREQ(buffer, expected);
        ::close(fd);
    }
}

TEST(Subprocess, Child_OfGroupSessionLeadsASessionOfItsOwn)
{
    // Field 6 of /proc/<pid>/stat is the session id; the shell prints it and then its own pid.
    Subprocess::Options options = shell("cut -d' ' -f6 /proc/$$/stat; echo $$");
    options.group = Subprocess::Group::session;
    const auto result = Subprocess::run(options);
    const std::size_t newline = result.output.find('\n');
    ASSERT_NE(newline, std::string::npos) << result.output;
    // The two lines, newlines included, match when the shell's session id equals its pid, which
    // makes the shell a session leader.
    EXPECT_EQ(result.output.substr(0, newline + 1), result.output.substr(newline + 1)); // sid == pid
    // That session is also not the test's own.
    EXPECT_NE(std::stoi(result.output), ::getsid(0));
}

TEST(Subprocess, Child_GetsDefaultSignalHandlingAndEmptyMask)
{
    struct sigaction ignore {
    }, old{};
    // The parent ignores SIGPIPE while the child starts, so the child shows SIGPIPE unignored only
    // if Subprocess resets signal dispositions.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    // exec makes grep read the status of the process Subprocess started, not that of a further
    // child.
    const auto result = Subprocess::run(shell("exec grep -E '^Sig(Ign|Blk)' /proc/self/status"));
    ::sigaction(SIGPIPE, &old, nullptr);
    // Bit 13 (SIGPIPE) must not be ignored, and nothing blocked.
    EXPECT_NE(result.output.find("SigBlk:\t0000000000000000"), std::string::npos) << result.output;
    const std::size_t ign = result.output.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos);
    // The mask starts right after the 8-character label and is 16 hex digits long; SIGPIPE is bit
    // SIGPIPE-1.
    const unsigned long long ignored = std::stoull(result.output.substr(ign + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Subprocess, Run_TimeoutKillsTheChildAndKeepsEarlierOutput)
{
    // The second argument gives a 200 ms timeout and a 1024-byte output limit.
    const auto result = Subprocess::run(shell("echo early; exec /bin/sleep 30"), {200ms, 1024});
    EXPECT_TRUE(result.timedOut);
    // Because of exec, the sleep itself receives the SIGKILL, and its status is what run reports.
    EXPECT_EQ(result.status, (ExitStatus{SIGKILL, true}));
    // Output produced before the deadline is kept.
    EXPECT_EQ(result.output, "early\n");
}

TEST(Subprocess, Run_TimeoutWithOwnGroupKillsDescendants)
{
    TempDir dir;
    PidFileReaper reaper(dir / "grandchild.pid");
    Subprocess::Options options = shell("/bin/sleep 30 & echo $! > \"$PIDFILE\"; wait");
    options.environment = tovi::processEnvironment();
    (*options.environment)["PIDFILE"] = (dir / "grandchild.pid").string();
    // With a group of its own, the timeout kill reaches the whole group, including the
    // backgrounded sleep.
    options.group = Subprocess::Group::own;
    // Long enough for a loaded machine to start the shell and its child before the deadline.
    const auto result = Subprocess::run(options, {2000ms, 1024});
    EXPECT_TRUE(result.timedOut);
    ASSERT_GT(reaper.pid(), 0);
    // The grandchild is gone as well.
    EXPECT_TRUE(testing::waitForProcessGone(reaper.pid()));
}

TEST(Subprocess, Run_DescendantHoldingThePipeCannotStallPastTheDeadline)
{
    TempDir dir;
    PidFileReaper reaper(dir / "grandchild.pid");
    // Without a group of its own, the backgrounded sleep inherits the output pipe and keeps it
    // open after the shell exits.
    Subprocess::Options options = shell("/bin/sleep 30 & echo $! > \"$PIDFILE\"; echo parent done");
    options.environment = tovi::processEnvironment();
    (*options.environment)["PIDFILE"] = (dir / "grandchild.pid").string();
    const auto result = Subprocess::run(options, {2000ms, 1024});
    // The shell itself exits normally with code 0.
    EXPECT_EQ(result.status, (ExitStatus{0, false}));
    EXPECT_EQ(result.output, "parent done\n");
    EXPECT_TRUE(result.timedOut); // the output never ended by itself
}

TEST(Subprocess, Run_TruncatesOutputBeyondTheLimit)
{
    // 5000 bytes meet a 1000-byte limit: exactly 1000 are kept and truncated is set.
    const auto result = Subprocess::run(shell("head -c 5000 /dev/zero"), {5000ms, 1000});
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_TRUE(result.truncated);
}

TEST(Subprocess, Input_PipeIsWritableAndClosable)
{
    std::mutex lock;
    std::string output;
    Subprocess::Options options;
    options.executable = "/bin/cat";
    options.input = Subprocess::Input::pipe;
    // The callbacks are output, error and exit, in that order, and empty ones stay unset. The
    // output callback runs on another thread, so output is guarded by the lock.
    Subprocess process(options, {[&](std::string_view chunk) {
                                     std::lock_guard guard(lock);
                                     output.append(chunk);
                                 },
                                 {},
                                 {}});
    ASSERT_TRUE(process.start());
    EXPECT_TRUE(process.writeInput("first "));
    EXPECT_TRUE(process.writeInput("second"));
    process.closeInput(); // cat sees the end and exits
    EXPECT_EQ(process.waitForExit(), (ExitStatus{0, false}));
    // finishOutput waits up to the deadline for the output pipe to end and returns true when it
    // ended by itself. The exit can be seen before all output has been read, which is why this
    // call follows waitForExit.
    EXPECT_TRUE(process.finishOutput(Subprocess::Clock::now() + 5s));
    std::lock_guard guard(lock);
    EXPECT_EQ(output, "first second");
}

TEST(Subprocess, Input_WriteAfterTheChildClosedItsEndFailsWithoutSigpipe)
{
    Subprocess::Options options = shell("exec 0<&-; exit 0");
    options.input = Subprocess::Input::pipe;
    options.output = Subprocess::Output::null;
    Subprocess process(options);
    ASSERT_TRUE(process.start());
    process.waitForExit();
    // The write meets a pipe with no reader and returns false instead of raising SIGPIPE, whose
    // default action would end the test process.
    EXPECT_FALSE(process.writeInput(std::string(100000, 'x')));
}

TEST(Subprocess, Input_BytesLargerThanThePipeArriveWhole)
{
    const std::string big(300000, 'p');
    Subprocess::Options options;
    options.executable = "/usr/bin/wc";
    options.arguments = {"-c"};
    options.input = Subprocess::Input::bytes;
    options.inputBytes = big;
    // 300000 bytes exceed what a pipe holds, so they must be fed while wc reads; the count shows
    // that all of them arrived.
    const auto result = Subprocess::run(options);
    EXPECT_EQ(std::stoul(result.output), big.size());

    // Input::null reads the null device.
    options.input = Subprocess::Input::null;
    EXPECT_EQ(std::stoul(Subprocess::run(options).output), 0u);
}

TEST(Subprocess, Callbacks_RunOnTheirOwnThreadsAndExitComesOnce)
{
    std::mutex lock;
    std::condition_variable changed;
    std::string output, error;
    std::thread::id outputThread, errorThread, exitThread;
    int exits = 0;
    std::optional<ExitStatus> reported;
    Subprocess process(shell("echo out; echo err >&2; exit 4"), {[&](std::string_view chunk) {
                                                                     std::lock_guard guard(lock);
                                                                     output.append(chunk);
                                                                     outputThread = std::this_thread::get_id();
                                                                 },
                                                                 [&](std::string_view chunk) {
                                                                     std::lock_guard guard(lock);
                                                                     error.append(chunk);
                                                                     errorThread = std::this_thread::get_id();
                                                                 },
                                                                 [&](ExitStatus status) {
                                                                     std::lock_guard guard(lock);
                                                                     ++exits;
                                                                     reported = status;
                                                                     exitThread = std::this_thread::get_id();
                                                                     changed.notify_all();
                                                                 }});
    ASSERT_TRUE(process.start());
    EXPECT_GT(process.pid(), 0);
    EXPECT_EQ(process.waitForExit(), (ExitStatus{4, false}));
    EXPECT_TRUE(process.finishOutput(Subprocess::Clock::now() + 5s));
    std::lock_guard guard(lock);
    // The exit callback ran exactly once.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(reported, (ExitStatus{4, false}));
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(error, "err\n");
    const auto self = std::this_thread::get_id();
    // The output, error and exit callbacks each ran off the calling thread, and output and error
    // ran on different threads from each other.
    EXPECT_NE(outputThread, self);
    EXPECT_NE(errorThread, self);
    EXPECT_NE(exitThread, self);
    EXPECT_NE(outputThread, errorThread);
    EXPECT_NE(outputThread, exitThread);
}

TEST(Subprocess, FinishOutput_FromTheExitCallbackReadsWhatThePipeHolds)
{
    // The exit callback waits for the output; a descendant keeps the pipe open past the deadline,
    // and what was written before still arrives, before the callback goes on.
    TempDir dir;
    PidFileReaper reaper(dir / "grandchild.pid");
    std::mutex lock;
    std::string output;
    bool endedByItself = true;
    std::string outputAtExitEnd;
    std::atomic<Subprocess*> self{nullptr};
    Subprocess::Options options = shell("/bin/sleep 30 & echo $! > \"$PIDFILE\"; printf 'a line\\nno end'");
    options.environment = tovi::processEnvironment();
    (*options.environment)["PIDFILE"] = (dir / "grandchild.pid").string();
    // startLock is held around start, so the exit callback, which may fire as soon as the child
    // exits, waits until start has returned. self is set before start, so the callback always
    // finds it.
    std::mutex startLock;
    Subprocess process(options, {[&](std::string_view chunk) {
                                     std::lock_guard guard(lock);
                                     output.append(chunk);
                                 },
                                 {},
                                 [&](ExitStatus) {
                                     std::lock_guard started(startLock);
                                     // The grandchild keeps the pipe open, so this call returns
                                     // false after 200 ms, having delivered what was already
                                     // written.
                                     const bool ended = self.load()->finishOutput(Subprocess::Clock::now() + 200ms);
                                     std::lock_guard guard(lock);
                                     endedByItself = ended;
                                     outputAtExitEnd = output;
                                 }});
    {
        std::lock_guard started(startLock);
        self = &process;
        ASSERT_TRUE(process.start());
    }
    process.waitForExit();
    std::lock_guard guard(lock);
    EXPECT_FALSE(endedByItself);
    // The final text without a newline is delivered too, not held back as an incomplete line.
    EXPECT_EQ(outputAtExitEnd, "a line\nno end");
}

TEST(Subprocess, Kill_SignalsARunningChildButNeverAReapedOne)
{
    Subprocess process(shell("exec /bin/sleep 30"));
    ASSERT_TRUE(process.start());
    EXPECT_FALSE(process.hasExited());
    EXPECT_TRUE(process.kill(SIGTERM));
    EXPECT_EQ(process.waitForExit(), (ExitStatus{SIGTERM, true}));
    EXPECT_TRUE(process.hasExited());
    // Once the child is reaped, its pid may belong to another process, so kill sends nothing and
    // returns false.
    EXPECT_FALSE(process.kill(SIGTERM));
}

TEST(Subprocess, ContinueWhenStopped_ResumesAChildEachTimeASignalStopsIt)
{
    Subprocess::Options options = shell("kill -STOP $$; kill -STOP $$; echo resumed");
    // Each stop is answered with a continue, so both stops pass and the script reaches its echo;
    // kPatience bounds the run.
    options.continueWhenStopped = true;
    const Subprocess::RunResult result = Subprocess::run(options, {.timeout = testing::kPatience});
    EXPECT_TRUE(result.succeeded()) << result.error;
    EXPECT_EQ(result.output, "resumed\n");
}

TEST(Subprocess, Terminate_EscalatesToSigkill)
{
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    Subprocess::Options options = shell("trap '' TERM; echo ready; while :; do /bin/sleep 1; done");
    options.group = Subprocess::Group::own; // the sleeps go with it
    // The first output chunk means the trap is already set, so the SIGTERM sent later cannot end
    // the shell before it is ignored.
    Subprocess stubborn(options, {[&](std::string_view) {
                                      std::lock_guard guard(lock);
                                      ready = true;
                                      changed.notify_all();
                                  },
                                  {},
                                  {}});
    ASSERT_TRUE(stubborn.start());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return ready; }));
    }
    // terminate sends SIGTERM, waits 100 ms and then sends SIGKILL, and the returned status shows
    // the kill.
    EXPECT_EQ(stubborn.terminate(100ms), (ExitStatus{SIGKILL, true}));
}

TEST(Subprocess, Destructor_KillsARunningChild)
{
    pid_t pid = 0;
    {
        Subprocess process(shell("exec /bin/sleep 30"));
        ASSERT_TRUE(process.start());
        pid = process.pid();
        EXPECT_TRUE(testing::processIsAlive(pid));
    }
    // Leaving the scope ends the child; waitForProcessGone allows for the time that takes.
    EXPECT_TRUE(testing::waitForProcessGone(pid));
}

TEST(Subprocess, WaitForExit_TimesOutWhileRunning)
{
    Subprocess process(shell("exec /bin/sleep 30"));
    ASSERT_TRUE(process.start());
    // A deadline-bounded wait returns an empty result while the child runs, and exitStatus stays
    // empty until the child has been reaped.
    EXPECT_FALSE(process.waitForExit(Subprocess::Clock::now() + 50ms));
    EXPECT_FALSE(process.exitStatus());
    process.kill(SIGKILL);
    EXPECT_EQ(process.waitForExit(), (ExitStatus{SIGKILL, true}));
    // After the wait, exitStatus reports the same status.
    EXPECT_EQ(process.exitStatus(), (ExitStatus{SIGKILL, true}));
}

} // namespace
} // namespace tovi
