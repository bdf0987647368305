/*
 * Detects that a thread is blocked by polling its /proc stat entry for a sleeping state until a
 * deadline passes or the watched call reports that it returned.
 */
#include "support/ThreadSleep.hpp"

#include "support/Patience.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace tovi::testing {

pid_t currentThreadId() { return ::gettid(); }

bool waitUntilThreadSleeps(pid_t tid, const std::atomic<bool>& returned)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const std::string statPath = "/proc/self/task/" + std::to_string(tid) + "/stat";
    while (std::chrono::steady_clock::now() < deadline) {
        if (returned.load())
            return false;
        std::string line;
        // An unreadable stat file, for example because the thread has exited, leaves the line
        // empty, and the loop simply tries again.
        std::getline(std::ifstream(statPath), line);
        // The state follows the parenthesised command name, which may itself hold spaces.
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) {
            // The format is "pid (name) S ...", so the state letter sits two characters past the
            // last ')'.
            const char state = line[close + 2];
            if (state == 'S' || state == 'D')
                return !returned.load();
        }
        // A yield rather than a sleep, so the wait is noticed promptly without a fixed delay.
        std::this_thread::yield();
    }
    return false;
}

} // namespace tovi::testing
