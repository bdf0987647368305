#include "platform/Threads.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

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
    // A lower nice value would not do: the scheduler lets a niced thread finish its time slice
    // before a woken event loop gets the processor, and places the loop as if the processor were
    // busy. An idle-class thread is preempted at once. A batch thread keeps its full share but is
    // taken as bound to the processor, so it does not delay a woken thread; unlike the idle class
    // it is never starved. A new thread starts in its creator's class, so normal is set too when
    // the creator's differs (leaving the idle class needs a privilege: that refusal is reported).
    const int policy = priority == Priority::bulk ? SCHED_BATCH : priority == Priority::background ? SCHED_IDLE : SCHED_OTHER;
    if (::sched_getscheduler(0) == policy)
        return true;
    sched_param param {};
    return ::sched_setscheduler(0, policy, &param) == 0; // 0 names the calling thread
}

} // namespace tovi::threads
