/*
 * Signals a whole process group through negative pids and scans /proc every 20 ms to see whether
 * any member still runs, reading each process with processstat. end() escalates from SIGTERM to
 * SIGKILL and waits up to the grace period after each signal.
 */
#include "platform/ProcessGroups.hpp"

#include "platform/ProcessStat.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tovi::processgroups {

namespace {

constexpr std::chrono::milliseconds kRescan{20};

} // namespace

bool hasLiveMember(pid_t group)
{
    // kill(-0) would signal the caller's own group, so zero and negative values are refused.
    if (group <= 0)
        return false;
    DIR* proc = ::opendir("/proc");
    // Without /proc, a null signal to the group succeeds while the group has any process.
    if (!proc)
        return ::kill(-group, 0) == 0;
    bool found = false;
    while (dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        // Skips entries that are not entirely numeric, such as "self".
        if (pid <= 0 || *end != '\0')
            continue;
        processstat::Entry entry;
        // A process that exits during the scan fails to read and is skipped.
        if (processstat::read(static_cast<pid_t>(pid), entry) && entry.group == group && processstat::isLive(entry)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool end(pid_t group, std::chrono::milliseconds grace)
{
    // An already empty group is not signalled at all.
    if (!hasLiveMember(group))
        return true;
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);
    const auto waitUntil = [group](std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (!hasLiveMember(group))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(kRescan);
        }
    };
    // With a grace of 500 ms, SIGKILL goes out after about 500 ms, and the wait gives up after
    // about 1000 ms in all.
    if (waitUntil(std::chrono::steady_clock::now() + grace))
        return true;
    ::kill(-group, SIGKILL);
    return waitUntil(std::chrono::steady_clock::now() + grace);
}

} // namespace tovi::processgroups
