#pragma once
// The router: an ordered table of method, path pattern, handler and body limit. The first route
// whose method and pattern match a request takes it. A route is reached only with a valid token
// unless it is marked open (LAN pairing, which hands the token out). Built once by its owner
// (serverRoutes() for the daemon), then read from every loop thread without locks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HTTPRequest.hpp"
#include "http/RouteAnswer.hpp"
#include "http/RoutePattern.hpp"

namespace tovi {

struct RouteContext;

enum class RouteAccess { token, open };

// The largest body a route reads, and the "error" its 413 answer names. A route without one reads
// at most the server's maxBodyBytes ("body too large").
struct RouteBody {
    std::uint64_t maxBytes;
    std::string tooLargeError = "body too large";
};

class RouteTable {
public:
    using Captures = std::vector<std::string>;
    // Runs on the connection's loop and never waits there (see RouteAnswer for what it returns).
    // It may move the request's body out.
    using Handler = std::function<RouteAnswer(const RouteContext&, HTTPRequest&, const Captures&)>;

    struct Route {
        std::string method;
        RoutePattern pattern;
        RouteAccess access;
        Handler handler;
        std::optional<RouteBody> body;
    };
    struct Match {
        const Route* route;
        Captures captures;
    };

    RouteTable& add(std::string method, std::string_view pattern, Handler handler, RouteAccess access = RouteAccess::token,
                    std::optional<RouteBody> body = std::nullopt);
    // Adds every route of `more` after those already here.
    RouteTable& append(const RouteTable& more);
    std::optional<Match> find(std::string_view method, std::string_view path) const;

private:
    std::vector<Route> m_routes;
};

} // namespace tovi
