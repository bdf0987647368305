/*
 * Reads RLIMIT_NOFILE, and raiseSoftToHard also tries to set the soft value to the hard one. Only
 * a failed getrlimit gives nullopt.
 */
#include "platform/DescriptorLimit.hpp"

#include <sys/resource.h>

namespace tovi::descriptors {

std::optional<Limit> current()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    return Limit{limit.rlim_cur, limit.rlim_max};
}

std::optional<Limit> raiseSoftToHard()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    // When the soft limit already equals the hard one, nothing is set.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = raised.rlim_max;
        // If setrlimit fails, the unchanged limit is reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return Limit{limit.rlim_cur, limit.rlim_max};
}

} // namespace tovi::descriptors
