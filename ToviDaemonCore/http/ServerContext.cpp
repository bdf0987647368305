/*
 * Reads the wall clock as fractional milliseconds since 1970, truncated to whole microseconds.
 */
#include "http/ServerContext.hpp"

namespace tovi {

double ServerContext::nowMilliseconds()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

} // namespace tovi
