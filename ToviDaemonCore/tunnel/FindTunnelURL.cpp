/*
 * Scans text for an https URL whose host ends in the given domain, returning the first such URL
 * with the longest host; pure, so any thread may call it.
 */
#include "tunnel/FindTunnelURL.hpp"

namespace tovi {
namespace {

bool isHostCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

} // namespace

std::optional<std::string> findTunnelURL(std::string_view text, std::string_view domain)
{
    constexpr std::string_view kScheme = "https://";
    const std::string suffix = "." + std::string(domain);
    std::size_t from = 0;
    for (std::size_t start; (start = text.find(kScheme, from)) != std::string_view::npos;) {
        const std::size_t hostBegin = start + kScheme.size();
        std::size_t runEnd = hostBegin;
        while (runEnd < text.size() && isHostCharacter(text[runEnd]))
            ++runEnd;
        // Like a greedy pattern: the longest host part that is still followed by the domain.
        for (std::size_t end = runEnd; end > hostBegin; --end) {
            if (text.compare(end, suffix.size(), suffix) == 0)
                return std::string(text.substr(start, end + suffix.size() - start));
        }
        // No host here ends in the domain, so the search resumes just past this scheme.
        from = hostBegin;
    }
    return std::nullopt;
}

} // namespace tovi
