#include "http/PairingRoutes.hpp"

#include "http/HTTPHandler.hpp"

namespace tovi {

// Placeholder until LAN pairing lands.
void handleLANPairStart(HTTPHandler& http, const std::string&) { http.writeSimple(404, "not found"); }
void handleLANPairPoll(HTTPHandler& http, const std::string&) { http.writeSimple(404, "not found"); }

} // namespace tovi
