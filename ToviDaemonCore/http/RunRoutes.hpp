#pragma once
// Route handlers of the run pipeline: POST "/run" (a note becomes a run and its event stream) and
// POST "/resolve" (which folder a note would run in). Called by HTTPHandler's route table on the
// connection's loop with the body as text (empty when not valid UTF-8).
#include <string>

namespace tovi {

class HTTPHandler;

void handleRun(HTTPHandler& http, const std::string& body);
void handleResolve(HTTPHandler& http, const std::string& body);

} // namespace tovi
