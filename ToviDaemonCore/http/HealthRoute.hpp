#pragma once
// GET "/health": the index size and time, the uptime and the keep-awake flag. Called by the route
// table on the connection's loop; the reads take only short locks.
#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleHealth(const RouteContext& context);

} // namespace tovi
