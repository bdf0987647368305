#pragma once
// Route handlers of the server's own state: GET "/health" (index size and time, uptime, the
// keep-awake flag), GET "/keep-awake" and POST "/keep-awake" {"enabled": bool}. Called by the
// route table on the connection's loop; the reads take only short locks, storing the flag runs on
// WorkerPool::userInitiated().
#include <string>

#include "http/HTTPResponse.hpp"

namespace tovi {

class HTTPHandler;

RouteAnswer handleHealth(HTTPHandler& http);
RouteAnswer handleKeepAwakeGet(HTTPHandler& http);
RouteAnswer handleKeepAwakeSet(HTTPHandler& http, const std::string& body);

} // namespace tovi
