#pragma once
// The router: an ordered table of method, path pattern and handler. The first route whose method
// and pattern match a request takes it. A route is reached only with a valid token unless it is
// marked open (LAN pairing, which hands the token out). Built once, then read from every loop
// thread without locks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HTTPResponse.hpp"
#include "http/RoutePattern.hpp"

namespace tovi {

class HTTPHandler;

enum class RouteAccess { token, open };

class RouteTable {
public:
    using Captures = std::vector<std::string>;
    // Runs on the connection's loop; see HTTPHandler.hpp for what a handler may do.
    using Handler = std::function<RouteAnswer(HTTPHandler&, const Captures&)>;

    struct Route {
        std::string method;
        RoutePattern pattern;
        RouteAccess access;
        Handler handler;
    };
    struct Match {
        const Route* route;
        Captures captures;
    };

    RouteTable& add(std::string method, std::string_view pattern, Handler handler, RouteAccess access = RouteAccess::token);
    std::optional<Match> find(std::string_view method, std::string_view path) const;

private:
    std::vector<Route> m_routes;
};

} // namespace tovi
