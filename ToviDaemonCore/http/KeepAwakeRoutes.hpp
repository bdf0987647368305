#pragma once
// GET "/keep-awake" and POST "/keep-awake" {"enabled": bool}: the flag that keeps this computer
// awake. Called by the route table on the connection's loop; reading the flag takes a short lock,
// storing it runs on the context's pool.
#include <string>

#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleKeepAwakeGet(const RouteContext& context);
RouteAnswer handleKeepAwakeSet(const RouteContext& context, const std::string& body);

} // namespace tovi
