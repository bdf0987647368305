#pragma once
// One child process started with posix_spawn: explicit executable path, argv, environment and
// working folder; descriptors 3 and up are never inherited unless passed on purpose. Threads: each piped output stream has
// its own reader thread, which calls that stream's chunk callback (so stdout and stderr callbacks
// may run at the same time); the exit callback runs once on the child's own waiter thread, which
// reaps only this child's pid. No callback runs on the thread that called start(). Destroying a
// Subprocess kills a child still running (SIGKILL), stops the readers and joins every thread.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

namespace tovi {

// How a child ended: the exit code after a normal exit, the signal number after a signal.
struct ExitStatus {
    int code = 0;
    bool signaled = false;

    bool succeeded() const { return !signaled && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Subprocess {
public:
    using Clock = std::chrono::steady_clock;
    using Environment = std::map<std::string, std::string>;
    // Gives the environment a child starts from, before its own changes, each time one starts.
    using EnvironmentSource = std::function<Environment()>;
    using ChunkCallback = std::function<void(std::string_view chunk)>;
    using ExitCallback = std::function<void(ExitStatus status)>;

    enum class Input {
        null,  // /dev/null
        pipe,  // writeInput() / closeInput() from the owner
        bytes, // Options::inputBytes written by a writer thread, then closed
    };
    enum class Output {
        null,    // /dev/null
        pipe,    // delivered to the stream's chunk callback on its reader thread
        inherit, // the daemon's own descriptor
    };
    enum class Group {
        inherit, // stays in the daemon's process group
        own,     // leader of a new process group; kill() then signals the whole group
        session, // leader of a new session (and so of its group); kill() signals that group
    };

    struct Options {
        std::filesystem::path executable;                      // used as given, never searched on PATH
        std::vector<std::string> arguments;                    // argv[1...]
        std::optional<std::string> argv0;                      // default: the executable path
        std::optional<Environment> environment;                // nullopt: inherit the daemon's
        std::optional<std::filesystem::path> workingDirectory; // nullopt: the daemon's
        Input input = Input::null;
        std::string inputBytes; // with Input::bytes
        Output output = Output::pipe;
        Output error = Output::pipe;
        Group group = Group::inherit;
        // Descriptors the child gets as 3, 4, ... in this order (the caller keeps its own copies;
        // they need not be inheritable).
        std::vector<int> passDescriptors;
        // The child is continued (SIGCONT) each time a signal stops it, by the waiter thread.
        bool continueWhenStopped = false;
    };

    struct Callbacks {
        ChunkCallback onOutput; // standard output chunks (Output::pipe)
        ChunkCallback onError;  // error output chunks (Output::pipe)
        ExitCallback onExit;    // once, after the child has been reaped
    };

    struct SpawnError {
        int error = 0;       // errno value
        std::string message; // strerror text
    };

    Subprocess(Options options, Callbacks callbacks = {});
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Spawns the child and starts the threads. Callable once; the callbacks may run before it
    // returns. A missing executable or working folder is reported here, not through onExit.
    [[nodiscard]] tl::expected<void, SpawnError> start();

    pid_t pid() const; // 0 before a successful start
    bool hasExited() const;
    std::optional<ExitStatus> exitStatus() const;

    // Sends `signal` to the child (to its whole group with Group::own or Group::session). A child already reaped
    // is never signalled by pid; its group still is while members of it may live. False when
    // nothing could be signalled.
    bool kill(int signal);
    // SIGTERM, then SIGKILL when the child has not ended within `grace`; returns once reaped.
    ExitStatus terminate(std::chrono::milliseconds grace);

    // Blocks until the child has been reaped (and its onExit has returned) or the deadline.
    ExitStatus waitForExit();
    std::optional<ExitStatus> waitForExit(Clock::time_point deadline);

    // Waits until both output pipes reached their end or the deadline; then reads what the pipes
    // already hold, closes them and stops the readers. After it returns no chunk callback runs.
    // True when every pipe ended on its own. Safe from the exit callback; never call it from a
    // chunk callback (it waits for that very reader).
    bool finishOutput(Clock::time_point deadline);

    // Input::pipe only. Blocks until written; false once the child closed its end (no SIGPIPE).
    bool writeInput(std::string_view bytes);
    void closeInput();

    // Runs a short tool to its end and captures both outputs. At the deadline the child (its
    // group with Group::own) gets SIGKILL; whatever arrived by then is kept. Output beyond
    // maxOutputBytes per stream is dropped and flagged.
    struct RunLimits {
        std::chrono::milliseconds timeout{10000};
        std::size_t maxOutputBytes = 64u << 20;
    };
    struct RunResult {
        std::optional<SpawnError> spawnError; // set when the child never started
        ExitStatus status;
        std::string output;
        std::string error;
        bool timedOut = false;
        bool truncated = false;

        bool succeeded() const { return !spawnError && !timedOut && status.succeeded(); }
    };
    static RunResult run(Options options, RunLimits limits);
    static RunResult run(Options options) { return run(std::move(options), RunLimits{}); }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tovi
