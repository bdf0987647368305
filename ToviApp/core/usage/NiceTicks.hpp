#pragma once
// The usage chart's y-axis values: 0 up to the first multiple of the step that is >= max, where
// the step is the smallest 1, 2 or 5 x 10^k that is at least `minStep` (0.01 for dollars, 1 for
// tokens) and needs at most four intervals. A max <= 0 or not finite gives {0, 1}. Pure.
#include <vector>

namespace tovi::app {

std::vector<double> niceTicks(double max, double minStep);

} // namespace tovi::app
