#include "http/PairingRoutes.hpp"

#include "http/RouteContext.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "pairing/LocalNetworkAddress.hpp"

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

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

// The coordinator when the request may reach it; otherwise the refusal: 404 (pairing is not
// running) or 403. Pairing hands out the token, so it refuses what a web page in a browser
// on this computer could send: a request from this computer's own addresses, one a browser marks
// as its own, and one whose Host is a name that is not this computer's (DNS rebinding).
tl::expected<LANPairCoordinator*, HTTPResponse> admittedCoordinator(const RouteContext& context, const HTTPRequest& request)
{
    LANPairCoordinator* coordinator = context.lanPairCoordinator;
    if (!coordinator)
        return tl::unexpected(HTTPResponse::notFound());
    const std::string* host = request.header("host");
    if (!comesFromLocalNetwork(request) || coordinator->thisComputer().ownsAddress(request.peerAddress)
        || comesFromABrowser(request) || (host && !coordinator->thisComputer().admitsHost(*host)))
        return tl::unexpected(HTTPResponse::text(403, "forbidden"));
    return coordinator;
}

} // namespace

RouteAnswer handleLANPairStart(const RouteContext& context, const HTTPRequest& request)
{
    const auto admitted = admittedCoordinator(context, request);
    if (!admitted)
        return admitted.error();
    LANPairCoordinator* coordinator = *admitted;
    const nlohmann::json json = nlohmann::json::parse(request.bodyText(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return HTTPResponse::text(400, "bad json");
    const auto phoneName = json.find("phoneName");
    if (phoneName == json.end() || !phoneName->is_string() || phoneName->get_ref<const std::string&>().empty())
        return HTTPResponse::text(400, "missing phoneName");
    std::optional<std::string> bearer;
    if (const auto it = json.find("bearer"); it != json.end() && it->is_string())
        bearer = it->get<std::string>();

    const std::optional<std::string> id = coordinator->newRequest(phoneName->get_ref<const std::string&>(), bearer,
                                                                  request.peerAddress);
    if (!id)
        return HTTPResponse::text(429, "too many requests");
    return HTTPResponse::json(202, {{"id", *id}, {"status", "pending"}});
}

RouteAnswer handleLANPairPoll(const RouteContext& context, const HTTPRequest& request, const std::string& id)
{
    const auto admitted = admittedCoordinator(context, request);
    if (!admitted)
        return admitted.error();
    const std::optional<LANPairState> state = (*admitted)->state(id);
    if (!state)
        return HTTPResponse::notFound();
    switch (state->kind()) {
    case LANPairState::Kind::ready: {
        const LANPairApprovalPayload& payload = *state->payload();
        nlohmann::json answer = {{"status", "ready"},
                                 {"url", payload.url},
                                 {"token", payload.token},
                                 {"host", payload.host}};
        if (payload.deviceId)
            answer["deviceId"] = *payload.deviceId;
        return HTTPResponse::json(200, answer);
    }
    case LANPairState::Kind::pending:
        return HTTPResponse::json(202, {{"status", "pending"}});
    case LANPairState::Kind::rejected:
        return HTTPResponse::errorJSON(410, {{"error", "rejected"}});
    case LANPairState::Kind::expired:
        return HTTPResponse::errorJSON(410, {{"error", "expired"}});
    }
    return HTTPResponse::text(500, "internal error");
}

} // namespace tovi
