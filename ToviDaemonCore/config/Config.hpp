#pragma once
// The daemon's whole start-up configuration as one immutable value. The server keeps the copy it
// was built with; a changed setting reaches the daemon only through a new record and a new server.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// The loader's one failure: the daemon token is missing or empty.
class ConfigError : public std::runtime_error {
public:
    enum class Kind { missingToken };
    explicit ConfigError(Kind kind = Kind::missingToken);
    Kind kind() const { return m_kind; }
    bool operator==(const ConfigError&) const { return true; }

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

    // Reads "PORT", "TOVI_DAEMON_TOKEN", "TOVI_CLAUDE_BIN", "TOVI_SCAN_ROOTS", "TOVI_SCAN_DEPTH"
    // and "TOVI_ALT_TOKEN" once. Throws ConfigError when the token is absent or empty.
    static Config fromEnvironment();

    bool operator==(const Config&) const = default;
};

// An optional sign followed by one or more ASCII digits, nothing else, fitting in 64 bits.
std::optional<std::int64_t> parseStrictInteger(std::string_view text);

} // namespace tovi
