/*
 * Keeps routes in the order they were added and finds the first one whose method equals the
 * request's exactly and whose pattern matches the path.
 */
#include "http/RouteTable.hpp"

namespace tovi {

RouteTable& RouteTable::add(std::string method, std::string_view pattern, Handler handler, RouteAccess access,
                            std::optional<RouteBody> body)
{
    // The RoutePattern is built here, so a malformed pattern throws when the route is added.
    m_routes.push_back(Route{std::move(method), RoutePattern(pattern), access, std::move(handler), std::move(body)});
    return *this;
}

RouteTable& RouteTable::append(const RouteTable& more)
{
    m_routes.insert(m_routes.end(), more.m_routes.begin(), more.m_routes.end());
    return *this;
}

std::optional<RouteTable::Match> RouteTable::find(std::string_view method, std::string_view path) const
{
    for (const Route& route : m_routes) {
        if (route.method != method)
            continue;
        // The Match points into m_routes, so the table must not change while a Match is still in
        // use.
        if (auto captures = route.pattern.match(path))
            return Match{&route, std::move(*captures)};
    }
    return std::nullopt;
}

} // namespace tovi
