/*
 * Builds the process's two worker pools, sizing each from the machine's core count.
 */
#include "platform/ProcessPools.hpp"

#include <algorithm>

namespace tovi {

ProcessPools::ProcessPools()
    : userInitiated("tovi.user", std::max(4u, threads::availableCores()))
    , utility("tovi.utility", std::max(2u, threads::availableCores() / 2), threads::Priority::background)
{
}

} // namespace tovi
