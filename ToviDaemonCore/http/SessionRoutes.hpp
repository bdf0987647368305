#pragma once
// Route handlers for the tool's sessions: GET "/sessions?limit=" and GET "/session/<id>" (raw
// segment). Called by the route table on the connection's loop; reading the logs runs on the
// context's pool.
#include <string>

#include "http/HTTPRequest.hpp"
#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleSessions(const RouteContext& context, const Query& query);
RouteAnswer handleSession(const RouteContext& context, const std::string& rawId);

} // namespace tovi
