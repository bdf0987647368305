#include "linux/ChildDescriptors.hpp"

#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovi::app {
namespace {

// -1 for anything but a plain decimal number.
int descriptorNumber(const char* name)
{
    if (*name == '\0')
        return -1;
    int fd = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || fd > 100'000'000)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd;
}

void markCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace

// Without close_range (a kernel before 5.11, a sandbox that filters it): each open descriptor as
// /proc lists it, read with raw getdents64 (opendir may allocate), else every number up to the limit.
void markDescriptorsCloseOnExecOneByOneForTesting()
{
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(dirent64) char buffer[4096];
        for (;;) {
            const long read = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (read <= 0)
                break;
            for (long offset = 0; offset < read;) {
                // glibc's dirent64 is the kernel's record.
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                const int fd = descriptorNumber(entry->d_name);
                if (fd >= 3 && fd != folder)
                    markCloseOnExec(fd);
                offset += entry->d_reclen;
            }
        }
        ::close(folder);
        return;
    }
    struct rlimit limit {};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd)
        markCloseOnExec(static_cast<int>(fd));
}

void markDescriptorsCloseOnExecInChild()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        markDescriptorsCloseOnExecOneByOneForTesting();
}

void inheritOnlyStandardDescriptors(QProcess& process)
{
    process.setChildProcessModifier([] { markDescriptorsCloseOnExecInChild(); });
}

} // namespace tovi::app
