#include "support/ProcessHelpers.hpp"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tovi::testing {

bool processIsAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return false;
    // The state follows the parenthesised command name, which may itself hold spaces.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

bool waitForProcessGone(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (processIsAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t PidFileReaper::pid() const
{
    std::ifstream in(m_pidFile);
    long value = 0;
    if (!(in >> value))
        return 0;
    return static_cast<pid_t>(value);
}

PidFileReaper::~PidFileReaper()
{
    const pid_t leftover = pid();
    if (leftover > 0 && processIsAlive(leftover)) {
        ::kill(leftover, SIGKILL);
        waitForProcessGone(leftover, std::chrono::milliseconds(2000));
    }
}

} // namespace tovi::testing
