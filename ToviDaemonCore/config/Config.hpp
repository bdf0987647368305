#pragma once
// The daemon's whole start-up configuration as one immutable value. The server keeps the copy it
// was built with; a changed setting reaches the daemon only through a new record and a new server.
#include "platform/Subprocess.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// The loader's failures: the daemon token is missing (or blank), or it or the second token has
// leading or trailing whitespace (a copy-and-paste slip that would leave every phone with a token
// that never matches).
class ConfigError : public std::runtime_error {
public:
    enum class Kind { missingToken, tokenWhitespace, altTokenWhitespace };
    explicit ConfigError(Kind kind = Kind::missingToken);
    Kind kind() const { return m_kind; }
    bool operator==(const ConfigError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

struct Config {
    std::int64_t port = 9876;
    std::string token;
    std::string altToken;
    std::string claudeBin;
    std::vector<std::string> scanRoots;
    std::int64_t scanDepth = 3;
    // The user's home folder, no trailing slash: what a leading "~" of a path stands for, the
    // folder a run goes to when nothing else is chosen, where the tool keeps its session logs and
    // its install folders. Whoever builds the Config sets it (fromEnvironment() from $HOME).
    std::string homeFolder;

    // Tokens shorter than this start the daemon with a warning (shortTokenWarning).
    static constexpr std::size_t kShortTokenLength = 32;

    // Reads "PORT", "TOVI_DAEMON_TOKEN", "TOVI_CLAUDE_BIN", "TOVI_SCAN_ROOTS", "TOVI_SCAN_DEPTH",
    // "TOVI_ALT_TOKEN" and "HOME" (paths::homeFolder's rule) once. Throws ConfigError (missingToken) when the token is absent or
    // empty once spaces, tabs and line ends are trimmed, and (tokenWhitespace, altTokenWhitespace)
    // when the token or a non-empty second token has outer whitespace (tokenHasOuterWhitespace).
    static Config fromEnvironment();
    // The one warning line for a token shorter than kShortTokenLength; nullopt otherwise.
    std::optional<std::string> shortTokenWarning() const;

    bool operator==(const Config&) const = default;
};

// What a program reads from its environment besides the Config, once, where it is wired, for the
// run pipeline: the push relay's base (TOVI_PUSH_BASE when set and not empty, else the build's
// default base) and the login shell variable ($SHELL; nullopt when unset).
std::string pushRelayBaseFromEnvironment();
std::optional<std::string> shellFromEnvironment();
// The process's environment as it is at the call, as a map: the programs hand it, as the
// Subprocess::EnvironmentSource, to what starts each run's tool and each git command.
Subprocess::Environment processEnvironment();

// Whether a bearer token begins or ends with white space, ASCII or Unicode (U+00A0 no-break space,
// U+3000 ideographic space, line and paragraph separators...): exactly the characters the
// "Bearer" prefix of an authorization header skips, so such a token could never be presented
// there. Decides for every token the daemon is started with.
bool tokenHasOuterWhitespace(std::string_view token);

// An optional sign followed by one or more ASCII digits, nothing else, fitting in 64 bits.
std::optional<std::int64_t> parseStrictInteger(std::string_view text);

} // namespace tovi
