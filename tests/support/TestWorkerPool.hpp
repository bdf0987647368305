#pragma once
// The worker pool the tests hand to services that queue blocking work (the application hands them
// its own): one per test program, built on first use and never destroyed, since work may still be
// queued when the program exits. Likewise the pools a supervised server hands its work to, the
// programs' own two pools for tests of a server as the programs run it, and a real timer for
// project indexes whose debounce a test does not drive.
#include "http/RouteContext.hpp"
#include "platform/ProcessPools.hpp"
#include "platform/ThreadTimer.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi::testing {

inline WorkerPool& testWorkerPool()
{
    static WorkerPool* pool = new WorkerPool("tovi.test.pool", 2);
    return *pool;
}

inline ServerPools testServerPools() { return ServerPools{testWorkerPool(), testWorkerPool()}; }

inline ProcessPools& testProcessPools()
{
    static ProcessPools* pools = new ProcessPools;
    return *pools;
}

inline Timer& testIndexTimer()
{
    static ThreadTimer* timer = new ThreadTimer("tovi.test.timer");
    return *timer;
}

} // namespace tovi::testing
