#include "http/TokenCheck.hpp"

#include <string>

#include "http/ServerCredentials.hpp"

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

// Length in bytes of one white-space character at the start of `text` (the set a regular
// expression's \s matches: tab, line feed, vertical tab, form feed, carriage return and the Unicode
// separators), or 0.
std::size_t whitespaceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d))
        return 1;
    auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0))
        return 2;
    if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80)
        return 3; // U+1680
    if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
        return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f)
        return 3; // U+205F
    if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80)
        return 3; // U+3000
    return 0;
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
        std::string_view rest = candidate.substr(6);
        std::size_t skipped = 0;
        while (std::size_t n = whitespaceLength(rest.substr(skipped)))
            skipped += n;
        if (skipped > 0)
            candidate = rest.substr(skipped);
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
