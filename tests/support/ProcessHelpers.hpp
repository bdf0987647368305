#pragma once
// Helpers for tests that start processes: whether a pid is still a live process (a zombie counts
// as gone), and a guard that kills a leftover process when a test ends, so none is left behind.
#include "support/Patience.hpp"
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tovi::testing {

bool processIsAlive(pid_t pid);
// Polls until the process is gone or the timeout passes; true when gone.
bool waitForProcessGone(pid_t pid, std::chrono::milliseconds timeout = kPatience);
// The parent of a process, from /proc; 0 when it is gone.
pid_t parentOf(pid_t pid);
// Polls until the process is stopped (by a signal) or the timeout passes; true when stopped.
bool waitForProcessStopped(pid_t pid, std::chrono::milliseconds timeout = kPatience);

// Kills (SIGKILL) the process whose pid a file holds, at scope exit, if it is still alive.
class PidFileReaper {
public:
    explicit PidFileReaper(std::filesystem::path pidFile)
        : m_pidFile(std::move(pidFile))
    {
    }
    ~PidFileReaper();
    PidFileReaper(const PidFileReaper&) = delete;
    PidFileReaper& operator=(const PidFileReaper&) = delete;
    // The pid in the file, or 0 when the file is missing or holds no number.
    pid_t pid() const;

private:
    std::filesystem::path m_pidFile;
};

// A word no other process carries: a run's processes are found by it in their command line or
// environment.
std::string uniqueMarker();
// Live processes (zombies excluded, this one too) whose command line or environment holds `marker`.
std::vector<pid_t> processesCarrying(const std::string& marker);
// Polls until no process carries the marker or the timeout passes; true when none is left.
bool waitForNoProcessCarrying(const std::string& marker, std::chrono::milliseconds timeout = kPatience);

// Kills (SIGKILL) every process that carries the marker at scope exit, so a failing test leaves
// none behind.
class MarkedProcessReaper {
public:
    explicit MarkedProcessReaper(std::string marker)
        : m_marker(std::move(marker))
    {
    }
    ~MarkedProcessReaper();
    MarkedProcessReaper(const MarkedProcessReaper&) = delete;
    MarkedProcessReaper& operator=(const MarkedProcessReaper&) = delete;
    const std::string& marker() const { return m_marker; }

private:
    std::string m_marker;
};

} // namespace tovi::testing
