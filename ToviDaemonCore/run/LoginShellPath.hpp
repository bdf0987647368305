#pragma once
// The PATH that the user's login shell builds, captured once per process in the background
// (prime()) and read by the dispatcher for every run (entries()). whichClaude() asks the same
// shell where `claude` lives; it blocks its caller up to about 2 s. The shell runs in its own
// process group, which is killed whole when it overruns, so nothing it started lingers.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovi::LoginShellPath {

// Starts the one capture of this process on WorkerPool::userInitiated(); later calls return at once.
void prime();
// The captured PATH split on ":" without empty pieces; empty before the capture ended or when
// it failed.
std::vector<std::string> entries();
// The absolute path of an executable `claude` as the login shell resolves it.
std::optional<std::string> whichClaude();

// $SHELL when it names an executable file, else the password entry's shell, else /bin/zsh when
// present, else /bin/sh.
std::filesystem::path shellPath();

// Runs the login shell with "-lc" and `command` and returns the text between the first and the
// last "<<TOVI-PATH>>" marker when it holds a "/". Blocks up to `timeout`.
std::optional<std::string> runMarked(const std::string& command,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// Replaces the captured value and marks the capture as done (tests of the dispatcher's PATH).
void setCapturedForTesting(std::optional<std::string> captured);
// Back to the state of a fresh process: not primed, nothing captured.
void resetForTesting();

} // namespace tovi::LoginShellPath
