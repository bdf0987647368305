#pragma once
// Route handlers for LAN pairing: POST "/v1/lan-pair" and GET "/v1/lan-pair/<id>", both reached
// without a token. Both first refuse (403 "forbidden") a peer outside the local network or a
// request carrying a forwarding header; then, when the server has no coordinator
// (http.context().lanPairCoordinator is null), both answer 404 "not found". Called by
// HTTPHandler's route table on the connection's loop; they never block.
#include <string>

namespace tovi {

class HTTPHandler;

void handleLANPairStart(HTTPHandler& http, const std::string& body);
void handleLANPairPoll(HTTPHandler& http, const std::string& id);

} // namespace tovi
