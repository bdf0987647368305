// Keeps one run's processes together: starts the tool in a session of its own and ends every
// process the tool started, whatever process group or session it moved to, when the tool exits,
// when the daemon asks, or when the daemon is gone.
//
//   tovi-run-supervisor EXECUTABLE [ARGUMENT...]
//
// Descriptor 3: the control pipe's reading end. The daemon holds the only writing end; end of file
// (the daemon closed it, or the daemon died) or any byte means "end the run now".
// Descriptor 4: the report pipe's writing end, for native ints. At the start: the errno value of a
// failed start alone, or 0 and then the tool's pid (which is also its session and process group)
// once the tool runs. At the end, once nothing of the run is left: the tool's wait status; then it
// is closed. A supervisor that ends without that last value did not finish the run's end.
// Standard input, output and error are the tool's; this program keeps none of them open once the
// tool runs, so the end of the tool's output still means that the tool and its descendants closed it.
//
// Between this program and the tool sits a keeper: a plain copy of this process that starts the
// tool, waits for it and passes its wait status on. So the tool's parent ($PPID) is the keeper: a
// tool that kills or stops its parent reaches the keeper, never this program. A keeper that is
// stopped is continued; one that was killed leaves the tool to this program, which then reaps it
// itself. This program continues itself when the daemon goes (its parent-death signal is SIGCONT),
// so a stopped supervisor still ends the run; the daemon continues it while it lives.
//
// Ending the run: SIGTERM and SIGCONT (a stopped process acts on SIGTERM only once it runs again)
// to every descendant, again to any that appears meanwhile, SIGKILL to those left after two
// seconds. Being a child subreaper, this program inherits every orphaned descendant, so once it
// has no child left, nothing of the run is left. Then it reports the tool's wait status and ends as
// the tool ended: with the tool's exit code, or by the tool's signal. A process that even SIGKILL
// cannot end (one that runs as another user, or hangs in the kernel) is given two more seconds,
// then left behind, so the run still ends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessStat.hpp"

namespace {

constexpr int kControlFd = 3;
constexpr int kReportFd = 4;
constexpr long kGraceMs = 2000;     // SIGTERM to SIGKILL
constexpr int kRescanMs = 50;       // how often a run being ended is looked at again
constexpr int kUsageStatus = 125;   // bad invocation
constexpr int kNoStartStatus = 127; // the tool could not be started

long nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

using ProcessEntry = tovi::processstat::Entry;
using tovi::processstat::readInt;

// Every live process below this one, from one pass over /proc.
std::map<pid_t, ProcessEntry> descendants()
{
    std::map<pid_t, ProcessEntry> all;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* item = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(item->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            ProcessEntry entry;
            if (tovi::processstat::read(static_cast<pid_t>(pid), entry))
                all.emplace(static_cast<pid_t>(pid), entry);
        }
        ::closedir(proc);
    }
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, entry] : all)
        children[entry.parent].push_back(pid);
    std::map<pid_t, ProcessEntry> found;
    std::vector<pid_t> pending{::getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : children[parent]) {
            if (found.emplace(child, all[child]).second)
                pending.push_back(child);
        }
    }
    return found;
}

// Signals the process `pid` only while it is still the one that was listed (same start time),
// through a pidfd so a pid reused in between is never hit.
void signalListed(pid_t pid, const ProcessEntry& listed, int signal)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        if (errno == ENOSYS)
            ::kill(pid, signal);
        return;
    }
    ProcessEntry now;
    if (tovi::processstat::read(pid, now) && now.startTime == listed.startTime)
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    ::close(pidfd);
}

class Unit {
public:
    // SIGTERM and SIGCONT to each descendant not asked yet; SIGKILL to all once `force` is set.
    void signalAll(bool force)
    {
        for (const auto& [pid, entry] : descendants()) {
            if (entry.state == 'Z' || entry.state == 'X')
                continue;
            if (force) {
                signalListed(pid, entry, SIGKILL);
                continue;
            }
            if (!m_asked.insert({pid, entry.startTime}).second)
                continue;
            signalListed(pid, entry, SIGTERM);
            signalListed(pid, entry, SIGCONT);
        }
    }

private:
    std::set<std::pair<pid_t, unsigned long long>> m_asked;
};

// Writes native ints whole; a pipe nobody reads any more just drops them.
void writeInts(int fd, std::initializer_list<int> values)
{
    int buffer[4] = {};
    std::size_t count = 0;
    for (const int value : values)
        buffer[count++] = value;
    const char* bytes = reinterpret_cast<const char*>(buffer);
    std::size_t left = count * sizeof(int);
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
}

void reportStartFailure(int error)
{
    writeInts(kReportFd, {error});
    ::close(kReportFd);
}

// The wait status that waitpid() would give for the end that waitid() described.
int waitStatusOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
        return info.si_status | 0x80;
    default:
        return info.si_status;
    }
}

// The keeper: starts the tool as its child, in a session of its own, and waits for it. Writes the
// tool's pid (or minus the errno of a failed fork) to `start`, which it closes before the tool may
// run, so only the tool's copy (closed by its exec, or carrying the errno of a failed one) keeps
// the pipe open after that; then the tool's wait status to `status`, and then it reaps the tool.
[[noreturn]] void runKeeper(char** argv, const sigset_t& original, int start, int status)
{
    ::sigprocmask(SIG_SETMASK, &original, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) {
        writeInts(start, {-errno});
        ::_exit(kNoStartStatus);
    }
    const pid_t tool = ::fork();
    if (tool < 0) {
        writeInts(start, {-errno});
        ::_exit(kNoStartStatus);
    }
    if (tool == 0) {
        // Waits until the keeper has named it, so its pid is known before it can run.
        ::close(go[1]);
        char byte = 0;
        ssize_t n;
        do {
            n = ::read(go[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            writeInts(start, {ECHILD});
            ::_exit(kNoStartStatus);
        }
        ::setsid();
        ::execv(argv[1], argv + 1);
        writeInts(start, {errno});
        ::_exit(kNoStartStatus);
    }
    ::close(go[0]);
    writeInts(start, {tool});
    ::close(start);
    const char byte = 1;
    while (::write(go[1], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(go[1]);
    // The status is passed on before the tool is reaped: a keeper killed at any moment leaves
    // either the status in the pipe or the tool (a zombie at worst) to the supervisor.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(tool), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            ::_exit(kNoStartStatus);
    }
    writeInts(status, {waitStatusOf(info)});
    int reaped = 0;
    while (::waitpid(tool, &reaped, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// Ends this process the way the tool ended.
[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signal);
        ::_exit(128 + signal); // a signal that could not end this process
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kNoStartStatus);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || ::fcntl(kControlFd, F_GETFD) < 0 || ::fcntl(kReportFd, F_GETFD) < 0) {
        std::fprintf(stderr, "usage: tovi-run-supervisor EXECUTABLE [ARGUMENT...] (descriptors 3 and 4 open)\n");
        return kUsageStatus;
    }
    ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Sent whenever this process is handed to a new parent, the daemon's end included: a stopped
    // supervisor runs again and reads the end of the control pipe. A running one ignores it.
    ::prctl(PR_SET_PDEATHSIG, SIGCONT);
    ::signal(SIGPIPE, SIG_IGN); // a report nobody reads any more costs nothing

    // The daemon's own end of the run (SIGTERM and friends) and the children's ends are read from
    // one descriptor, together with the control pipe.
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&watched, signal);
    sigset_t original;
    ::sigprocmask(SIG_BLOCK, &watched, &original);
    const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    int startPipe[2];
    int statusPipe[2];
    if (signals < 0 || ::pipe2(startPipe, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        reportStartFailure(errno);
        return kNoStartStatus;
    }

    const pid_t keeper = ::fork();
    if (keeper < 0) {
        reportStartFailure(errno);
        return kNoStartStatus;
    }
    if (keeper == 0) {
        for (const int fd : {kControlFd, kReportFd, signals, startPipe[0], statusPipe[0]})
            ::close(fd);
        runKeeper(argv, original, startPipe[1], statusPipe[1]);
    }
    ::close(startPipe[1]);
    ::close(statusPipe[1]);
    ::fcntl(statusPipe[0], F_SETFL, O_NONBLOCK);
    // The tool's pid, then the end of the pipe once the tool runs, or the errno of its failed exec.
    pid_t tool = 0;
    int execError = 0;
    if (!readInt(startPipe[0], tool) || tool <= 0)
        execError = tool < 0 ? -tool : ECHILD;
    else if (!readInt(startPipe[0], execError))
        execError = 0;
    ::close(startPipe[0]);
    if (execError != 0) {
        int ignored = 0;
        while (::waitpid(keeper, &ignored, 0) < 0 && errno == EINTR) {
        }
        reportStartFailure(execError);
        return kNoStartStatus;
    }
    writeInts(kReportFd, {0, tool});

    // The tool has its own copies of the standard descriptors; these go.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(devNull, fd);
        ::close(devNull);
    }

    Unit unit;
    bool toolEnded = false;
    int toolStatus = SIGKILL; // a wait status: killed by SIGKILL, until the tool's own is known
    auto toolEndedWith = [&](int status) {
        if (toolEnded)
            return;
        toolEnded = true;
        toolStatus = status;
    };
    bool ending = false;
    bool controlOpen = true;
    long killAt = 0;
    auto beginEnding = [&] {
        if (ending)
            return;
        ending = true;
        killAt = nowMs() + kGraceMs;
        unit.signalAll(false);
    };

    for (;;) {
        // Reap whatever has ended: the tool, the keeper, and any orphaned descendant handed to
        // this process; continue a stopped keeper, which holds the tool's end until it runs.
        bool anyChild = true;
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(-1, &status, WNOHANG | WUNTRACED);
            if (reaped < 0 && errno == EINTR)
                continue;
            if (reaped <= 0) {
                anyChild = reaped == 0;
                break;
            }
            if (WIFSTOPPED(status)) {
                if (reaped == keeper)
                    ::kill(keeper, SIGCONT);
                continue;
            }
            if (reaped == tool) {
                toolEndedWith(status);
            } else if (reaped == keeper && !toolEnded) {
                // The keeper passes the tool's status on before it reaps the tool. A keeper that
                // was killed before that handed the tool to this process, which reaps it here, now
                // or later. (Were the tool gone without a status, the keeper's end would stand in.)
                int passed = 0;
                if (readInt(statusPipe[0], passed)) {
                    toolEndedWith(passed);
                } else {
                    int own = 0;
                    const pid_t adopted = ::waitpid(tool, &own, WNOHANG);
                    if (adopted == tool)
                        toolEndedWith(own);
                    else if (adopted < 0 && errno == ECHILD)
                        toolEndedWith(status);
                }
            }
        }
        if (toolEnded)
            beginEnding();
        if (ending && (!anyChild || nowMs() >= killAt + kGraceMs))
            break;
        if (ending)
            unit.signalAll(nowMs() >= killAt);

        pollfd fds[2] = {{signals, POLLIN, 0}, {controlOpen ? kControlFd : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, ending ? kRescanMs : -1);
        if (ready < 0 && errno != EINTR)
            beginEnding();
        if (ready <= 0)
            continue;
        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo != SIGCHLD)
                    beginEnding();
            }
        }
        if (fds[1].revents != 0) {
            // Any byte, the end of the pipe or an error: the daemon wants the run ended, or is gone.
            char byte;
            const ssize_t n = ::read(kControlFd, &byte, 1);
            if (n >= 0 || errno != EINTR) {
                controlOpen = false;
                ::close(kControlFd);
                beginEnding();
            }
        }
    }
    writeInts(kReportFd, {toolStatus});
    ::close(kReportFd);
    endLike(toolStatus);
}
