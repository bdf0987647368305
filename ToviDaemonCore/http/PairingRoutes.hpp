#pragma once
// Route handlers for LAN pairing: POST "/v1/lan-pair" and GET "/v1/lan-pair/<id>", both reached
// without a token. http.context().lanPairCoordinator is null when the server has no coordinator
// (then both answer 404 "not found"). Called by HTTPHandler's route table on the connection's loop.
#include <string>

namespace tovi {

class HTTPHandler;

void handleLANPairStart(HTTPHandler& http, const std::string& body);
void handleLANPairPoll(HTTPHandler& http, const std::string& id);

} // namespace tovi
