#include "http/RouteTable.hpp"

namespace tovi {

RouteTable& RouteTable::add(std::string method, std::string_view pattern, Handler handler, RouteAccess access)
{
    m_routes.push_back(Route{std::move(method), RoutePattern(pattern), access, std::move(handler)});
    return *this;
}

std::optional<RouteTable::Match> RouteTable::find(std::string_view method, std::string_view path) const
{
    for (const Route& route : m_routes) {
        if (route.method != method)
            continue;
        if (auto captures = route.pattern.match(path))
            return Match{&route, std::move(*captures)};
    }
    return std::nullopt;
}

} // namespace tovi
