#include "core/usage/NiceTicks.hpp"

#include <algorithm>
#include <cmath>

namespace tovi::app {
namespace {

constexpr int kMaxIntervals = 4;

// m x 10^k computed so that negative k divides by an exact power of ten (0.1 * 3 would give
// 0.30000000000000004; 3 / 10 gives 0.3).
double scaled(double m, int k) { return k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k); }

} // namespace

std::vector<double> niceTicks(double max, double minStep)
{
    if (!std::isfinite(max) || max <= 0)
        return {0.0, 1.0};
    const bool usableMin = std::isfinite(minStep) && minStep > 0;
    const double floorStep = usableMin ? minStep : max / kMaxIntervals;
    int k = int(std::floor(std::log10(floorStep)));
    for (;; ++k) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = scaled(m, k);
            if (usableMin && step < minStep * (1 - 1e-9))
                continue;
            // A quotient such as 0.3 / 0.1 lands a hair above 3; do not count that as a fourth step.
            const double intervals = std::max(1.0, std::ceil(max / step - 1e-9));
            if (intervals > kMaxIntervals)
                continue;
            std::vector<double> ticks;
            for (int i = 0; i <= int(intervals); ++i)
                ticks.push_back(scaled(m * i, k));
            return ticks;
        }
    }
}

} // namespace tovi::app
