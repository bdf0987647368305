/*
 * Parses a pattern once into the literals between its captures, then matches a path by finding
 * those literals in order and cutting the captures from between them. Capture names are skipped;
 * only their positions matter.
 */
#include "http/RoutePattern.hpp"

#include <stdexcept>

namespace tovi {

RoutePattern::RoutePattern(std::string_view pattern)
    : m_text(pattern)
{
    std::size_t at = 0;
    // Each pass stores the literal up to the next '{' and skips past the matching '}';
    // "/run/{run}/stream" yields the literals "/run/" and "/stream".
    while (true) {
        const std::size_t open = pattern.find('{', at);
        m_literals.emplace_back(pattern.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
        if (open == std::string_view::npos)
            break;
        const std::size_t close = pattern.find('}', open);
        if (close == std::string_view::npos || close == open + 1)
            throw std::invalid_argument("route pattern with an unclosed or unnamed capture: " + m_text);
        at = close + 1;
        if (at == pattern.size()) {
            m_endsWithCapture = true;
            break;
        }
        // Captures must be separated by literal text, or the boundary between them could not be
        // found.
        if (pattern[at] == '{')
            throw std::invalid_argument("route pattern with two captures in a row: " + m_text);
    }
    // A pattern that starts with '{' leaves an empty first literal here.
    if (m_literals.front().empty())
        throw std::invalid_argument("route pattern without a leading literal: " + m_text);
}

std::optional<std::vector<std::string>> RoutePattern::match(std::string_view path) const
{
    const std::string& first = m_literals.front();
    // A pattern without captures must equal the path exactly.
    if (m_literals.size() == 1 && !m_endsWithCapture) {
        if (path != first)
            return std::nullopt;
        return std::vector<std::string>{};
    }
    if (path.substr(0, first.size()) != first)
        return std::nullopt;
    std::vector<std::string> captures;
    std::size_t position = first.size(); // where the next capture starts
    std::size_t previousStart = 0;       // where the literal before it starts
    for (std::size_t i = 1; i < m_literals.size(); ++i) {
        const std::string& literal = m_literals[i];
        const bool last = i + 1 == m_literals.size() && !m_endsWithCapture;
        if (last) {
            // The last literal is anchored at the end: for "/run/abc/stream", end is 15 - 7 = 8,
            // position is 5, and the capture is "abc".
            if (path.size() < literal.size() || path.substr(path.size() - literal.size()) != literal)
                return std::nullopt;
            const std::size_t end = path.size() - literal.size();
            // When the first and last literals overlap, end falls below position, and the capture
            // is empty rather than taking a negative length.
            captures.emplace_back(end > position ? path.substr(position, end - position) : std::string_view());
            return captures;
        }
        // Searching from one past the previous literal's start and then rejecting any hit before
        // position refuses an occurrence that begins inside that literal.
        const std::size_t marker = path.find(literal, previousStart + 1);
        if (marker == std::string_view::npos || marker < position)
            return std::nullopt;
        captures.emplace_back(path.substr(position, marker - position));
        previousStart = marker;
        position = marker + literal.size();
    }
    // A trailing capture takes whatever is left, which may be nothing.
    captures.emplace_back(path.substr(position));
    return captures;
}

} // namespace tovi
