#include "http/TokenCheck.hpp"

#include <string>

#include "http/ServerCredentials.hpp"
#include "platform/Trim.hpp"

namespace tovi {

namespace {

// Equal texts compare in time that depends only on the accepted token's length.
bool constantTimeEquals(std::string_view candidate, std::string_view token)
{
    if (token.empty())
        return false;
    unsigned diff = candidate.size() == token.size() ? 0u : 1u;
    const std::size_t n = token.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
        diff |= c ^ static_cast<unsigned char>(token[i]);
    }
    return diff == 0;
}

bool configAcceptsToken(const Config& config, std::string_view candidate)
{
    // Both comparisons always run, so timing does not tell which token matched.
    const bool main = constantTimeEquals(candidate, config.token);
    const bool alt = !config.altToken.empty() && constantTimeEquals(candidate, config.altToken);
    return main || alt;
}

// The token a request presents: query "t" when `accepts` takes it, else the first "authorization"
// header with an optional "Bearer\s+" prefix.
template<typename Accepts>
bool presentsAcceptedToken(const Query& query, const HTTPHeaders& headers, const Accepts& accepts)
{
    if (auto t = query.find("t"); t != query.end() && accepts(std::string_view(t->second)))
        return true;
    const std::string* value = nullptr;
    for (const HTTPHeader& h : headers) {
        if (h.name.size() == 13) {
            std::string lower = h.name;
            for (char& c : lower)
                c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            if (lower == "authorization") {
                value = &h.value;
                break;
            }
        }
    }
    if (!value)
        return false;
    std::string_view candidate = *value;
    if (candidate.substr(0, 6) == "Bearer") {
        // White space as tokenHasOuterWhitespace() knows it: a token the daemon starts with never
        // begins with a character skipped here.
        const std::string_view rest = text::trimLeadingWhitespaceAndNewlines(candidate.substr(6));
        if (rest.size() < candidate.size() - 6)
            candidate = rest;
    }
    return accepts(candidate);
}

} // namespace

bool TokenCheck::authorized(const Config& config, const Query& query, const HTTPHeaders& headers)
{
    return presentsAcceptedToken(query, headers,
                                 [&](std::string_view candidate) { return configAcceptsToken(config, candidate); });
}

bool TokenCheck::authorized(const ServerCredentials& credentials, const Query& query, const HTTPHeaders& headers)
{
    return presentsAcceptedToken(query, headers,
                                 [&](std::string_view candidate) { return credentials.accepts(candidate); });
}

} // namespace tovi
