// The processor count follows the affinity, and pools and queues run their work at their
// priority: the shared utility pool in the background class, request work as the event loops.
#include "platform/SerialQueue.hpp"
#include "platform/Threads.hpp"
#include "platform/WorkerPool.hpp"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace tovi;

namespace {

int policyOfTaskOn(WorkerPool& pool)
{
    std::promise<int> policy;
    pool.async([&] { policy.set_value(::sched_getscheduler(0)); });
    return policy.get_future().get();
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
    ASSERT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    struct Case {
        const char* name;
        threads::Priority priority;
        int policy;
    };
    const Case kCases[] = {
        {"normal", threads::Priority::normal, SCHED_OTHER},
        {"bulk", threads::Priority::bulk, SCHED_BATCH},
        {"background", threads::Priority::background, SCHED_IDLE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WorkerPool pool("tovi.testpool", 1, c.priority);
        EXPECT_EQ(policyOfTaskOn(pool), c.policy);
        SerialQueue queue("tovi.testqueue", c.priority);
        EXPECT_EQ(queue.sync([] { return ::sched_getscheduler(0); }), c.policy);
    }
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "the creating thread moved too";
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

TEST(Threads, SharedUtilityPoolRunsInTheBackground)
{
    EXPECT_EQ(policyOfTaskOn(WorkerPool::utility()), SCHED_IDLE);
    EXPECT_EQ(policyOfTaskOn(WorkerPool::userInitiated()), SCHED_OTHER);
}
