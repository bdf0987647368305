#pragma once
// The PATH that the user's login shell builds, captured once in the background (prime()) and read
// by the dispatcher for every run (entries()). whichClaude() asks the same shell where `claude`
// lives; it blocks its caller up to about 2 s. The shell runs in its own process group, which is
// killed whole when it overruns, so nothing it started lingers. One per process, built where the
// program is wired and outliving every server and run; thread-safe.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

class WorkerPool;

class LoginShellPath {
public:
    // A capture already made (nullopt: one that failed), for a program or test that runs no shell.
    struct Captured {
        std::optional<std::string> path;
    };

    // `shell`: the login shell to run (chooseShell()). `pool` runs the capture: not one in the
    // background class, whose priority the shell would inherit, missing its time limit on a busy
    // machine. It must outlive this object.
    LoginShellPath(std::filesystem::path shell, WorkerPool& pool);
    // The same with the capture done: prime() starts nothing.
    LoginShellPath(std::filesystem::path shell, WorkerPool& pool, Captured captured);
    LoginShellPath(const LoginShellPath&) = delete;
    LoginShellPath& operator=(const LoginShellPath&) = delete;

    // Starts the one capture on the pool; later calls return at once.
    void prime();
    // The captured PATH split on ":" without empty pieces; empty before the capture ended or when
    // it failed.
    std::vector<std::string> entries() const;
    // The absolute path of an executable `claude` as the login shell resolves it.
    std::optional<std::string> whichClaude() const;
    const std::filesystem::path& shell() const { return m_shell; }

    // `shellVariable` ($SHELL) when it names an executable file, else the password entry's shell,
    // else /bin/zsh when present, else /bin/sh.
    static std::filesystem::path chooseShell(const std::optional<std::string>& shellVariable);
    // Runs `shell` with "-lc" and `command` and returns the text between the first and the last
    // "<<TOVI-PATH>>" marker when it holds a "/". Blocks up to `timeout`.
    static std::optional<std::string> runMarked(const std::filesystem::path& shell, const std::string& command,
                                                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // whichClaude() of a given shell.
    static std::optional<std::string> whichClaude(const std::filesystem::path& shell);

private:
    struct State;
    const std::filesystem::path m_shell;
    WorkerPool& m_pool;
    const std::shared_ptr<State> m_state; // shared with a capture still running
};

} // namespace tovi
