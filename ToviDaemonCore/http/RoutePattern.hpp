#pragma once
// A request path pattern of the route table: literal text with `{name}` captures, such as
// "/health", "/session/{id}", "/run/{run}/stream" or "/run/{run}/artifact/{artifact}". It starts
// with a literal, which must begin the path. A capture matches any text, "/" included, and may be
// empty. The last literal, when the pattern ends with one, must end the path; a capture between
// the first and the last literal is empty when those two overlap. A literal between two captures
// is its first occurrence after the start of the literal before it; an occurrence that starts
// inside that literal is no match. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class RoutePattern {
public:
    explicit RoutePattern(std::string_view pattern); // throws std::invalid_argument on a malformed pattern

    // The captures in order when `path` matches; nullopt otherwise.
    std::optional<std::vector<std::string>> match(std::string_view path) const;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    std::vector<std::string> m_literals; // m_literals[i] precedes capture i
    bool m_endsWithCapture = false;
};

} // namespace tovi
