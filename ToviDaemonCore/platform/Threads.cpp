#include "platform/Threads.hpp"

#include "platform/Files.hpp"
#include "platform/WorkerPool.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tovi::threads {

unsigned availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool setCurrentPriority(Priority priority)
{
    // A lower nice value alone would not do: the scheduler lets a niced normal thread finish its
    // time slice before a woken event loop gets the processor, and places the loop as if the
    // processor were busy. A batch thread is taken as bound to the processor, so it does not delay a
    // woken thread. Background work is batch at the lowest nice value: about 1.5% of a processor
    // that something else keeps busy, where the idle class gets 0.3%. That difference matters at
    // exit: a process ends only when its last thread has, and the kernel tears its memory down on
    // that thread, so a starved idle-class worker held up every shutdown on a busy machine for
    // seconds. A new thread starts in its creator's class and nice value, so normal is set too when
    // the creator's differs (lowering the nice value again needs a privilege: that refusal is
    // reported). Normal and bulk keep the nice value the process was started with (its main
    // thread's), so `nice tovi-daemon` is kept.
    const int policy = priority == Priority::normal ? SCHED_OTHER : SCHED_BATCH;
    errno = 0;
    const int started = ::getpriority(PRIO_PROCESS, id_t(::getpid())); // the main thread's
    const int nice = priority == Priority::background ? kBackgroundNice : errno == 0 ? started : 0;
    const pid_t self = pid_t(::syscall(SYS_gettid));
    errno = 0;
    const int currentNice = ::getpriority(PRIO_PROCESS, id_t(self));
    if (::sched_getscheduler(0) == policy && errno == 0 && currentNice == nice)
        return true;
    sched_param param{};
    if (::sched_setscheduler(0, policy, &param) != 0) // 0 names the calling thread
        return false;
    return ::setpriority(PRIO_PROCESS, id_t(self), nice) == 0; // on Linux, per thread
}

namespace {

void runLoggingFailures(const std::string& label, const std::function<void()>& task)
{
    try {
        task();
    } catch (const std::exception& error) {
        files::logLine("tovi-daemon: task on " + label + " failed: " + error.what());
    } catch (...) {
        files::logLine("tovi-daemon: task on " + label + " failed");
    }
}

} // namespace

void runOnNewThread(const std::string& label, std::function<void()> task, WorkerPool& fallback)
{
    // Shared, so the task is still here when the thread cannot be made.
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    try {
        std::thread([label, shared] {
            pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
            runLoggingFailures(label, *shared);
        }).detach();
        return;
    } catch (const std::system_error& error) {
        files::logLine("tovi-daemon: no new thread for " + label + " (" + error.what()
                       + "); the task waits for a shared worker");
    }
    fallback.async([label, shared] { runLoggingFailures(label, *shared); });
}

} // namespace tovi::threads
