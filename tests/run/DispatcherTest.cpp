/*
 * Tests Dispatcher, which starts the tool through a run supervisor for each prompt and streams the
 * tool's stdout lines and stderr chunks into an SSE sink as events. After the output it runs the
 * caller's exit work, writes a done event with the status, finishes the sink and then calls the
 * completion hook. The static helpers are tested on their own: they build the argument list, the
 * child's environment, the prompt summary and JSON strings. A fixture script plays the scenario
 * named in its prompt and records its arguments, prompt, folder, environment, descriptors and
 * session in a JSON file that record() reads back.
 */
#include "run/Dispatcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run/LoginShellPath.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/RecordingSink.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestRunServices.hpp"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using Event = testing::RecordedEvent;
using testing::EnvValues;
using testing::PidFileReaper;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

// These build the expected events. A line has no event name and carries the stdout text as it is;
// done(3), for example, is the event "done" with the data {"code":3}.
Event line(std::string data) { return {std::nullopt, std::move(data)}; }
Event named(std::string name, std::string data) { return {std::move(name), std::move(data)}; }
Event done(int code) { return named("done", "{\"code\":" + std::to_string(code) + "}"); }

// Only the token and the tool path are set; every other Config field keeps its default.
Config configFor(std::string claudeBin)
{
    Config config;
    config.token = "t";
    config.claudeBin = std::move(claudeBin);
    return config;
}

std::string fakeClaude() { return testing::fixturePath("run/fake-claude").string(); }

// Every call of a dispatcher's completion hook, in order; tests wait for the n-th. The hook holds
// the record, so a run that ends after the test is safe.
class Completions {
public:
    Dispatcher::CompletionHook hook()
    {
        return [state = m_state](const DispatchCompletion& completion) {
            // `then` is copied out under the lock and called without it, so a `then` that calls
            // alsoRun or seen does not deadlock, and alsoRun may replace it in the meantime.
            Dispatcher::CompletionHook then;
            {
                std::lock_guard guard(state->lock);
                then = state->then;
            }
            // The call counts once `then` is done, also when it throws, so a test that waits for
            // the count sees what `then` did.
            std::exception_ptr failure;
            if (then) {
                try {
                    then(completion);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard guard(state->lock);
                state->seen.push_back(completion);
            }
            // Each recorded call wakes waitFor, which then checks the count again.
            state->changed.notify_all();
            // The failure is rethrown after the call is counted, so the dispatcher still sees the
            // hook throw.
            if (failure)
                std::rethrow_exception(failure);
        };
    }
    // Also runs `then` inside each call, on the run's termination thread, before it is counted.
    void alsoRun(Dispatcher::CompletionHook then)
    {
        std::lock_guard guard(m_state->lock);
        m_state->then = std::move(then);
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock guard(m_state->lock);
        // After 20 seconds it gives up and returns false, so a run that never completes fails the
        // test instead of hanging it.
        return m_state->changed.wait_for(guard, 20s, [&] { return m_state->seen.size() >= count; });
    }
    std::vector<DispatchCompletion> seen()
    {
        std::lock_guard guard(m_state->lock);
        return m_state->seen;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<DispatchCompletion> seen;
        Dispatcher::CompletionHook then;
    };
    // The State is shared with every hook ever handed out, so the pointer is const and is never
    // replaced.
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Each test gets its own temporary folder, environment, run services and a dispatcher wired to a
// Completions hook.
class DispatcherTest : public ::testing::Test {
protected:

    // Runs one prompt to its end in the test's folder.
    std::shared_ptr<RecordingSink> runPrompt(const std::string& prompt, Dispatcher::ExitHandler onExit = {},
                                             const std::optional<std::string>& artifactsDir = std::nullopt)
    {
        auto sink = std::make_shared<RecordingSink>();
        // No session id and no extra folders are given. The sink is shared, so the run can keep
        // writing after dispatch returns.
        m_dispatcher.dispatch(prompt, m_dir.path().string(), std::nullopt, {}, artifactsDir, sink, std::move(onExit));
        // The wait is checked here and not returned, so a stuck run is reported while the caller
        // still gets the sink.
        EXPECT_TRUE(sink->waitFinished());
        return sink;
    }

    nlohmann::json record(const std::filesystem::path& folder) const
    {
        // Parsed without exceptions: a missing or half-written record becomes a discarded value,
        // which the check below reports.
        auto json = nlohmann::json::parse(testing::readFile(folder / "fake-claude-record.json"), nullptr, false);
        EXPECT_FALSE(json.is_discarded());
        return json;
    }
    nlohmann::json record() const { return record(m_dir.path()); }

    TempDir m_dir;
    // The variable is cleared for the length of the test and restored afterwards, so a value set
    // outside the test does not reach the fake tool.
    ScopedEnv m_env{{{"FAKE_CLAUDE_RECORD", std::nullopt}}};
    testing::TestRunServices m_services;
    Completions m_completions;
    // Declared last, so it is built after the folder, environment, services and completions it
    // uses, and destroyed before them.
    Dispatcher m_dispatcher{configFor(fakeClaude()), m_services.loginShell(), m_services.runs().runSupervisor,
                            m_services.runs().environment, m_completions.hook()};
};

TEST(DispatcherInvocation, ArgumentsFollowTheFixedOrderWithThePromptLast)
{
    struct Case {
        const char* name;
        std::optional<std::string> sessionId;
        std::vector<std::string> extraDirs;
        std::optional<std::string> artifactsDir;
        std::vector<std::string> expected;
    };
    // Every invocation starts with these three flags, so the cases list only what follows them.
    const std::vector<std::string> head = {"-p", "--output-format=stream-json", "--verbose"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Empty session and artifacts strings count as absent, empty extra folders are skipped, and
    // the artifacts folder becomes the last --add-dir. "--" comes right before the prompt, so a
    // prompt that begins with a dash is not read as an option.
    const Case kCases[] = {
        {"bare", std::nullopt, {}, std::nullopt, with({"--", "P"})},
        {"empty session and artifacts", std::string(), {}, std::string(), with({"--", "P"})},
        {"resume", "abc-123", {}, std::nullopt, with({"--resume", "abc-123", "--", "P"})},
        {"extra dirs skip empty",
         std::nullopt,
         {"/a", "", "/b"},
         std::nullopt,
         with({"--add-dir", "/a", "--add-dir", "/b", "--", "P"})},
        {"artifacts last", "s", {"/a"}, "/x", with({"--resume", "s", "--add-dir", "/a", "--add-dir", "/x", "--", "P"})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto call = Dispatcher::invocation("P", c.sessionId, c.extraDirs, c.artifactsDir);
        EXPECT_EQ(call.arguments, c.expected);
        // A prompt this short goes in the arguments, so no standard input is prepared.
        EXPECT_FALSE(call.standardInput);
    }
}

TEST(DispatcherInvocation, OnlyPromptsOverTheArgumentLimitGoToStandardInput)
{
    // At exactly kMaxPromptArgumentBytes the prompt stays an argument; one byte more moves it to
    // standard input.
    const std::string atLimit(Dispatcher::kMaxPromptArgumentBytes, 'a');
    auto call = Dispatcher::invocation(atLimit, std::nullopt, {}, "/x");
    EXPECT_FALSE(call.standardInput);
    EXPECT_EQ(call.arguments.back(), atLimit);

    const std::string over(Dispatcher::kMaxPromptArgumentBytes + 1, 'a');
    call = Dispatcher::invocation(over, std::nullopt, {}, "/x");
    ASSERT_TRUE(call.standardInput);
    EXPECT_EQ(*call.standardInput, over);
    // When the prompt goes to standard input, neither the prompt nor the "--" separator appears in
    // the arguments.
    const std::vector<std::string> expected = {"-p", "--output-format=stream-json", "--verbose", "--add-dir", "/x"};
    EXPECT_EQ(call.arguments, expected);
}

TEST_F(DispatcherTest, PromptsThatLookLikeOptionsReachTheToolAsThePrompt)
{
    // Each of these would be taken as an option if it did not come after "--".
    for (const std::string prompt : {"- item", "--help", "-p", "--"}) {
        SCOPED_TRACE(prompt);
        auto sink = runPrompt(prompt);
        const auto rec = record();
        EXPECT_EQ(rec["prompt"], prompt);
        const auto argv = rec["argv"].get<std::vector<std::string>>();
        ASSERT_GE(argv.size(), 2u);
        EXPECT_EQ(argv[argv.size() - 2], "--");
        EXPECT_EQ(argv.back(), prompt);
        EXPECT_EQ(sink->events().back(), done(0));
    }
}

// A NUL would end the argument there and lose the rest of the prompt: the tool sees U+FFFD.
TEST_F(DispatcherTest, NulInThePromptReachesTheToolAsAReplacementCharacter)
{
    // The length 30 is passed so that the string keeps the NUL and everything after it; the
    // literal alone would stop at the NUL.
    const std::string prompt = std::string("first\0second\n\n---\nDeliverables", 30);
    const std::string seen = "first\xEF\xBF\xBDsecond\n\n---\nDeliverables";
    // invocation already makes the replacement, so it is checked here before any run.
    EXPECT_EQ(Dispatcher::invocation(prompt, std::nullopt, {}, std::nullopt).arguments.back(), seen);
    auto sink = runPrompt(prompt);
    EXPECT_EQ(record()["prompt"], seen);
    EXPECT_EQ(sink->events().back(), done(0));
}

TEST_F(DispatcherTest, LongPromptArrivesOnStandardInput)
{
    std::string prompt = "scenario:normal\n";
    // Grown line by line past 200000 bytes. The expected arguments below hold no prompt, so this
    // length has to exceed the argument limit.
    while (prompt.size() < 200000)
        prompt += "line of a very long prompt é→\n";
    auto sink = runPrompt(prompt);
    const auto rec = record();
    EXPECT_EQ(rec["prompt"].get<std::string>(), prompt);
    const std::vector<std::string> expected = {"-p", "--output-format=stream-json", "--verbose"};
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(sink->events().back(), done(0));
}

TEST_F(DispatcherTest, ToolRunsInTheFolderWithArtifactsDirAndWithoutDaemonTokens)
{
    // Both token variables must be dropped from the tool's environment, and the inherited
    // TOVI_ARTIFACTS_DIR must be overridden when an artifacts folder is given.
    ScopedEnv secrets(
        {{"TOVI_DAEMON_TOKEN", "daemon-secret"}, {"TOVI_ALT_TOKEN", "alt-secret"}, {"TOVI_ARTIFACTS_DIR", "/stale"}});
    TempDir artifacts;
    auto sink = runPrompt("scenario:artifact", {}, artifacts.path().string());
    const auto rec = record();
    // Compared in canonical form because the tool reports its resolved working folder, which may
    // differ from the temporary path through symlinks.
    EXPECT_EQ(rec["cwd"], std::filesystem::canonical(m_dir.path()).string());
    EXPECT_EQ(rec["env"]["TOVI_ARTIFACTS_DIR"], artifacts.path().string());
    EXPECT_FALSE(rec["env"].contains("TOVI_DAEMON_TOKEN"));
    EXPECT_FALSE(rec["env"].contains("TOVI_ALT_TOKEN"));
    EXPECT_EQ(testing::readFile(artifacts / "report.md"), "# Report\n");
    EXPECT_EQ(sink->events(), (std::vector<Event>{line("{\"wrote\":\"report.md\"}"), done(0)}));

    // Without an artifacts folder the inherited value passes unchanged.
    runPrompt("scenario:normal");
    EXPECT_EQ(record()["env"]["TOVI_ARTIFACTS_DIR"], "/stale");
}

TEST_F(DispatcherTest, ToolInheritsNoDescriptorAboveTwo)
{
    // Opened without O_CLOEXEC, so only the dispatcher's own descriptor handling can keep it away
    // from the tool.
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_GE(leaked, 0);
    // A second copy at 57, so descriptors far above the low numbers are checked as well.
    ASSERT_EQ(::dup2(leaked, 57), 57);
    runPrompt("scenario:normal");
    ::close(57);
    ::close(leaked);
    // Python's own listing holds one descriptor (3) while it reads the folder.
    for (int fd : record()["fds"].get<std::vector<int>>())
        EXPECT_LE(fd, 3) << "descriptor " << fd << " reached the tool";
}

TEST_F(DispatcherTest, OutputBecomesEventsThenExitWorkThenDoneThenFinish)
{
    struct Case {
        const char* prompt;
        std::vector<Event> expected;
    };
    // The "exit work" event comes from the onExit handler given below. Its place shows the order:
    // all output, then exit work, then done.
    const Case kCases[] = {
        {"scenario:normal",
         {line(R"({"type":"system","subtype":"init"})"), line(R"({"type":"result","result":"ok"})"),
          named("stderr", "\"exit work\""), done(0)}},
        // Blank lines are skipped; a line split across reads is joined.
        {"scenario:partial", {line(R"({"a":1})"), line(R"({"b":2})"), named("stderr", "\"exit work\""), done(0)}},
        // The last line without a line feed still comes, leading spaces kept, before the exit work.
        {"scenario:nofinal",
         {line(R"({"first":1})"), line("  last line without end"), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:stderr", {named("stderr", R"("he said \"hi\"\n")"), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:controls", {named("stderr", "\"\\u0001 é →\""), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:badstdout", {line("bad \xEF\xBF\xBD byte"), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:binarystderr", {named("stderr", "\"<binary>\""), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:truncatedstderr",
         {named("stderr", "\"ab\""), named("stderr", "\"<binary>\""), named("stderr", "\"exit work\""), done(0)}},
        {"scenario:normal exit:2",
         {line(R"({"type":"system","subtype":"init"})"), line(R"({"type":"result","result":"ok"})"),
          named("stderr", "\"exit work\""), done(2)}},
        {"scenario:signal", {line(R"({"before":"kill"})"), named("stderr", "\"exit work\""), done(9)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.prompt);
        std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
        std::optional<std::int32_t> exitCode;
        m_dispatcher.dispatch(c.prompt, m_dir.path().string(), std::nullopt, {}, std::nullopt, sink,
                              [&, weak = std::weak_ptr<RecordingSink>(sink)](std::int32_t code) {
                                  exitCode = code;
                                  weak.lock()->writeSSE("stderr", "\"exit work\"");
                              });
        ASSERT_TRUE(sink->waitFinished());
        EXPECT_EQ(sink->events(), c.expected);
        // finish must be called exactly once, and nothing may be written after it.
        EXPECT_EQ(sink->finishCount(), 1);
        EXPECT_EQ(sink->lateWrites(), 0);
        ASSERT_TRUE(exitCode);
        // The code passed to the exit work must match the one in done, including 9 in the signal
        // case.
        EXPECT_EQ("{\"code\":" + std::to_string(*exitCode) + "}", c.expected.back().data);
    }
}

TEST_F(DispatcherTest, CharactersSplitAcrossReadsStayWhole)
{
    auto sink = runPrompt("scenario:splitutf8");
    std::string stdoutText, stderrText;
    for (const Event& e : sink->events()) {
        // A character split across reads must never be judged undecodable.
        EXPECT_NE(e.data, "\"<binary>\"");
        // Stdout events have no name; each line gets a | after it, so the line boundaries show.
        if (!e.event)
            stdoutText += e.data + "|";
        else if (*e.event == "stderr")
            stderrText += e.data;
    }
    EXPECT_EQ(stdoutText, "{\"t\":\"é\"}|");
    // Each read is its own event; together they hold the whole text.
    std::string joined;
    // Takes the text between each pair of quotes, one pair per stderr event, and drops the JSON
    // quotes around each chunk.
    for (std::size_t at = 0; (at = stderrText.find('"', at)) != std::string::npos;) {
        const std::size_t end = stderrText.find('"', at + 1);
        joined += stderrText.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    // The \n here is the escaped line feed as it appears inside the JSON data.
    EXPECT_EQ(joined, "café →\\n");
}

// A line whose event would pass the bound is left out, and a "stderr" event says so in its place;
// lines within it come whole. The last line, far past the bound and without a line end, is
// reported before the exit work.
TEST_F(DispatcherTest, LinesPastTheBoundAreLeftOutWithANotice)
{
    // The fake tool gets the bound in its prompt and writes lines sized around it.
    constexpr std::size_t kCap = Dispatcher::kMaxOutputLineFrameBytes;
    auto leftOut = [](std::size_t bytes) {
        return named("stderr", "\"Tovi left out an output line of " + std::to_string(bytes)
                                   + " bytes: longer than a stream event can carry.\"");
    };
    auto sink = std::make_shared<RecordingSink>();
    m_dispatcher.dispatch("scenario:longlines cap:" + std::to_string(kCap), m_dir.path().string(), std::nullopt, {},
                          std::nullopt, sink, [weak = std::weak_ptr<RecordingSink>(sink)](std::int32_t) {
                              weak.lock()->writeSSE("stderr", "\"exit work\"");
                          });
    ASSERT_TRUE(sink->waitFinished());
    // The sizes mirror what the fake tool writes for this cap. One line fits exactly and the next
    // is a byte too long. Then come a line of carriage returns and a line of invalid bytes, both
    // short in raw bytes but left out, because their event data grows past the bound. Last comes a
    // 40 MiB line.
    const std::vector<Event> expected = {
        line(std::string(kCap - 7, 'a')),  leftOut(kCap - 6),
        leftOut(1 + (kCap - 8) / 7 + 1), // carriage returns
        leftOut(1 + (kCap - 8) / 3 + 1), // invalid bytes
        line(R"({"after":"long lines"})"), leftOut(40 * 1024 * 1024), named("stderr", "\"exit work\""), done(0),
    };
    const std::vector<Event> events = sink->events();
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].event, expected[i].event);
        // The sizes are compared first and the full text only as a bool, so a failure prints at
        // most 100 bytes of a line that may be megabytes long.
        EXPECT_EQ(events[i].data.size(), expected[i].data.size());
        EXPECT_TRUE(events[i].data == expected[i].data) << events[i].data.substr(0, 100);
    }
}

TEST_F(DispatcherTest, SpawnFailureReportsOnTheCallersThreadWithoutExitWorkOrHook)
{
    std::atomic<int> hookCalls = 0;
    const std::string supervisor = m_services.runs().runSupervisor;
    const std::string missingSupervisor = (m_dir / "no-such-supervisor").string();
    struct Case {
        const char* name;
        std::string claudeBin;
        std::string cwd;
        std::string supervisor;
        std::string reason; // how the "stderr" data starts
    };
    // "not executable" points at the fixtures' run folder, which exists but cannot be run. The
    // last case fails before the tool starts, and its message names the supervisor.
    const Case kCases[] = {
        {"missing tool", (m_dir / "no-such-claude").string(), m_dir.path().string(), supervisor, "\"spawn failed: "},
        {"not executable", testing::fixturePath("run/../run").string(), m_dir.path().string(), supervisor,
         "\"spawn failed: "},
        {"missing folder", fakeClaude(), (m_dir / "gone").string(), supervisor, "\"spawn failed: "},
        {"missing supervisor", fakeClaude(), m_dir.path().string(), missingSupervisor,
         "\"spawn failed: cannot run " + missingSupervisor + ": "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // One dispatcher per case, because the tool and supervisor paths are fixed at
        // construction.
        Dispatcher dispatcher(configFor(c.claudeBin), m_services.loginShell(), c.supervisor, m_services.runs().environment,
                              [&hookCalls](const DispatchCompletion&) { ++hookCalls; });
        auto sink = std::make_shared<RecordingSink>();
        bool exitWork = false;
        dispatcher.dispatch("hello", c.cwd, std::nullopt, {}, std::nullopt, sink, [&](std::int32_t) { exitWork = true; });
        // Everything arrived before dispatch returned.
        const auto events = sink->events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event, "stderr");
        EXPECT_EQ(events[0].data.rfind(c.reason, 0), 0u) << events[0].data;
        // Something must follow the expected start: the cause of the failure.
        EXPECT_GT(events[0].data.size(), c.reason.size() + 1);
        // done carries -1 when no process ran, and neither the exit work nor the hook runs.
        EXPECT_EQ(events[1], done(-1));
        EXPECT_EQ(sink->finishCount(), 1);
        EXPECT_FALSE(exitWork);
        // The failed run leaves no live run behind.
        EXPECT_EQ(dispatcher.liveRunCountForTesting(), 0u);
    }
    EXPECT_EQ(hookCalls, 0);
}

// The programs look for their run supervisor beside themselves, then in the libexec folder of
// their prefix; a program that cannot name its own executable runs it by name.
TEST(DispatcherSupervisor, FoundBesideTheProgramElseInItsPrefixesLibexecFolder)
{
    struct Case {
        const char* name;
        bool beside;
        bool installed;
        const char* want; // relative to the prefix
    };
    // When both copies exist, the one beside the program wins; when neither exists, the path
    // beside the program is still returned.
    const Case kCases[] = {
        {"beside", true, false, "bin/tovi-run-supervisor"},
        {"both", true, true, "bin/tovi-run-supervisor"},
        {"installed only", false, true, "libexec/tovi/tovi-run-supervisor"},
        {"neither", false, false, "bin/tovi-run-supervisor"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir prefix;
        // Mode 0755 makes the files executable. Empty content is enough, because nothing is run.
        testing::writeFile(prefix / "bin/tovi", "", 0755);
        if (c.beside)
            testing::writeFile(prefix / "bin/tovi-run-supervisor", "", 0755);
        if (c.installed)
            testing::writeFile(prefix / "libexec/tovi/tovi-run-supervisor", "", 0755);
        EXPECT_EQ(Dispatcher::findRunSupervisor(prefix / "bin/tovi"), (prefix / c.want).string());
    }
    EXPECT_EQ(Dispatcher::findRunSupervisor(std::filesystem::path()), "tovi-run-supervisor");
}

TEST_F(DispatcherTest, HookRunsAfterFinishWithTheRunsCompletion)
{
    std::atomic<int> finishesAtHook = -1;
    std::atomic<std::size_t> liveAtHook = 99;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Captured inside the hook, on the run's termination thread, to show that the sink has already
    // finished and the run has already left the live count when the hook is called.
    m_completions.alsoRun([&](const DispatchCompletion&) {
        finishesAtHook = sink->finishCount();
        liveAtHook = m_dispatcher.liveRunCountForTesting();
    });
    // The leading blank line, the surrounding spaces and the CRLF are trimmed from the summary;
    // the scenario words sit on a later line, so the summary is only the task.
    m_dispatcher.dispatch("\n  Fix the login page  \r\nscenario:normal exit:3", m_dir.path().string(), std::nullopt, {},
                          std::nullopt, sink, {});
    ASSERT_TRUE(m_completions.waitFor(1));
    // Clears the hook's `then`, so it cannot touch this test's sink and dispatcher after the test
    // ends.
    m_completions.alsoRun({});
    const std::vector<DispatchCompletion> completions = m_completions.seen();
    EXPECT_EQ(completions[0].promptSummary, "Fix the login page");
    EXPECT_EQ(completions[0].exitCode, 3);
    EXPECT_EQ(completions[0].cwd, m_dir.path().string());
    EXPECT_GE(completions[0].durationMs, 0);
    EXPECT_LT(completions[0].durationMs, 60000);
    EXPECT_EQ(finishesAtHook, 1);
    EXPECT_EQ(liveAtHook, 0u);
    // Without an archive failure from the sink, the run counts as archived with an empty error.
    EXPECT_TRUE(completions[0].archived);
    EXPECT_EQ(completions[0].archiveError, "");
}

// The chain that archives the run tells, after "done", that the archive could not keep it; the
// hook gets that with the note's title and the reason.
TEST_F(DispatcherTest, HookLearnsThatTheRunWasNotArchived)
{
    // Forwards writes and finish to a RecordingSink and overrides only archiveFailure, which
    // reports a fixed failure.
    struct UnarchivedSink final : SSESink {
        RecordingSink recorded;
        void writeSSE(const std::optional<std::string>& event, const std::string& data) override
        {
            recorded.writeSSE(event, data);
        }
        void finish() override { recorded.finish(); }
        std::optional<RunArchiveFailure> archiveFailure() const override
        {
            // This note title and reason must reach the completion unchanged.
            return RunArchiveFailure{"Fix the login page", "cannot write index.json: No space left on device"};
        }
    };
    m_dispatcher.dispatch("scenario:normal", m_dir.path().string(), std::nullopt, {}, std::nullopt,
                          std::make_shared<UnarchivedSink>(), {});
    ASSERT_TRUE(m_completions.waitFor(1));
    const std::optional<DispatchCompletion> completion = m_completions.seen().front();
    EXPECT_FALSE(completion->archived);
    EXPECT_EQ(completion->noteTitle, "Fix the login page");
    EXPECT_EQ(completion->archiveError, "cannot write index.json: No space left on device");
}

TEST_F(DispatcherTest, ThrowingHookOrExitWorkBreaksNeitherThisRunNorTheNext)
{
    // On the first run both the hook and the exit work throw; the second run then shows that the
    // dispatcher still works.
    m_completions.alsoRun([](const DispatchCompletion&) { throw std::runtime_error("hook failed"); });
    auto first = runPrompt("scenario:normal", [](std::int32_t) { throw std::runtime_error("exit work failed"); });
    EXPECT_EQ(first->events().back(), done(0));
    EXPECT_EQ(first->finishCount(), 1);
    auto second = runPrompt("scenario:normal exit:1");
    EXPECT_EQ(second->events().back(), done(1));
    // The hook comes after finish; wait for the second call.
    EXPECT_TRUE(m_completions.waitFor(2));
    m_completions.alsoRun({});
    EXPECT_EQ(m_completions.seen().size(), 2u);
}

// The line the family scenario writes once every process it starts is running.
const std::string kFamilyStarted = R"({"family":"started"})";

TEST_F(DispatcherTest, EveryProcessOfTheRunIsGoneBeforeItsExitWorkAndDoneKeepsTheToolsStatus)
{
    struct Case {
        const char* name;
        std::string prompt; // the marker word is added
        std::vector<Event> output;
        int code;
    };
    const Case kCases[] = {
        {"exit 0", "scenario:family exit:0", {line(kFamilyStarted)}, 0},
        {"exit 3", "scenario:family exit:3", {line(kFamilyStarted)}, 3},
        {"killed by SIGKILL", "scenario:family then:die", {line(kFamilyStarted)}, SIGKILL},
        {"grandchild holding the pipes", "scenario:grandchild", {line(R"({"left":"behind"})")}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::MarkedProcessReaper reaper(testing::uniqueMarker());
        // Starts as {-1}, so the empty check fails if the exit work never runs.
        std::vector<pid_t> leftAtExitWork{-1};
        // Every process of the family carries the marker: processesCarrying finds them, and the
        // reaper cleans up any that are left.
        auto sink = runPrompt(c.prompt + " marker:" + reaper.marker(),
                              [&](std::int32_t) { leftAtExitWork = testing::processesCarrying(reaper.marker()); });
        // The grandchild scenario marks nothing itself: its pid file names the one it leaves.
        PidFileReaper grandchild(m_dir / "fake-claude-record.json.grandchild");
        EXPECT_TRUE(leftAtExitWork.empty()) << leftAtExitWork.size() << " processes of the run were still there";
        // Only the grandchild scenario writes the pid file, so in the other cases no pid is read.
        if (grandchild.pid() > 0) {
            EXPECT_FALSE(testing::processIsAlive(grandchild.pid()));
        }
        std::vector<Event> expected = c.output;
        expected.push_back(done(c.code));
        EXPECT_EQ(sink->events(), expected);
    }
}

TEST_F(DispatcherTest, ToolRunsInASessionOfItsOwn)
{
    // A tool in the daemon's session or group could be stopped by the terminal, and its jobs
    // would escape a signal to its group.
    runPrompt("scenario:normal");
    const nlohmann::json rec = record();
    // A session id equal to the pid means the tool leads its own session.
    EXPECT_EQ(rec["sid"].get<pid_t>(), rec["pid"].get<pid_t>());
    EXPECT_NE(rec["sid"].get<pid_t>(), ::getsid(0));
}

TEST_F(DispatcherTest, RunStartedFromAThreadThatEndsKeepsRunning)
{
    testing::MarkedProcessReaper reaper(testing::uniqueMarker());
    auto sink = std::make_shared<RecordingSink>();
    std::thread starter([&] {
        m_dispatcher.dispatch("scenario:family then:wait marker:" + reaper.marker(), m_dir.path().string(), std::nullopt,
                              {}, std::nullopt, sink, {});
    });
    starter.join();
    ASSERT_TRUE(sink->waitForData(kFamilyStarted)) << "the run ended with the thread that started it";
    // The run is still going: no finish yet, the tool is alive, and its family is present.
    EXPECT_EQ(sink->finishCount(), 0);
    EXPECT_TRUE(testing::processIsAlive(record()["pid"].get<pid_t>()));
    EXPECT_GE(testing::processesCarrying(reaper.marker()).size(), 7u); // supervisor, its keeper, tool, family

    // Ends the run so that the test leaves no processes behind; the sink then finishes and every
    // marked process goes.
    m_dispatcher.endLiveRuns();
    ASSERT_TRUE(sink->waitFinished());
    EXPECT_TRUE(testing::waitForNoProcessCarrying(reaper.marker()));
}

TEST_F(DispatcherTest, RunsFinishAfterTheirDispatcherIsGone)
{
    auto sink = std::make_shared<RecordingSink>();
    // A local Completions whose shared state is kept by the hook, so the run can still report
    // after the dispatcher is destroyed.
    Completions completions;
    {
        Dispatcher shortLived(configFor(fakeClaude()), m_services.loginShell(), m_services.runs().runSupervisor,
                              m_services.runs().environment, completions.hook());
        // The dispatcher is destroyed while the slow scenario is still running.
        shortLived.dispatch("scenario:slow", m_dir.path().string(), std::nullopt, {}, std::nullopt, sink, {});
    }
    ASSERT_TRUE(sink->waitFinished());
    // It still reports to the hook it was started with.
    EXPECT_TRUE(completions.waitFor(1));
    EXPECT_EQ(sink->events(), (std::vector<Event>{line(R"({"slow":true})"), done(0)}));
}

TEST_F(DispatcherTest, EndLiveRunsEndsEveryProcessOfEveryRunThroughTheirUsualEnd)
{
    testing::MarkedProcessReaper first(testing::uniqueMarker());
    testing::MarkedProcessReaper second(testing::uniqueMarker());
    Dispatcher dispatcher(configFor(fakeClaude()), m_services.loginShell(), m_services.runs().runSupervisor,
                          m_services.runs().environment);
    TempDir otherDir; // each run records in its own folder
    auto firstSink = std::make_shared<RecordingSink>();
    auto secondSink = std::make_shared<RecordingSink>();
    dispatcher.dispatch("scenario:family then:wait marker:" + first.marker(), m_dir.path().string(), std::nullopt, {},
                        std::nullopt, firstSink, {});
    dispatcher.dispatch("scenario:family then:wait marker:" + second.marker(), otherDir.path().string(), std::nullopt, {},
                        std::nullopt, secondSink, {});
    ASSERT_TRUE(firstSink->waitForData(kFamilyStarted));
    ASSERT_TRUE(secondSink->waitForData(kFamilyStarted));
    ASSERT_EQ(dispatcher.liveRunCountForTesting(), 2u);

    // Asking returns at once; each run then ends as usual, the tool by the SIGTERM it was sent.
    EXPECT_EQ(dispatcher.endLiveRuns(), 2u);
    ASSERT_TRUE(firstSink->waitFinished());
    ASSERT_TRUE(secondSink->waitFinished());
    // done carries the number of the signal that ended the tool.
    EXPECT_EQ(firstSink->events().back(), done(SIGTERM));
    EXPECT_EQ(secondSink->events().back(), done(SIGTERM));
    EXPECT_TRUE(testing::waitForNoProcessCarrying(first.marker()));
    EXPECT_TRUE(testing::waitForNoProcessCarrying(second.marker()));

    // A run started after the request (one already on its way at quit) is ended at once.
    testing::MarkedProcessReaper late(testing::uniqueMarker());
    auto lateSink = std::make_shared<RecordingSink>();
    dispatcher.dispatch("scenario:family then:wait marker:" + late.marker(), m_dir.path().string(), std::nullopt, {},
                        std::nullopt, lateSink, {});
    ASSERT_TRUE(lateSink->waitFinished());
    EXPECT_EQ(lateSink->events().back(), done(SIGTERM));
    EXPECT_TRUE(testing::waitForNoProcessCarrying(late.marker()));
}

TEST_F(DispatcherTest, RelativeToolPathIsTakenFromTheDaemonsFolder)
{
    // Made relative to the current folder, from which the dispatcher resolves a relative tool
    // path.
    const std::filesystem::path relative = std::filesystem::relative(fakeClaude(), std::filesystem::current_path());
    ASSERT_TRUE(relative.is_relative());
    Dispatcher dispatcher(configFor(relative.string()), m_services.loginShell(), m_services.runs().runSupervisor,
                          m_services.runs().environment);
    auto sink = std::make_shared<RecordingSink>();
    dispatcher.dispatch("scenario:normal", m_dir.path().string(), std::nullopt, {}, std::nullopt, sink, {});
    ASSERT_TRUE(sink->waitFinished());
    EXPECT_EQ(sink->events().back(), done(0));
    const std::string path = record()["env"]["PATH"];
    const std::string folder = std::filesystem::absolute(relative).parent_path().string();
    // Colons are added at both ends, so the folder matches only as a whole PATH entry, the first
    // and the last included.
    EXPECT_NE((":" + path + ":").find(":" + folder + ":"), std::string::npos) << path;
}

TEST_F(DispatcherTest, BareToolNamePutsNoFolderOnThePath)
{
    // A bare name is taken from the daemon's folder, which must not land on the tool's PATH.
    TempDir daemonFolder;
    // A symlink with the bare tool name in a folder that then becomes the current folder.
    std::filesystem::create_symlink(fakeClaude(), daemonFolder / "claude");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(daemonFolder.path());
    Dispatcher dispatcher(configFor("claude"), m_services.loginShell(), m_services.runs().runSupervisor,
                          m_services.runs().environment);
    auto sink = std::make_shared<RecordingSink>();
    dispatcher.dispatch("scenario:normal", m_dir.path().string(), std::nullopt, {}, std::nullopt, sink, {});
    // The folder is restored before the wait, so a failing assertion cannot leave it changed for
    // later tests.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(sink->waitFinished());
    EXPECT_EQ(sink->events().back(), done(0));
    const std::string path = record()["env"]["PATH"];
    // Both the temporary path and its canonical form are checked, since either one could have been
    // added.
    for (const std::filesystem::path& folder : {daemonFolder.path(), std::filesystem::canonical(daemonFolder.path())})
        EXPECT_EQ((":" + path + ":").find(":" + folder.string() + ":"), std::string::npos) << path;
}

// Gives each environment test an empty home folder.
class DispatcherEnvironmentTest : public ::testing::Test {
protected:
    TempDir m_home;
};

// Splits PATH on colons and keeps empty entries, so a test can see duplicates and blanks.
std::vector<std::string> pathOf(const Dispatcher::Environment& environment)
{
    std::vector<std::string> entries;
    const std::string& path = environment.at("PATH");
    std::size_t start = 0;
    // The <= makes a trailing colon yield a final empty entry, and an empty PATH gives one empty
    // entry.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        entries.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> existing(std::vector<std::string> folders)
{
    // Keeps only the folders present on this machine, because the environment adds the fixed
    // folders only when they exist.
    std::erase_if(folders, [](const std::string& f) { return !std::filesystem::exists(f); });
    return folders;
}

TEST_F(DispatcherEnvironmentTest, LoginEntriesComeFirstThenFixedFoldersThenInheritedWithoutDuplicates)
{
    // The tool's folder exists, though the tool file itself does not.
    std::filesystem::create_directories(m_home / ".local/bin");
    TempDir toolDir;
    // Of the inherited "/usr/bin:/bin::/opt/tools" only /bin is left at the end: /usr/bin and
    // /opt/tools are already listed, and the empty entry is dropped.
    const auto environment = Dispatcher::claudeEnvironment((toolDir / "claude").string(), {"/usr/bin", "/opt/tools"},
                                                           {{"PATH", "/usr/bin:/bin::/opt/tools"}}, m_home.path());
    std::vector<std::string> expected = {"/usr/bin", "/opt/tools", toolDir.path().string(),
                                         (m_home / ".local/bin").string()};
    for (const std::string& f : existing({"/opt/homebrew/bin", "/usr/local/bin"}))
        expected.push_back(f);
    expected.push_back("/bin");
    EXPECT_EQ(pathOf(environment), expected);
}

TEST_F(DispatcherEnvironmentTest, WithoutCaptureOrInheritedPathTheDefaultsEndIt)
{
    const auto environment = Dispatcher::claudeEnvironment("claude", {}, {}, m_home.path());
    // With nothing captured or inherited, the existing fixed folders come first and the four
    // system folders follow, each once.
    std::vector<std::string> expected = existing({"/opt/homebrew/bin", "/usr/local/bin"});
    for (const char* f : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (std::find(expected.begin(), expected.end(), f) == expected.end())
            expected.push_back(f);
    EXPECT_EQ(pathOf(environment), expected);
}

TEST_F(DispatcherEnvironmentTest, NewestNvmVersionIsUsed)
{
    // Versions compare by number, not as text: v20.11.1 beats v20.9.0, and v9.1.0 must not appear
    // at all.
    for (const char* version : {"v9.1.0", "v18.2.0", "v20.11.1", "v20.9.0", "system"})
        std::filesystem::create_directories(m_home / ".nvm/versions/node" / version / "bin");
    const auto entries = pathOf(Dispatcher::claudeEnvironment("/nonexistent/claude", {}, {{"PATH", "/bin"}},
                                                              m_home.path()));
    const std::string newest = (m_home / ".nvm/versions/node/v20.11.1/bin").string();
    EXPECT_NE(std::find(entries.begin(), entries.end(), newest), entries.end());
    for (const std::string& e : entries)
        EXPECT_EQ(e.find("v9.1.0"), std::string::npos);
    // The tool's folder does not exist, so it is not added.
    EXPECT_EQ(std::find(entries.begin(), entries.end(), "/nonexistent"), entries.end());
    EXPECT_EQ(entries.back(), "/bin");
}

TEST_F(DispatcherEnvironmentTest, EnvironmentKeepsEverythingButTheTokens)
{
    const auto environment = Dispatcher::claudeEnvironment("claude", {},
                                                           {{"TOVI_DAEMON_TOKEN", "a"},
                                                            {"TOVI_ALT_TOKEN", "b"},
                                                            {"SOME_SETTING", "kept=with=equals"},
                                                            {"HOME", m_home.path().string()}},
                                                           m_home.path());
    EXPECT_EQ(environment.count("TOVI_DAEMON_TOKEN"), 0u);
    EXPECT_EQ(environment.count("TOVI_ALT_TOKEN"), 0u);
    // A value that holds '=' signs is kept whole.
    EXPECT_EQ(environment.at("SOME_SETTING"), "kept=with=equals");
    EXPECT_EQ(environment.at("HOME"), m_home.path().string());
}

TEST(DispatcherText, PromptSummaryIsTheFirstNonBlankLineWithinEightyCharacters)
{
    const std::string eighty(80, 'x');
    const std::string combining = "e\xCC\x81"; // é as two code points, one character
    std::string eightyCombining;
    for (int i = 0; i < 80; ++i)
        eightyCombining += combining;
    struct Case {
        const char* name;
        std::string prompt;
        std::string summary;
    };
    // Eighty characters fit as they are, while eighty-one become seventy-seven characters and an
    // ellipsis. Length counts characters, so eighty accented letters of two code points each also
    // fit.
    const Case kCases[] = {
        {"leading blank lines", "\n\n   \n   fix the login  \nmore", "fix the login"},
        {"only blank lines", "\n \t\n\r\n", ""},
        {"empty", "", ""},
        {"carriage returns", "\r\n\tTitle here\r\nrest", "Title here"},
        {"other space separators", "\u00a0\u3000 \u00a0\n\u3000Wide title\u00a0\t", "Wide title"},
        {"exactly eighty", eighty + "\nmore", eighty},
        {"eighty-one", eighty + "y", std::string(77, 'x') + "\u2026"},
        {"characters not bytes", eightyCombining, eightyCombining},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dispatcher::promptSummary(c.prompt), c.summary);
    }
}

TEST(DispatcherText, JsonStringEscapesOnlyWhatJsonNeeds)
{
    struct Case {
        std::string text;
        std::string json;
    };
    // Only the quote, the backslash and control characters below 0x20 are escaped; DEL and
    // non-ASCII text pass through as raw bytes.
    const Case kCases[] = {
        {"he said \"hi\"\n", R"("he said \"hi\"\n")"},     {"a\\b", R"("a\\b")"},        {"\r\n\t", R"("\r\n\t")"},
        {std::string("\x01\x1b", 2), R"("\u0001\u001b")"}, {"\x7f é →", "\"\x7f é →\""}, {"", "\"\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Dispatcher::jsonString(c.text), c.json);
        EXPECT_FALSE(nlohmann::json::parse(c.json, nullptr, false).is_discarded());
    }
}

} // namespace
} // namespace tovi
