#pragma once
// The worker pool the tests hand to services that queue blocking work (the application hands them
// its own): one per test program, built on first use and never destroyed, since work may still be
// queued when the program exits.
#include "platform/WorkerPool.hpp"

namespace tovi::testing {

inline WorkerPool& testWorkerPool()
{
    static WorkerPool* pool = new WorkerPool("tovi.test.pool", 2);
    return *pool;
}

} // namespace tovi::testing
