#pragma once
// Route handlers for the tool's sessions and the project index: GET "/sessions", GET
// "/session/<id>" (raw segment), GET "/index" and POST "/reindex". Called by HTTPHandler's route
// table on the connection's loop; the slow ones answer later through HTTPHandler::runInBackground.
#include "http/HTTPResponse.hpp"
#include "http/HTTPRequest.hpp"

#include <string>

namespace tovi {

class HTTPHandler;

RouteAnswer handleSessions(HTTPHandler& http, const Query& query);
RouteAnswer handleSession(HTTPHandler& http, const std::string& id);
RouteAnswer handleIndex(HTTPHandler& http);
RouteAnswer handleReindex(HTTPHandler& http);

} // namespace tovi
