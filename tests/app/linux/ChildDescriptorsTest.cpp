#include "linux/ChildDescriptors.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovi::app {
namespace {

// In a forked child (where the marking runs in use too): 0 when every descriptor from 3 up ends
// close-on-exec and 0-2 stay inheritable, else the number of the first that does not.
int markInChild(void (*mark)())
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int far = socket >= 0 ? ::fcntl(socket, F_DUPFD, 700) : -1;
        if (socket < 0 || far < 0)
            ::_exit(255);
        mark();
        auto flags = [](int fd) { return ::fcntl(fd, F_GETFD); };
        for (int fd : {0, 1, 2})
            if (flags(fd) >= 0 && (flags(fd) & FD_CLOEXEC) != 0)
                ::_exit(100 + fd);
        for (int fd : {socket, far})
            if (flags(fd) < 0 || (flags(fd) & FD_CLOEXEC) == 0) // closed, or left inheritable
                ::_exit(fd == far ? 2 : 1);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ChildDescriptors, EveryDescriptorFromThreeUpIsMarkedNotClosed)
{
    struct Case {
        const char* name;
        void (*mark)();
    };
    const Case kCases[] = {
        {"close_range", &markDescriptorsCloseOnExecInChild},
        {"one by one", &markDescriptorsCloseOnExecOneByOneForTesting},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markInChild(c.mark), 0);
    }
}

} // namespace
} // namespace tovi::app
