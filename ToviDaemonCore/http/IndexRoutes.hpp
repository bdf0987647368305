#pragma once
// Route handlers of the project index: GET "/index" (every project) and POST "/reindex" (a rescan,
// answered with the new count). Called by the route table on the connection's loop; the JSON of a
// large index and the rescan run on the context's pool.
#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleIndex(const RouteContext& context);
RouteAnswer handleReindex(const RouteContext& context);

} // namespace tovi
