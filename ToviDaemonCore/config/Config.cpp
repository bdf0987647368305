/*
 * Builds the daemon's Config from environment variables and supplies the helpers that the programs
 * also use: strict integer parsing, the outer-whitespace test for tokens, the push relay base,
 * $SHELL and a map copy of the whole environment. fromEnvironment reads HOME first because the
 * default tool path and the default scan roots are built from it. It throws ConfigError before
 * returning whenever either token fails its checks, so a returned Config carries a non-blank
 * daemon token without outer whitespace.
 */
#include "config/Config.hpp"

#include "platform/Paths.hpp"
#include "platform/Trim.hpp"

#include <charconv>
#include <cstdlib>

extern char** environ;

// The phones register their push tokens with this relay; TOVI_PUSH_BASE points the daemon at
// another one (tests use a loopback relay). A build may change the default with
// -DTOVI_DEFAULT_PUSH_BASE="https://...".
#ifndef TOVI_DEFAULT_PUSH_BASE
#define TOVI_DEFAULT_PUSH_BASE "https://exp.host"
#endif

namespace tovi {
namespace {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Used on each scan-root piece: " /a/b \t" gives "/a/b", and a piece of only spaces and tabs gives
// an empty string, which the caller drops.
std::string trimSpacesAndTabs(std::string_view piece)
{
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = piece.find_last_not_of(" \t");
    return std::string(piece.substr(first, last - first + 1));
}

} // namespace

// Any kind other than the two whitespace kinds gets the missing-token message.
ConfigError::ConfigError(Kind kind)
    : std::runtime_error(kind == Kind::tokenWhitespace ? "TOVI_DAEMON_TOKEN has leading or trailing whitespace"
                         : kind == Kind::altTokenWhitespace
                             ? "TOVI_ALT_TOKEN has leading or trailing whitespace"
                             : "TOVI_DAEMON_TOKEN is required (set it to a long random string)")
    , m_kind(kind)
{
}

bool tokenHasOuterWhitespace(std::string_view token)
{
    // Trimming shortens the token exactly when it begins or ends with whitespace: "abc " trims to
    // length 3 against 4, so this returns true.
    return text::trimWhitespaceAndNewlines(token).size() != token.size();
}

std::optional<std::string> Config::shortTokenWarning() const
{
    if (token.size() >= kShortTokenLength)
        return std::nullopt;
    return "tovi-daemon: warning: TOVI_DAEMON_TOKEN is shorter than " + std::to_string(kShortTokenLength)
           + " characters; anyone who can reach this port may guess it";
}

// The sign is stripped before the digit check, so "", "+" and "-" all fail. "+42" gives 42, while
// "4 2" and "0x10" fail, and a value beyond 64 bits fails through from_chars' range error.
std::optional<std::int64_t> parseStrictInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Parse with the sign attached so that INT64_MIN fits.
    std::string withSign = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    // from_chars rejects a leading '+', which is why only '-' is put back before parsing.
    auto [end, error] = std::from_chars(withSign.data(), withSign.data() + withSign.size(), value);
    if (error != std::errc() || end != withSign.data() + withSign.size())
        return std::nullopt;
    return value;
}

std::string pushRelayBaseFromEnvironment()
{
    const std::optional<std::string> configured = environmentValue("TOVI_PUSH_BASE");
    return configured && !configured->empty() ? *configured : std::string(TOVI_DEFAULT_PUSH_BASE);
}

std::optional<std::string> shellFromEnvironment() { return environmentValue("SHELL"); }

Subprocess::Environment processEnvironment()
{
    Subprocess::Environment environment;
    // Entries without '=' or with an empty name are skipped. The value keeps everything after the
    // first '=', so "A=b=c" maps A to "b=c", and emplace keeps the first of any duplicate names.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

Config Config::fromEnvironment()
{
    const std::string home = paths::homeFolder(environmentValue("HOME")).string();
    Config config;
    config.homeFolder = home;

    // An unset, empty or malformed PORT falls back to 9876. No range is checked here, so "-1" or
    // "70000" are passed on as they are.
    config.port = parseStrictInteger(environmentValue("PORT").value_or("")).value_or(9876);

    const auto token = environmentValue("TOVI_DAEMON_TOKEN");
    // The blank check runs first, so a token of only spaces reports missingToken rather than
    // tokenWhitespace.
    if (!token || token->find_first_not_of(" \t\r\n") == std::string::npos)
        throw ConfigError(ConfigError::Kind::missingToken);
    if (tokenHasOuterWhitespace(*token))
        throw ConfigError(ConfigError::Kind::tokenWhitespace);
    config.token = *token;

    config.claudeBin = environmentValue("TOVI_CLAUDE_BIN").value_or(home + "/.local/bin/claude");

    const std::string roots = environmentValue("TOVI_SCAN_ROOTS")
                                  .value_or(home + "/Desktop," + home + "/Code," + home + "/Documents");
    std::string_view rest = roots;
    // "a,,b," yields the roots "a" and "b". A TOVI_SCAN_ROOTS that is set but empty skips
    // value_or's default and leaves no roots at all.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string piece = trimSpacesAndTabs(rest.substr(0, comma));
        if (!piece.empty())
            config.scanRoots.push_back(std::move(piece));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }

    config.scanDepth = parseStrictInteger(environmentValue("TOVI_SCAN_DEPTH").value_or("")).value_or(3);
    // An unset second token becomes empty, which passes the whitespace test because trimming it
    // changes nothing.
    config.altToken = environmentValue("TOVI_ALT_TOKEN").value_or("");
    if (tokenHasOuterWhitespace(config.altToken))
        throw ConfigError(ConfigError::Kind::altTokenWhitespace);
    return config;
}

} // namespace tovi
