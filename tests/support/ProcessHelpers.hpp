#pragma once
// Helpers for tests that start processes: whether a pid is still a live process (a zombie counts
// as gone), and a guard that kills a leftover process when a test ends, so none is left behind.
#include "support/Patience.hpp"
#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace tovi::testing {

bool processIsAlive(pid_t pid);
// Polls until the process is gone or the timeout passes; true when gone.
bool waitForProcessGone(pid_t pid, std::chrono::milliseconds timeout = kPatience);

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

} // namespace tovi::testing
