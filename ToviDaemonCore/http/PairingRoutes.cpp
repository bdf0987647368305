#include "http/PairingRoutes.hpp"

#include "http/HTTPHandler.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "pairing/LocalNetworkAddress.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tovi {
namespace {

// Pairing hands out the token without asking for one, so it is offered only to phones on this
// network: a request relayed by the tunnel or a proxy carries one of these headers.
constexpr const char* kForwardingHeaders[] = {"forwarded", "x-forwarded-for", "cf-connecting-ip"};

bool comesFromLocalNetwork(const HTTPRequest& request)
{
    for (const char* name : kForwardingHeaders) {
        if (request.header(name))
            return false;
    }
    return isLocalNetworkAddress(request.peerAddress);
}

// Browsers mark what they send with these; no phone client sends them.
bool comesFromABrowser(const HTTPRequest& request)
{
    if (request.header("origin"))
        return true;
    for (const HTTPHeader& header : request.headers) {
        constexpr std::string_view kFetchPrefix = "sec-fetch-";
        if (header.name.size() >= kFetchPrefix.size()
            && std::equal(kFetchPrefix.begin(), kFetchPrefix.end(), header.name.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
    }
    return false;
}

// The coordinator when the request may reach it; otherwise answers 404 (pairing is not running)
// or 403 and gives null. Pairing hands out the token, so it refuses what a web page in a browser
// on this computer could send: a request from this computer's own addresses, one a browser marks
// as its own, and one whose Host is a name that is not this computer's (DNS rebinding).
LANPairCoordinator* admittedCoordinator(HTTPHandler& http)
{
    LANPairCoordinator* coordinator = http.context().lanPairCoordinator;
    if (!coordinator) {
        http.writeSimple(404, "not found");
        return nullptr;
    }
    const HTTPRequest& request = http.request();
    const std::string* host = request.header("host");
    if (!comesFromLocalNetwork(request) || coordinator->thisComputer().ownsAddress(request.peerAddress)
        || comesFromABrowser(request) || (host && !coordinator->thisComputer().admitsHost(*host))) {
        http.writeSimple(403, "forbidden");
        return nullptr;
    }
    return coordinator;
}

} // namespace

void handleLANPairStart(HTTPHandler& http, const std::string& body)
{
    LANPairCoordinator* coordinator = admittedCoordinator(http);
    if (!coordinator)
        return;
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        http.writeSimple(400, "bad json");
        return;
    }
    const auto phoneName = json.find("phoneName");
    if (phoneName == json.end() || !phoneName->is_string() || phoneName->get_ref<const std::string&>().empty()) {
        http.writeSimple(400, "missing phoneName");
        return;
    }
    std::optional<std::string> bearer;
    if (const auto it = json.find("bearer"); it != json.end() && it->is_string())
        bearer = it->get<std::string>();

    const std::optional<std::string> id = coordinator->newRequest(phoneName->get_ref<const std::string&>(), bearer, http.request().peerAddress);
    if (!id) {
        http.writeSimple(429, "too many requests");
        return;
    }
    http.writeJSONStatus(202, {{"id", *id}, {"status", "pending"}});
}

void handleLANPairPoll(HTTPHandler& http, const std::string& id)
{
    LANPairCoordinator* coordinator = admittedCoordinator(http);
    if (!coordinator)
        return;
    const std::optional<LANPairState> state = coordinator->state(id);
    if (!state) {
        http.writeSimple(404, "not found");
        return;
    }
    switch (state->kind()) {
    case LANPairState::Kind::ready: {
        const LANPairApprovalPayload& payload = *state->payload();
        nlohmann::json answer = {{"status", "ready"}, {"url", payload.url}, {"token", payload.token}, {"host", payload.host}};
        if (payload.deviceId)
            answer["deviceId"] = *payload.deviceId;
        http.writeJSON(answer);
        return;
    }
    case LANPairState::Kind::pending:
        http.writeJSONStatus(202, {{"status", "pending"}});
        return;
    case LANPairState::Kind::rejected:
        http.writeErrorJSON(410, {{"error", "rejected"}});
        return;
    case LANPairState::Kind::expired:
        http.writeErrorJSON(410, {{"error", "expired"}});
        return;
    }
}

} // namespace tovi
