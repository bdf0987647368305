#pragma once
// Reading what a process is from /proc/<pid>/stat, and whole native ints from a pipe. Header-only
// and system calls only: the run supervisor, a program that links nothing of Tovi, shares it.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tovi::processstat {

struct Entry {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long startTime = 0; // in clock ticks since boot: with the pid, one process
};

// The state, parent, process group and start time of `pid`; false when the process is gone.
inline bool read(pid_t pid, Entry& entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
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
    if (!close)
        return false;
    char state = '?';
    int parent = 0;
    int group = 0;
    unsigned long long startTime = 0;
    // Fields 3 (state), 4 (ppid) and 5 (pgrp), then 6 to 21 skipped, then 22 (starttime).
    if (std::sscanf(close + 1, " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                    &parent, &group, &startTime)
        != 4)
        return false;
    entry.state = state;
    entry.parent = parent;
    entry.group = group;
    entry.startTime = startTime;
    return true;
}

// Whether the entry is a process that still runs or can run (not a zombie, not dead).
inline bool isLive(const Entry& entry) { return entry.state != 'Z' && entry.state != 'X'; }

// One native int from `fd`, read whole; false at the end of the pipe, or an error, before that
// (errno tells which: 0 at the end).
inline bool readInt(int fd, int& value)
{
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace tovi::processstat
