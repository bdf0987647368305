/*
 * Checks how Config::fromEnvironment turns environment variables into settings: defaults derived
 * from HOME, errors for a missing, blank or padded token, strict integer parsing of the port and
 * scan depth, and splitting of the scan roots. Each test sets variables through ScopedEnv,
 * starting from the kClean baseline that `with` overrides key by key, and then builds a fresh
 * Config. The short-token warning is checked on a Config built directly, and two free functions
 * that read the push relay base and the login shell are checked on their own.
 */
#include "config/Config.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

using tovi::Config;
using tovi::testing::ScopedEnv;

namespace {

// Baseline for every test: the variables the parser reads are unset, except a token ("secret") and
// a fixed HOME, so every default derived from HOME is predictable.
const std::map<std::string, std::optional<std::string>> kClean = {{"PORT", std::nullopt},
                                                                  {"TOVI_DAEMON_TOKEN", "secret"},
                                                                  {"TOVI_CLAUDE_BIN", std::nullopt},
                                                                  {"TOVI_SCAN_ROOTS", std::nullopt},
                                                                  {"TOVI_SCAN_DEPTH", std::nullopt},
                                                                  {"TOVI_ALT_TOKEN", std::nullopt},
                                                                  {"HOME", "/home/someone"}};

// Takes the changes by value and lays them over a copy of the baseline, so kClean itself never
// changes between tests.
std::map<std::string, std::optional<std::string>> with(std::map<std::string, std::optional<std::string>> changes)
{
    auto env = kClean;
    // Each key replaces its baseline entry or adds a new one; a nullopt value unsets that
    // variable, as the baseline's own nullopt entries do.
    for (auto& [k, v] : changes)
        env[k] = v;
    return env;
}

} // namespace

TEST(ConfigFromEnvironment, DefaultsWithOnlyTheToken)
{
    ScopedEnv env(kClean);
    Config c = Config::fromEnvironment();
    EXPECT_EQ(c.port, 9876);
    EXPECT_EQ(c.token, "secret");
    EXPECT_EQ(c.altToken, "");
    // With TOVI_CLAUDE_BIN unset, the tool path is built under HOME, and the three scan roots
    // follow HOME in the order Desktop, Code, Documents.
    EXPECT_EQ(c.claudeBin, "/home/someone/.local/bin/claude");
    EXPECT_EQ(c.scanRoots,
              (std::vector<std::string>{"/home/someone/Desktop", "/home/someone/Code", "/home/someone/Documents"}));
    EXPECT_EQ(c.scanDepth, 3);
    EXPECT_EQ(c.homeFolder, "/home/someone");
}

TEST(ConfigFromEnvironment, MissingOrEmptyTokenFails)
{
    // An unset token and an empty one must both give the same missing-token message.
    for (std::optional<std::string> token : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env(with({{"TOVI_DAEMON_TOKEN", token}}));
        try {
            Config::fromEnvironment();
            FAIL() << "expected ConfigError";
        } catch (const tovi::ConfigError& error) {
            EXPECT_STREQ(error.what(), "TOVI_DAEMON_TOKEN is required (set it to a long random string)");
        }
    }
}

TEST(ConfigFromEnvironment, BlankOrPaddedTokensFail)
{
    const std::string kMissing = "TOVI_DAEMON_TOKEN is required (set it to a long random string)";
    const std::string kPadded = "TOVI_DAEMON_TOKEN has leading or trailing whitespace";
    const std::string kAltPadded = "TOVI_ALT_TOKEN has leading or trailing whitespace";
    const std::string kToken = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        const char* variable;
        std::string token;
        std::optional<std::string> error; // nullopt: loads
    };
    // Whitespace-only tokens made of ASCII spaces, tabs and line ends count as missing. Only
    // no-break spaces count as padded, and a zero-width space is not white space at all. Inner
    // whitespace is allowed. An empty second token means there is none, but a second token of one
    // space is padded, not missing.
    const Case kCases[] = {
        {"one space", "TOVI_DAEMON_TOKEN", " ", kMissing},
        {"spaces, tabs and line ends", "TOVI_DAEMON_TOKEN", " \t\r\n \n", kMissing},
        {"leading space", "TOVI_DAEMON_TOKEN", " " + kToken, kPadded},
        {"trailing line end", "TOVI_DAEMON_TOKEN", kToken + "\n", kPadded},
        {"trailing tab", "TOVI_DAEMON_TOKEN", kToken + "\t", kPadded},
        {"leading no-break space", "TOVI_DAEMON_TOKEN", "\u00A0" + kToken, kPadded},
        {"trailing no-break space", "TOVI_DAEMON_TOKEN", kToken + "\u00A0", kPadded},
        {"leading ideographic space", "TOVI_DAEMON_TOKEN", "\u3000" + kToken, kPadded},
        {"trailing line separator", "TOVI_DAEMON_TOKEN", kToken + "\u2028", kPadded},
        {"only no-break spaces", "TOVI_DAEMON_TOKEN", "\u00A0\u00A0", kPadded},
        {"inner space", "TOVI_DAEMON_TOKEN", "0123456789abcdef 0123456789abcdef", std::nullopt},
        {"inner no-break space", "TOVI_DAEMON_TOKEN", "0123456789abcdef\u00A00123456789abcdef", std::nullopt},
        {"leading zero-width space (not white space)", "TOVI_DAEMON_TOKEN", "\u200B" + kToken, std::nullopt},
        {"short", "TOVI_DAEMON_TOKEN", "abc", std::nullopt},
        {"second token with a leading no-break space", "TOVI_ALT_TOKEN", "\u00A0" + kToken, kAltPadded},
        {"second token with a trailing space", "TOVI_ALT_TOKEN", kToken + " ", kAltPadded},
        {"second token of one space", "TOVI_ALT_TOKEN", " ", kAltPadded},
        {"second token with an inner space", "TOVI_ALT_TOKEN", "alt token", std::nullopt},
        {"empty second token: none", "TOVI_ALT_TOKEN", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env(with({{c.variable, c.token}}));
        try {
            const Config config = Config::fromEnvironment();
            EXPECT_FALSE(c.error) << "loaded";
            // When the token loads, it comes back exactly as given, with no trimming, including
            // inner spaces and the three-character token.
            EXPECT_EQ(std::string(c.variable) == "TOVI_ALT_TOKEN" ? config.altToken : config.token, c.token);
        } catch (const tovi::ConfigError& error) {
            ASSERT_TRUE(c.error) << error.what();
            EXPECT_EQ(error.what(), *c.error);
            // The error kind is missingToken exactly when the message is the missing one, and for
            // no padded case.
            EXPECT_EQ(error.kind() == tovi::ConfigError::Kind::missingToken, *c.error == kMissing);
        }
    }
}

TEST(ConfigFromEnvironment, OnlyShortTokensWarn)
{
    Config config;
    // Warns at one character under kShortTokenLength but not at exactly that length. The warning
    // must hold no line break, so it prints as one line.
    config.token = std::string(Config::kShortTokenLength - 1, 'a');
    ASSERT_TRUE(config.shortTokenWarning());
    EXPECT_NE(config.shortTokenWarning()->find("shorter than 32 characters"), std::string::npos);
    EXPECT_EQ(config.shortTokenWarning()->find('\n'), std::string::npos);
    config.token = std::string(Config::kShortTokenLength, 'a');
    EXPECT_FALSE(config.shortTokenWarning());
}

TEST(ConfigFromEnvironment, StrictIntegerTable)
{
    struct Case {
        const char* value;
        std::int64_t port;
    };
    // Only an optional sign followed by decimal digits filling the whole string parses, up to the
    // int64 limits. A space, a letter, a hex prefix, a lone sign, an empty value or an overflow
    // all fall back to 9876. No range check applies, so -1 is kept.
    const Case kCases[] = {{"+8080", 8080},
                           {"8080", 8080},
                           {"-1", -1},
                           {" 8080", 9876},
                           {"8080 ", 9876},
                           {"80a0", 9876},
                           {"+", 9876},
                           {"-", 9876},
                           {"", 9876},
                           {"99999999999999999999", 9876},
                           {"9223372036854775807", INT64_MAX},
                           {"-9223372036854775808", INT64_MIN},
                           {"0x10", 9876}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        ScopedEnv env(with({{"PORT", c.value}, {"TOVI_SCAN_DEPTH", c.value}}));
        Config config = Config::fromEnvironment();
        EXPECT_EQ(config.port, c.port);
        // 9876 marks the fallback rows, where the depth falls back to 3; in every other row the
        // depth equals the same parsed number.
        EXPECT_EQ(config.scanDepth, c.port == 9876 ? 3 : c.port);
    }
}

TEST(ConfigFromEnvironment, ScanRootsSplitAndTrimmed)
{
    {
        // " /a b ,,\t/c\t,, ," is split on commas, each piece is trimmed of spaces and tabs, and
        // empty pieces are dropped, giving "/a b" and "/c" with the inner space kept.
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", " /a b ,,\t/c\t,, ,"}}));
        EXPECT_EQ(Config::fromEnvironment().scanRoots, (std::vector<std::string>{"/a b", "/c"}));
    }
    {
        // An empty value gives no roots at all, not the HOME defaults.
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", ""}}));
        EXPECT_TRUE(Config::fromEnvironment().scanRoots.empty());
    }
}

TEST(ConfigFromEnvironment, EmptyClaudeBinStaysEmptyAndWordsDepthDefaults)
{
    // An empty tool path is kept empty rather than replaced by the HOME default, and the word
    // "three" for the depth falls back to 3.
    ScopedEnv env(with({{"TOVI_CLAUDE_BIN", ""}, {"TOVI_SCAN_DEPTH", "three"}, {"TOVI_ALT_TOKEN", "alt"}}));
    Config c = Config::fromEnvironment();
    EXPECT_EQ(c.claudeBin, "");
    EXPECT_EQ(c.scanDepth, 3);
    EXPECT_EQ(c.altToken, "alt");
}

// The programs read these once where they are wired; the build's default relay is https.
TEST(ConfigFromEnvironment, PushRelayBaseAndLoginShell)
{
    {
        ScopedEnv env({{"TOVI_PUSH_BASE", "http://127.0.0.1:9/"}, {"SHELL", "/bin/fish"}});
        EXPECT_EQ(tovi::pushRelayBaseFromEnvironment(), "http://127.0.0.1:9/");
        EXPECT_EQ(tovi::shellFromEnvironment(), "/bin/fish");
    }
    for (const std::optional<std::string>& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env({{"TOVI_PUSH_BASE", unset}, {"SHELL", std::nullopt}});
        EXPECT_EQ(tovi::pushRelayBaseFromEnvironment().rfind("https://", 0), 0u);
        EXPECT_EQ(tovi::shellFromEnvironment(), std::nullopt);
    }
}
