#pragma once
// The two worker pools of a program, built once where it is wired (tovi-daemon's main, the
// application) and handed to everything that queues blocking work: `userInitiated` (the routes'
// store, file and disk work) at the event loops' priority, and `utility` (index builds, start-up
// maintenance, worktree pruning) in the background class, so its long jobs never hold up an event
// loop; on a fully busy machine they wait. Whoever builds it keeps it while anything may still
// queue work on it (the programs never destroy theirs: work queued at exit must not race its end).
#include "platform/WorkerPool.hpp"

namespace tovi {

struct ProcessPools {
    ProcessPools();
    ProcessPools(const ProcessPools&) = delete;
    ProcessPools& operator=(const ProcessPools&) = delete;

    WorkerPool userInitiated; // "tovi.user": at least 4 threads, one per core
    WorkerPool utility;       // "tovi.utility": at least 2 threads, one per two cores, background class
};

} // namespace tovi
