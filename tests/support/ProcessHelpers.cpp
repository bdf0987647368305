/*
 * Answers questions about other processes by reading /proc. readStateAndParent() parses the state
 * letter and parent pid from /proc/<pid>/stat, and the liveness, stop and parent queries build on
 * it. The wait functions poll those queries until a steady-clock deadline. Marked processes are
 * found by scanning every numeric /proc entry for the marker. The two reaper destructors send
 * SIGKILL to whatever is still left at scope exit.
 */
#include "support/ProcessHelpers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace tovi::testing {

namespace {

// What a /proc file holds, or what could be read of it: a process that ends meanwhile makes the
// read fail (ESRCH), which a stream would throw for.
std::string readProcFile(const std::filesystem::path& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error, or end of file, ends the
        // loop and keeps what was read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

// The state letter and the parent of `pid` from /proc/<pid>/stat; false when it is gone.
bool readStateAndParent(pid_t pid, char& state, pid_t& parent)
{
    if (pid <= 0)
        return false;
    const std::string line = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the parenthesised command name, which may itself hold spaces.
    const std::size_t close = line.rfind(')');
    int parsed = 0;
    // Example: "1234 (my app) S 1 ..." gives state 'S' and parent 1; a missing or empty file fails
    // here.
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parsed) != 2)
        return false;
    parent = parsed;
    return true;
}

} // namespace

bool processIsAlive(pid_t pid)
{
    char state = '?';
    pid_t parent = 0;
    // 'Z' is a zombie and 'X' a dead process; both count as gone.
    return readStateAndParent(pid, state, parent) && state != 'Z' && state != 'X';
}

pid_t parentOf(pid_t pid)
{
    char state = '?';
    pid_t parent = 0;
    return readStateAndParent(pid, state, parent) ? parent : 0;
}

bool waitForProcessStopped(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        char state = '?';
        pid_t parent = 0;
        // A process that vanishes before it stops ends the wait at once with false.
        if (!readStateAndParent(pid, state, parent))
            return false;
        // Only 'T' counts; any other letter keeps the polling going.
        if (state == 'T')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
        // The result is ignored: after two seconds the destructor returns rather than hold up the
        // test's end.
        waitForProcessGone(leftover, std::chrono::milliseconds(2000));
    }
}

std::string uniqueMarker()
{
    static std::atomic<unsigned> counter = 0;
    std::random_device random;
    // The pid, a per-process counter and a random number together keep markers distinct within one
    // test process and across several.
    return "tovimark" + std::to_string(::getpid()) + "x" + std::to_string(++counter) + "x" + std::to_string(random());
}

std::vector<pid_t> processesCarrying(const std::string& marker)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only numeric /proc entries are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // Leaves out this process and any that is no longer live.
        if (pid == ::getpid() || !processIsAlive(pid))
            continue;
        for (const char* file : {"cmdline", "environ"}) {
            // Both files hold NUL-separated strings, and find() searches across the NULs; a file
            // that cannot be opened reads as empty and matches nothing.
            if (readProcFile(it->path() / file).find(marker) != std::string::npos) {
                found.push_back(pid);
                // Stops at the first match, so each pid is listed once.
                break;
            }
        }
    }
    return found;
}

bool waitForNoProcessCarrying(const std::string& marker, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!processesCarrying(marker).empty()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

MarkedProcessReaper::~MarkedProcessReaper()
{
    // Up to 50 rounds 20 ms apart, about one second. Each round rescans, because killed processes
    // take time to go and new marked ones may appear.
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> left = processesCarrying(m_marker);
        if (left.empty())
            return;
        for (const pid_t pid : left)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace tovi::testing
