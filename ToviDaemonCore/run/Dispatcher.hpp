#pragma once
// Runs the Claude Code tool once per run: starts it in the run's folder with the rebuilt PATH,
// turns its output into events on an SSESink, then runs the caller's exit work, sends "done" and
// finish(), and hands a DispatchCompletion to the process-wide hook. dispatch() returns once the
// child has started (or failed to); output arrives on two reader threads, the end on a third.
// Runs outlive the Dispatcher that started them (they no longer report to its table).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Config.hpp"
#include "run/DispatchCompletion.hpp"
#include "run/SSESink.hpp"

namespace tovi {

class Dispatcher {
public:
    // The run's exit work: gets the exit code, runs on the termination thread before "done".
    using ExitHandler = std::function<void(std::int32_t exitCode)>;
    // The dispatch-complete hook: runs on the termination thread after finish(); any thread-safe
    // callable. An exception it throws is caught and logged.
    using CompletionHook = std::function<void(const DispatchCompletion&)>;
    using Environment = std::map<std::string, std::string>;

    // Prompts longer than this go to the tool on standard input instead of as an argument.
    static constexpr std::size_t kMaxPromptArgumentBytes = 100'000;
    // How long a run waits, after the tool exited, for pipes that a leftover descendant holds.
    static constexpr std::chrono::milliseconds kOutputGrace{2000};

    explicit Dispatcher(Config config);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Never fails to its caller: a launch failure becomes "stderr", "done" {"code":-1} and
    // finish() on `sink`, delivered on this thread before returning; onExit and the hook are
    // then not called.
    void dispatch(const std::string& prompt, const std::string& cwd, const std::optional<std::string>& sessionId,
                  const std::vector<std::string>& extraDirs, const std::optional<std::string>& artifactsDir,
                  std::shared_ptr<SSESink> sink, ExitHandler onExit = {});

    // The tool's environment: the daemon's own without its tokens, PATH rebuilt from the login
    // shell's entries, the tool's folder and the usual install folders, then the inherited PATH.
    static Environment claudeEnvironment(const std::string& claudeBin);

    static void setOnDispatchComplete(CompletionHook hook);
    static CompletionHook onDispatchComplete();

    // The tool's arguments (without the executable) and, for a long prompt, its standard input.
    struct Invocation {
        std::vector<std::string> arguments;
        std::optional<std::string> standardInput;
    };
    static Invocation invocation(const std::string& prompt, const std::optional<std::string>& sessionId,
                                 const std::vector<std::string>& extraDirs, const std::optional<std::string>& artifactsDir);
    // The first non-blank line, trimmed, at most 80 characters (77 + "…" when longer).
    static std::string promptSummary(std::string_view prompt);
    // A JSON string literal, quotes included; non-ASCII text stays as it is.
    static std::string jsonString(std::string_view text);

    // For the application's quit: sends SIGKILL to every tool this dispatcher started that has not
    // been reaped yet, and from then on kills each tool as soon as it has started (one being
    // started right now included). Returns at once with how many were signalled; each run then ends
    // through its usual termination work. Any thread.
    std::size_t killLiveRuns();

    std::size_t liveRunCountForTesting() const;

private:
    struct Run;
    struct Table;
    const Config m_config;
    const std::shared_ptr<Table> m_table; // runs hold it weakly
};

} // namespace tovi
