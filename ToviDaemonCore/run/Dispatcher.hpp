#pragma once
// Runs the Claude Code tool once per run: starts it in the run's folder with the rebuilt PATH,
// turns its output into events on an SSESink, then runs the caller's exit work, sends "done" and
// finish(), and hands a DispatchCompletion to the hook it was built with. dispatch() returns once the
// child has started (or failed to); output arrives on two reader threads, the end on a third.
// Runs outlive the Dispatcher that started them (they no longer report to its table).
//
// Each tool runs under its own tovi-run-supervisor, in a session of its own: the tool and every
// process it starts form the run's unit, which ends (SIGTERM and SIGCONT, SIGKILL after two
// seconds) when the tool exits, before the exit work runs; when endLiveRuns() asks; and when this
// process is gone, however it ended (the supervisor then reads the end of a pipe that only this
// process held). "done" carries the tool's own exit status, which the supervisor reports once the
// unit is empty. A stopped supervisor is continued at once. One that ended without that report
// (killed by name) leaves its unit to this process: the tool's process group is ended the same
// way before the exit work, and "done" carries the supervisor's own status.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Config.hpp"
#include "platform/Subprocess.hpp"
#include "run/DispatchCompletion.hpp"
#include "run/SSESink.hpp"

namespace tovi {

class LoginShellPath;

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
    // How long a run waits, after the tool and its unit ended, for pipes still held elsewhere (a
    // process outside the unit that was handed a copy).
    static constexpr std::chrono::milliseconds kOutputGrace{2000};
    // A standard-output line whose event-stream frame would pass this (a run journal's cap) is left
    // out: the run gets a "stderr" event with its length in its place. At most this much of a line
    // is held.
    static constexpr std::size_t kMaxOutputLineFrameBytes = 8'388'608;

    // `loginShell` gives the PATH entries of every run's tool and must outlive this dispatcher;
    // `runSupervisor` is the supervisor program every tool starts under (findRunSupervisor());
    // `environment` gives what each tool's environment is built from (claudeEnvironment's
    // `inherited`; the programs pass the process's own, processEnvironment()); `onComplete` is
    // called for every finished run (empty: nothing is).
    Dispatcher(Config config, const LoginShellPath& loginShell, std::string runSupervisor,
               Subprocess::EnvironmentSource environment, CompletionHook onComplete = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Never fails to its caller: a launch failure becomes "stderr", "done" {"code":-1} and
    // finish() on `sink`, delivered on this thread before returning; onExit and the hook are
    // then not called.
    void dispatch(const std::string& prompt, const std::string& cwd, const std::optional<std::string>& sessionId,
                  const std::vector<std::string>& extraDirs, const std::optional<std::string>& artifactsDir,
                  std::shared_ptr<SSESink> sink, ExitHandler onExit = {});

    // The tool's environment: `inherited` (the daemon's own) without its tokens, PATH rebuilt
    // from the login shell's entries, the tool's folder and the usual install folders (below
    // `homeFolder` too), then the inherited PATH.
    static Environment claudeEnvironment(const std::string& claudeBin, const std::vector<std::string>& loginShellEntries,
                                         Environment inherited, const std::filesystem::path& homeFolder);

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

    // For quitting: asks every run this dispatcher started, and every run started from now on (one
    // being started right now included), to end its unit. Returns at once, without waiting for any
    // process, with how many runs were asked; each run then ends through its usual termination
    // work if this process is still there. Any thread.
    std::size_t endLiveRuns();

    // Where the run supervisor program of a program installed as `executable` is:
    // "tovi-run-supervisor" beside it, else ../libexec/tovi/tovi-run-supervisor from there when
    // only that one exists; the bare name when `executable` is empty. The programs look once, where
    // they are wired, for their own executable (/proc/self/exe) with the overload without one.
    static std::string findRunSupervisor();
    static std::string findRunSupervisor(const std::filesystem::path& executable);

    std::size_t liveRunCountForTesting() const;

private:
    struct Run;
    struct Table;
    const Config m_config;
    const LoginShellPath& m_loginShell;
    const std::string m_runSupervisor;
    const Subprocess::EnvironmentSource m_environment;
    const CompletionHook m_onComplete;
    const std::shared_ptr<Table> m_table; // runs hold it weakly
};

} // namespace tovi
