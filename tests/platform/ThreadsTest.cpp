// The processor count follows the affinity, and pools and queues run their work at their
// priority: the shared utility pool in the background class, request work as the event loops.
#include "platform/Threads.hpp"
#include "platform/ProcessPools.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestEnvironment.hpp"

#include <algorithm>
#include <cerrno>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tovi;

namespace {

// The calling thread's scheduling policy and nice value.
struct Class {
    int policy;
    int nice;
    bool operator==(const Class&) const = default;
};

Class currentClass()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    return {::sched_getscheduler(0), errno == 0 ? nice : -100};
}

void PrintTo(const Class& c, std::ostream* out) { *out << "policy " << c.policy << " nice " << c.nice; }

Class classOfTaskOn(WorkerPool& pool)
{
    std::promise<Class> seen;
    pool.async([&] { seen.set_value(currentClass()); });
    return seen.get_future().get();
}

std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

} // namespace

TEST(Threads, AvailableCoresFollowsTheAffinity)
{
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(threads::availableCores(), cpus.size());

    // On a thread of its own, so the test's other threads keep their processors.
    for (std::size_t take : {std::size_t(1), std::min<std::size_t>(2, cpus.size())}) {
        SCOPED_TRACE(take);
        unsigned seen = 0;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < take; ++i)
                CPU_SET(cpus[i], &set);
            if (::sched_setaffinity(0, sizeof set, &set) == 0)
                seen = threads::availableCores();
        });
        pinned.join();
        EXPECT_EQ(seen, take);
    }
}

TEST(Threads, PoolsAndQueuesRunAtTheirPriority)
{
    // Normal and bulk keep the program's own nice value (`nice tovi-daemon` stays nice).
    const int started = tovi::testing::startedNice();
    ASSERT_EQ(currentClass(), (Class{SCHED_OTHER, started}));
    struct Case {
        const char* name;
        threads::Priority priority;
        Class expected;
    };
    // Background is batch at the lowest nice value, not the idle class: an idle-class worker alive
    // at exit held up the process's end for seconds on a busy machine (it tears the memory down).
    const Case kCases[] = {
        {"normal", threads::Priority::normal, {SCHED_OTHER, started}},
        {"bulk", threads::Priority::bulk, {SCHED_BATCH, started}},
        {"background", threads::Priority::background, {SCHED_BATCH, threads::kBackgroundNice}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WorkerPool pool("tovi.testpool", 1, c.priority);
        EXPECT_EQ(classOfTaskOn(pool), c.expected);
        SerialQueue queue("tovi.testqueue", c.priority);
        EXPECT_EQ(queue.sync([] { return currentClass(); }), c.expected);
    }
    EXPECT_EQ(currentClass(), (Class{SCHED_OTHER, started})) << "the creating thread moved too";
}

TEST(Threads, ANormalQueueMadeFromABatchThreadRunsAtNormalPriority)
{
    // A thread starts in its creator's class: a queue made by a bulk worker must leave it.
    WorkerPool bulk("tovi.testbulk", 1, threads::Priority::bulk);
    std::promise<int> policy;
    bulk.async([&] {
        SerialQueue queue("tovi.testqueue");
        policy.set_value(queue.sync([] { return ::sched_getscheduler(0); }));
    });
    EXPECT_EQ(policy.get_future().get(), SCHED_OTHER);
}

TEST(Threads, ProgramsUtilityPoolRunsInTheBackground)
{
    ProcessPools pools;
    EXPECT_EQ(classOfTaskOn(pools.utility), (Class{SCHED_BATCH, threads::kBackgroundNice}));
    EXPECT_EQ(classOfTaskOn(pools.userInitiated), (Class{SCHED_OTHER, tovi::testing::startedNice()}));
}
