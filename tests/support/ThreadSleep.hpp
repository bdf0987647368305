#pragma once
// Shows that a call blocks without waiting a fixed time: the thread making it is watched until the
// kernel reports it asleep (blocked in a wait), or until it says it has returned.
#include <atomic>
#include <sys/types.h>

namespace tovi::testing {

// The calling thread's id as /proc/self/task names it.
pid_t currentThreadId();
// True once thread `tid` of this process sleeps; false when `returned` is set first (or after
// kPatience). A thread that is merely slow to reach its wait is waited for, never taken as blocked.
bool waitUntilThreadSleeps(pid_t tid, const std::atomic<bool>& returned);

} // namespace tovi::testing
