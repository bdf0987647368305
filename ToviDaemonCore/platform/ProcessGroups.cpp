#include "platform/ProcessGroups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tovi::processgroups {

namespace {

constexpr std::chrono::milliseconds kRescan{20};

// The state and process group of `pid` from /proc/<pid>/stat; false when it is gone.
bool readStateAndGroup(const char* pid, char& state, pid_t& group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* close = std::strrchr(buffer, ')');
    int parsedGroup = 0;
    if (!close || std::sscanf(close + 1, " %c %*d %d", &state, &parsedGroup) != 2)
        return false;
    group = parsedGroup;
    return true;
}

} // namespace

bool hasLiveMember(pid_t group)
{
    if (group <= 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return ::kill(-group, 0) == 0;
    bool found = false;
    while (dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char state = '?';
        pid_t itsGroup = 0;
        if (readStateAndGroup(item->d_name, state, itsGroup) && itsGroup == group && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool end(pid_t group, std::chrono::milliseconds grace)
{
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
    if (waitUntil(std::chrono::steady_clock::now() + grace))
        return true;
    ::kill(-group, SIGKILL);
    return waitUntil(std::chrono::steady_clock::now() + grace);
}

} // namespace tovi::processgroups
