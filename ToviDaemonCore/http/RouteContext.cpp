/*
 * Reads the system clock as fractional milliseconds since 1970: microseconds divided by 1000, so
 * 1,500 microseconds gives 1.5.
 */
#include "http/RouteContext.hpp"

#include <chrono>

namespace tovi {

double RouteContext::nowMilliseconds()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

} // namespace tovi
