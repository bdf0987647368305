#include "http/RunRoutes.hpp"

#include "http/HTTPHandler.hpp"

namespace tovi {

// POST "/resolve" is answered in ResolveRoute.cpp.

// Placeholder until the run pipeline lands.
void handleRun(HTTPHandler& http, const std::string&) { http.writeSimple(404, "not found"); }

} // namespace tovi
