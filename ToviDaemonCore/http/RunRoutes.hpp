#pragma once
// Route handlers of runs: POST "/run" (a note becomes a run and its event stream) and GET
// "/run/<id>/stream?from=<seq>" (the run's event stream from the journal, replaying the frames
// after `from`, 0 or absent: all; 404 "not found" for an unknown run, 410 "gone" when frames it
// needs were dropped). Called by the route table on the connection's loop, with the body as text
// (empty when not valid UTF-8). Both answer with an event stream; refusals come before its head.
#include <string>

#include "http/HTTPRequest.hpp"
#include "http/RouteAnswer.hpp"

namespace tovi {

struct RouteContext;

RouteAnswer handleRun(const RouteContext& context, const std::string& body);
RouteAnswer handleResume(const RouteContext& context, const std::string& runId, const Query& query);

} // namespace tovi
