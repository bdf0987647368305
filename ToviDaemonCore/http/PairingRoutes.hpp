#pragma once
// Route handlers for LAN pairing: POST "/v1/lan-pair" and GET "/v1/lan-pair/<id>", both reached
// without a token. When the server has no coordinator (RouteContext::lanPairCoordinator is null),
// both answer 404 "not found". Otherwise both refuse (403 "forbidden") a peer outside the local
// network, a request carrying a forwarding header, a peer address of this computer itself, a
// request with an "Origin" or "Sec-Fetch-*" header, and a "Host" that is neither an IP literal nor
// one of this computer's names (a request without "Host" is admitted). Called by the route table
// on the connection's loop; they never block.
#include "http/HTTPRequest.hpp"
#include "http/RouteAnswer.hpp"
#include <string>

namespace tovi {

struct RouteContext;

// The body is read as text (empty when not valid UTF-8).
RouteAnswer handleLANPairStart(const RouteContext& context, const HTTPRequest& request);
RouteAnswer handleLANPairPoll(const RouteContext& context, const HTTPRequest& request, const std::string& id);

} // namespace tovi
