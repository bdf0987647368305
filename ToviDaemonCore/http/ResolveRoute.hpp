#pragma once
// POST "/resolve": which folder a prompt would run in, without starting a run. Always answers 200
// (an unreadable body counts as an empty prompt). Called by the route table on the connection's
// loop with the body as text; the scoring runs on the context's pool.
#include <string>

#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleResolve(const RouteContext& context, const std::string& body);

} // namespace tovi
