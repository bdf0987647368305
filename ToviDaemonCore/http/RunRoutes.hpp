#pragma once
// Route handlers of the run pipeline: POST "/run" (a note becomes a run and its event stream) and
// POST "/resolve" (which folder a note would run in). Called by HTTPHandler's route table on the
// connection's loop with the body as text (empty when not valid UTF-8).
#include "http/HTTPRequest.hpp"
#include "http/HTTPResponse.hpp"
#include <string>

namespace tovi {

class HTTPHandler;

RouteAnswer handleRun(HTTPHandler& http, const std::string& body);
RouteAnswer handleResolve(HTTPHandler& http, const std::string& body);
// GET "/run/<id>/stream?from=<seq>": the run's event stream from the journal, replaying the
// frames after `from` (0 or absent: all). 404 "not found" for an unknown run, 410 "gone" when
// frames it needs were dropped.
RouteAnswer handleResume(HTTPHandler& http, const std::string& runId, const Query& query);

} // namespace tovi
