#pragma once
// The project a prompt was routed to: the project copied whole, its score (at least 1) and the
// confidence min(score / 12, 1). An immutable value.
#include <cstdint>

#include "index/Project.hpp"

namespace tovi {

struct RouteHit {
    Project project;
    std::int64_t score = 0;
    double confidence = 0;
};

} // namespace tovi
