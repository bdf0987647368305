/*
 * Spawns one child with posix_spawn and runs up to four threads around it: a reader for each piped
 * output stream, a writer for fixed input bytes, and a waiter that reaps the child. Every thread
 * holds a shared_ptr to State, so a Subprocess destroyed from one of its own callbacks leaves that
 * thread a live State. State's mutex guards the pid, the reap result and the reader flags, and its
 * condition variable announces each change. A wake pipe, written by requestStop, makes the readers
 * and the writer leave their poll. start() must succeed before kill, the waits or finishOutput
 * have a child to act on.
 */
#include "platform/Subprocess.hpp"

#include "platform/Files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

// Passed to a child as its environment when Options::environment is not set.
extern char** environ;

namespace tovi {

// Named, not anonymous: Subprocess::State holds it.
namespace subprocess {

// -1 marks an end that is not open, which closeFd skips.
struct PipeEnds {
    int read = -1;
    int write = -1;
};

} // namespace subprocess

namespace {

using subprocess::PipeEnds;

// Size of each read from an output pipe, so one chunk callback gets at most 64 KiB.
constexpr std::size_t kReadChunk = 64 * 1024;

// Resetting to -1 makes a second call a no-op, so cleanup paths may overlap.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool makePipe(PipeEnds& ends)
{
    int fds[2];
    // Both ends are close-on-exec, so only the ends that the spawn actions dup2 into 0-2 reach the
    // child, and no other spawn inherits them.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    ends.read = fds[0];
    ends.write = fds[1];
    return true;
}

// Runs `fn` with SIGPIPE blocked on this thread and discards a SIGPIPE it raised.
template<typename Fn>
auto withoutSigpipe(Fn&& fn)
{
    // Notes whether a SIGPIPE was already pending, so only one raised by fn is consumed; an
    // earlier one stays for the thread once the old mask returns.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    auto result = fn();
    if (!wasPending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            // A zero timeout takes the pending SIGPIPE off the queue without waiting; EINTR
            // retries.
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    // The old mask comes back after the SIGPIPE was consumed, so it cannot be delivered on
    // unblocking.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

// Signal is tested before a normal exit; anything else maps to {-1, false}. E.g. exit(3) gives {3,
// false}, and death by SIGKILL gives {SIGKILL, true}.
ExitStatus decodeStatus(int status)
{
    if (WIFSIGNALED(status))
        return ExitStatus{WTERMSIG(status), true};
    if (WIFEXITED(status))
        return ExitStatus{WEXITSTATUS(status), false};
    return ExitStatus{-1, false};
}

// A thread cannot join itself: when the Subprocess is destroyed from one of its own callbacks,
// that thread is detached and keeps State through its captured shared_ptr until it returns.
void joinOrDetach(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace

// Everything the threads touch; the owner and every thread share it.
struct Subprocess::State {
    State(Options o, Callbacks c)
        : options(std::move(o))
        , callbacks(std::move(c))
    {
    }
    // Runs when the last holder lets go, closing whichever descriptors are still open.
    ~State()
    {
        for (int* fd : {&wake.read, &wake.write, &output.fd, &error.fd, &inputFd})
            closeFd(*fd);
    }

    // One output stream: its pipe's read end and the thread reading it.
    struct Reader {
        int fd = -1;
        bool done = true;  // the reader thread has stopped (or never ran)
        bool ended = true; // the pipe reached its end on its own
        std::thread thread;
    };

    Options options;
    Callbacks callbacks;

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool reaped = false;
    bool exitReported = false; // onExit has returned
    bool cancelled = false;    // the owner is going: no further callbacks
    pid_t pid = 0;
    ExitStatus status;
    // Lets the waits tell that they run on the waiter thread, i.e. inside onExit.
    std::thread::id waiterId;
    Reader output;
    Reader error;
    PipeEnds wake; // written once to stop the readers; never drained

    // Separate from mutex, so a writeInput blocked on a full pipe does not hold up the waiter, the
    // readers or kill().
    std::mutex inputMutex;
    int inputFd = -1;

    std::thread waiter;
    std::thread writer;

    void readLoop(Reader& reader, const ChunkCallback& callback);
    void writeLoop(int fd);
    void waitLoop();
    void requestStop();
    // Checked before each callback; the destructor sets cancelled before joining, so a check made
    // after that skips the callback.
    bool callbacksAllowed()
    {
        std::lock_guard lock(mutex);
        return !cancelled;
    }
};

void Subprocess::State::readLoop(Reader& reader, const ChunkCallback& callback)
{
    {
        std::lock_guard lock(mutex); // start() has finished setting up
    }
    // One buffer serves every read, so a chunk's view is valid only during its callback.
    std::string buffer(kReadChunk, '\0');
    bool ended = false;
    auto deliver = [&](std::size_t n) {
        if (callback && callbacksAllowed())
            callback(std::string_view(buffer.data(), n));
    };
    for (;;) {
        // The wake pipe is never drained, so once it was written every later poll returns at once.
        std::array<pollfd, 2> fds{pollfd{reader.fd, POLLIN, 0}, pollfd{wake.read, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // POLLHUP also lands here; the read then returns 0.
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(reader.fd, buffer.data(), buffer.size());
            if (n > 0) {
                deliver(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Only a read of 0 counts as the pipe ending on its own; an error leaves ended false.
            ended = n == 0;
            break;
        }
        if (fds[1].revents != 0) {
            // Stopping: take exactly what the pipe holds now, so a writer that never stops
            // cannot keep this thread reading.
            int available = 0;
            // E.g. with 100000 bytes buffered, reads of 65536 and 34464 deliver them and the loop
            // stops.
            if (::ioctl(reader.fd, FIONREAD, &available) == 0) {
                while (available > 0) {
                    const ssize_t n = ::read(reader.fd, buffer.data(),
                                             std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(available)));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    deliver(static_cast<std::size_t>(n));
                    available -= static_cast<int>(n);
                }
            }
            // A failed FIONREAD stops the reader too, without reading what the pipe holds.
            break;
        }
    }
    // Closing and flagging under the lock means finishOutput sees done only after this reader's
    // last callback returned.
    std::lock_guard lock(mutex);
    closeFd(reader.fd);
    reader.ended = ended;
    reader.done = true;
    changed.notify_all();
}

void Subprocess::State::writeLoop(int fd)
{
    // Non-blocking writes polled together with the wake pipe, so a child (or a descendant holding
    // its stdin) that never reads cannot keep this thread, and the owner's destructor, waiting.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr); // this thread only; it ends after the write
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string_view rest = options.inputBytes;
    while (!rest.empty()) {
        std::array<pollfd, 2> fds{pollfd{fd, POLLOUT, 0}, pollfd{wake.read, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wake takes precedence: once a stop is asked, the input not yet written is dropped.
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        // The descriptor is non-blocking, so a write takes only what fits and rest shrinks by that
        // much: if 65536 of 100000 bytes fit, 34464 wait for the next POLLOUT.
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // Any other error, such as EPIPE once the child closed stdin, ends the write; SIGPIPE
            // is blocked on this thread.
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

void Subprocess::State::waitLoop()
{
    // Wait without reaping first, so kill() can never reach a recycled pid: the pid stays ours
    // until the reap below, which happens under the same lock kill() takes.
    {
        std::lock_guard lock(mutex);
        // Recorded under the lock so the waits can compare it with their own thread.
        waiterId = std::this_thread::get_id();
    }
    // Without continueWhenStopped only an exit ends the first waitid, and the loop runs once.
    const int stops = options.continueWhenStopped ? WSTOPPED : 0;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable, so its zombie keeps the pid until the waitpid below.
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | stops | WNOWAIT);
        if (rc != 0 && errno == EINTR)
            continue;
        // An exit or an error moves on to the reap; only a stop loops.
        if (rc != 0 || info.si_code != CLD_STOPPED)
            break;
        // Not reaped yet, so the pid is still this child's. The stop is taken off the queue
        // (never an exit: WEXITED is not asked for), then undone.
        std::lock_guard lock(mutex);
        // Taken under the lock, like the reap, so this SIGCONT and kill() never cross the reap.
        siginfo_t stop{};
        ::waitid(P_PID, static_cast<id_t>(pid), &stop, WSTOPPED | WNOHANG);
        ::kill(pid, SIGCONT);
    }

    // Stays {-1, false} when waitpid does not return this pid.
    ExitStatus result{-1, false};
    {
        std::lock_guard lock(mutex);
        int raw = 0;
        pid_t got;
        do {
            // Reaping under the mutex makes the pid's release and reaped one step for kill(),
            // which checks reaped under the same lock.
            got = ::waitpid(pid, &raw, 0);
        } while (got < 0 && errno == EINTR);
        if (got == pid)
            result = decodeStatus(raw);
        status = result;
        reaped = true;
        changed.notify_all();
    }
    // onExit runs without the mutex so it may call kill, exitStatus or waitForExit; reaped is
    // already set for it.
    if (callbacks.onExit && callbacksAllowed())
        callbacks.onExit(result);
    std::lock_guard lock(mutex);
    // Set only after onExit returns, so waits on other threads end after the callback's effects.
    exitReported = true;
    changed.notify_all();
}

void Subprocess::State::requestStop()
{
    // Before start or after a failed one the wake pipe is closed and there is nothing to wake.
    if (wake.write >= 0) {
        // One byte is enough: the pipe is never drained, so each poller sees it readable from then
        // on.
        const char byte = 1;
        while (::write(wake.write, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

Subprocess::Subprocess(Options options, Callbacks callbacks)
    : m_state(std::make_shared<State>(std::move(options), std::move(callbacks)))
{
}

Subprocess::~Subprocess()
{
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        // Set first, so callbacks checked from here on are skipped while the threads below are
        // joined.
        s.cancelled = true;
        // Only an unreaped child is signalled by pid; with its own group or session the group goes
        // too, taking descendants in it.
        if (s.started && !s.reaped) {
            if (s.options.group != Group::inherit)
                ::kill(-s.pid, SIGKILL);
            ::kill(s.pid, SIGKILL);
        }
    }
    // Wakes the readers and the writer so the joins below do not wait on a child or descendant
    // holding its pipes open.
    s.requestStop();
    // A pipe-mode stdin is closed so a child reading it sees its end.
    closeInput();
    joinOrDetach(s.output.thread);
    joinOrDetach(s.error.thread);
    joinOrDetach(s.writer);
    // The waiter ends because the child was killed above or was already reaped.
    joinOrDetach(s.waiter);
}

tl::expected<void, Subprocess::SpawnError> Subprocess::start()
{
    State& s = *m_state;
    auto failure = [](int error) { return tl::unexpected(SpawnError{error, std::strerror(error)}); };
    {
        std::lock_guard lock(s.mutex);
        if (s.started)
            return failure(EALREADY);
    }

    PipeEnds in, out, err;
    auto closeAll = [&] {
        for (PipeEnds* p : {&in, &out, &err}) {
            closeFd(p->read);
            closeFd(p->write);
        }
    };
    // Input::pipe and Input::bytes both need a pipe. The wake pipe is made last, so a failure here
    // means it was never opened and closeAll need not touch it.
    if ((s.options.input != Input::null && !makePipe(in)) || (s.options.output == Output::pipe && !makePipe(out))
        || (s.options.error == Output::pipe && !makePipe(err)) || !makePipe(s.wake)) {
        // Saved before closeAll's close calls can change errno.
        const int error = errno;
        closeAll();
        return failure(error);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (s.options.input == Input::null)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    // Output::inherit adds no action, leaving the daemon's own descriptor in place.
    auto routeOutput = [&](Output mode, const PipeEnds& ends, int target) {
        if (mode == Output::null)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        else if (mode == Output::pipe)
            posix_spawn_file_actions_adddup2(&actions, ends.write, target);
    };
    routeOutput(s.options.output, out, STDOUT_FILENO);
    routeOutput(s.options.error, err, STDERR_FILENO);
    // Passed descriptors are copied above their targets first, so moving one into place can never
    // overwrite another that is still to be moved.
    const int firstFree = STDERR_FILENO + 1 + static_cast<int>(s.options.passDescriptors.size());
    std::vector<int> passed;
    auto closePassed = [&] {
        for (int& fd : passed)
            closeFd(fd);
    };
    for (const int fd : s.options.passDescriptors) {
        // dup2 in the child clears close-on-exec on the target, so the copies need it only here
        // and the caller's descriptors need not be inheritable.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
        if (copy < 0) {
            const int error = errno;
            closePassed();
            posix_spawn_file_actions_destroy(&actions);
            closeAll();
            closeFd(s.wake.read);
            closeFd(s.wake.write);
            return failure(error);
        }
        passed.push_back(copy);
    }
    for (std::size_t i = 0; i < passed.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, passed[i], STDERR_FILENO + 1 + static_cast<int>(i));
    // Closes the temporary copies and any other descriptor from firstFree up in the child, so only
    // 0-2 and the passed ones survive exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);
    std::string workingDirectory;
    if (s.options.workingDirectory) {
        workingDirectory = s.options.workingDirectory->string();
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask means the child starts with nothing blocked, whatever the spawning thread had
    // blocked.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // An ignored signal survives exec; children must see SIGPIPE and friends as usual.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child's pid its group id, so kill(-pid) later reaches it and descendants
    // left in that group.
    if (s.options.group == Group::own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    } else if (s.options.group == Group::session) {
        // A new session also makes the child leader of a new group with its pid as id, which
        // kill(-pid) relies on.
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes, flags);

    const std::string executable = s.options.executable.string();
    std::vector<std::string> argvStrings;
    // argv[0] defaults to the executable's path as a string.
    argvStrings.push_back(s.options.argv0.value_or(executable));
    argvStrings.insert(argvStrings.end(), s.options.arguments.begin(), s.options.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** envArray = environ;
    if (s.options.environment) {
        for (const auto& [name, value] : *s.options.environment)
            envStrings.push_back(name + "=" + value);
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // With an environment given only its entries are passed; nothing of the daemon's is merged
        // in.
        envArray = envp.data();
    }

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so rc goes straight to
    // failure.
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envArray);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's temporary copies are closed whether or not the spawn worked; the caller's
    // originals stay open.
    closePassed();
    if (rc != 0) {
        closeAll();
        closeFd(s.wake.read);
        closeFd(s.wake.write);
        return failure(rc);
    }

    // The child's ends are closed here, so an output pipe reaches its end once the child and its
    // descendants close their copies.
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    {
        std::lock_guard lock(s.mutex);
        s.started = true;
        s.pid = pid;
        s.output.fd = out.read;
        // A stream that is not piped counts as done and ended, so finishOutput waits only for real
        // readers.
        s.output.done = s.output.ended = out.read < 0;
        s.error.fd = err.read;
        s.error.done = s.error.ended = err.read < 0;
    }
    {
        std::lock_guard lock(s.inputMutex);
        s.inputFd = in.write;
    }

    // The thread objects are assigned under the lock that every thread takes first, so a child
    // that ends at once cannot reach its callbacks (or this object's destructor) before they are.
    std::shared_ptr<State> keep = m_state;
    std::lock_guard lock(s.mutex);
    if (out.read >= 0)
        s.output.thread = std::thread([keep] { keep->readLoop(keep->output, keep->callbacks.onOutput); });
    if (err.read >= 0)
        s.error.thread = std::thread([keep] { keep->readLoop(keep->error, keep->callbacks.onError); });
    if (s.options.input == Input::bytes) {
        int fd;
        {
            std::lock_guard inputLock(s.inputMutex);
            // With Input::bytes the write end moves to the writer, so writeInput finds -1 and
            // closeInput has nothing to close.
            fd = std::exchange(s.inputFd, -1);
        }
        s.writer = std::thread([keep, fd] { keep->writeLoop(fd); });
    }
    // Started under the same lock, so the thread objects above are assigned before any thread
    // proceeds.
    s.waiter = std::thread([keep] { keep->waitLoop(); });
    return {};
}

pid_t Subprocess::pid() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pid;
}

bool Subprocess::hasExited() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->reaped;
}

std::optional<ExitStatus> Subprocess::exitStatus() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->reaped)
        return std::nullopt;
    return m_state->status;
}

// The group is tried first even after the reap, as descendants may still be in it; only signalling
// by pid needs the reaped check, made under the lock the reap takes.
bool Subprocess::kill(int signal)
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    if (!s.started)
        return false;
    if (s.options.group != Group::inherit && ::kill(-s.pid, signal) == 0)
        return true;
    if (s.reaped)
        return false;
    return ::kill(s.pid, signal) == 0;
}

// E.g. grace of 500 ms: SIGTERM, up to 500 ms for the reap and onExit, then SIGKILL and a wait
// without limit.
ExitStatus Subprocess::terminate(std::chrono::milliseconds grace)
{
    kill(SIGTERM);
    if (auto status = waitForExit(Clock::now() + grace))
        return *status;
    kill(SIGKILL);
    return waitForExit();
}

ExitStatus Subprocess::waitForExit()
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (!s.started)
        return ExitStatus{-1, false};
    // Inside onExit, exitReported cannot become true until the callback returns, so only the reap
    // is awaited, and it is already set.
    if (s.waiterId == std::this_thread::get_id()) {
        s.changed.wait(lock, [&] { return s.reaped; });
        return s.status;
    }
    s.changed.wait(lock, [&] { return s.exitReported; });
    return s.status;
}

std::optional<ExitStatus> Subprocess::waitForExit(Clock::time_point deadline)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (!s.started)
        return ExitStatus{-1, false};
    const bool onWaiter = s.waiterId == std::this_thread::get_id();
    if (!s.changed.wait_until(lock, deadline, [&] { return onWaiter ? s.reaped : s.exitReported; }))
        return std::nullopt;
    return s.status;
}

bool Subprocess::finishOutput(Clock::time_point deadline)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (!s.started)
        return true;
    // E.g. a descendant still holding stdout keeps this waiting until the deadline.
    const bool ended = s.changed.wait_until(lock, deadline, [&] { return s.output.done && s.error.done; });
    if (!ended) {
        lock.unlock();
        s.requestStop();
        lock.lock();
        // After the wake each reader takes only what its pipe already holds and stops, so this
        // wait needs no deadline.
        s.changed.wait(lock, [&] { return s.output.done && s.error.done; });
    }
    return s.output.ended && s.error.ended;
}

bool Subprocess::writeInput(std::string_view bytes)
{
    State& s = *m_state;
    std::lock_guard lock(s.inputMutex);
    // -1 before start, after closeInput, or with any mode but Input::pipe.
    if (s.inputFd < 0)
        return false;
    // SIGPIPE is blocked around the write, so a vanished reader costs an error (EPIPE), not the daemon.
    return withoutSigpipe([&] { return files::writeAll(s.inputFd, bytes); });
}

void Subprocess::closeInput()
{
    State& s = *m_state;
    std::lock_guard lock(s.inputMutex);
    closeFd(s.inputFd);
}

Subprocess::RunResult Subprocess::run(Options options, RunLimits limits)
{
    RunResult result;
    std::mutex collected;
    // Both readers may append at once, so collected serialises their writes to result.
    auto append = [&](std::string& target) {
        return [&](std::string_view chunk) {
            std::lock_guard lock(collected);
            // min keeps room from going below zero. E.g. limit 10, 8 bytes held, a 5-byte chunk:
            // room is 2, two bytes are kept and truncated is set.
            const std::size_t room = limits.maxOutputBytes - std::min(limits.maxOutputBytes, target.size());
            if (chunk.size() > room)
                result.truncated = true;
            target.append(chunk.substr(0, room));
        };
    };
    const Clock::time_point deadline = Clock::now() + limits.timeout;
    Subprocess process(std::move(options), Callbacks{append(result.output), append(result.error), {}});
    if (auto started = process.start(); !started) {
        result.spawnError = started.error();
        result.status = ExitStatus{-1, false};
        return result;
    }
    std::optional<ExitStatus> status = process.waitForExit(deadline);
    if (!status) {
        result.timedOut = true;
        // Goes to the group with Group::own or Group::session, otherwise to the child only.
        process.kill(SIGKILL);
        status = process.waitForExit();
    }
    // A descendant may still hold the pipes; at the deadline it goes too when it shares the group.
    if (!process.finishOutput(result.timedOut ? Clock::now() + std::chrono::milliseconds(100) : deadline)
        && !result.timedOut) {
        result.timedOut = true;
        process.kill(SIGKILL);
    }
    result.status = *status;
    std::lock_guard lock(collected);
    return result;
}

} // namespace tovi
