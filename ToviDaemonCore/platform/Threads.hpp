#pragma once
// How many processors this process may use, and the scheduling class of the calling thread.
// Linux schedules each thread on its own: moving the calling thread to the background class
// leaves the rest of the process as it was and needs no privilege, but a thread cannot come back
// from it without privilege, and the threads and processes it starts afterwards inherit it.
#include <functional>
#include <string>

namespace tovi {
class WorkerPool;
}

namespace tovi::threads {

// The processors the process may run on (its affinity, as `taskset` or a container sets it), at
// least 1. One event loop per such processor keeps the loops from sharing one.
unsigned availableCores();

enum class Priority {
    normal,     // as the event loops: work someone is waiting on
    bulk,       // SCHED_BATCH: long file work someone waits on (a run's deliverables): a full
                // share of the processors, but a woken thread is never kept waiting for it
    background, // SCHED_BATCH at nice 19: an event loop that wakes takes the processor at once,
                // and a fully busy machine leaves it a small share (never none)
};

constexpr int kBackgroundNice = 19;

// Moves the calling thread to `priority` unless it runs there already; false when the system refused.
bool setCurrentPriority(Priority priority);

// Runs `task` on a new thread of its own, named `label`, which ends with it; for work that may
// block for long (git on a hung mount) and must not take a place in a fixed pool. An exception
// leaving the task is logged. When the system gives no new thread, the task is queued on
// `fallback` instead, with a log line.
void runOnNewThread(const std::string& label, std::function<void()> task, WorkerPool& fallback);

} // namespace tovi::threads
