/*
 * Tests Config::fromEnvironment by running it under ScopedEnv with kClean, a baseline in which
 * only the token and HOME have values, while with() overlays each test's changes. The tests cover
 * the defaults built from HOME, the required-token error, the strict integer parser shared by PORT
 * and TOVI_SCAN_DEPTH, and the splitting of scan roots.
 */
#include "config/Config.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

using tovi::Config;
using tovi::testing::ScopedEnv;

namespace {

const std::map<std::string, std::optional<std::string>> kClean = {
    {"PORT", std::nullopt}, {"TOVI_DAEMON_TOKEN", "secret"}, {"TOVI_CLAUDE_BIN", std::nullopt},
    {"TOVI_SCAN_ROOTS", std::nullopt}, {"TOVI_SCAN_DEPTH", std::nullopt}, {"TOVI_ALT_TOKEN", std::nullopt},
    {"HOME", "/home/someone"}};

// Copies kClean and replaces or adds each changed entry; a nullopt value is passed on as is.
std::map<std::string, std::optional<std::string>> with(std::map<std::string, std::optional<std::string>> changes)
{
    auto env = kClean;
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
    EXPECT_EQ(c.claudeBin, "/home/someone/.local/bin/claude");
    EXPECT_EQ(c.scanRoots, (std::vector<std::string> {"/home/someone/Desktop", "/home/someone/Code", "/home/someone/Documents"}));
    EXPECT_EQ(c.scanDepth, 3);
}

TEST(ConfigFromEnvironment, MissingOrEmptyTokenFails)
{
    // Both an absent and an empty token must raise ConfigError with the same message.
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

TEST(ConfigFromEnvironment, StrictIntegerTable)
{
    struct Case {
        const char* value;
        std::int64_t port;
    };
    // Accepted: an optional sign, then decimal digits filling the whole value, across the full
    // int64 range. Surrounding space, other characters, a bare sign, an empty value, hex and
    // values beyond int64 fall back to 9876. No range is checked, so -1 stays -1.
    const Case kCases[] = {{"+8080", 8080}, {"8080", 8080}, {"-1", -1}, {" 8080", 9876}, {"8080 ", 9876},
                           {"80a0", 9876}, {"+", 9876}, {"-", 9876}, {"", 9876},
                           {"99999999999999999999", 9876}, {"9223372036854775807", INT64_MAX},
                           {"-9223372036854775808", INT64_MIN}, {"0x10", 9876}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        ScopedEnv env(with({{"PORT", c.value}, {"TOVI_SCAN_DEPTH", c.value}}));
        Config config = Config::fromEnvironment();
        EXPECT_EQ(config.port, c.port);
        // Scan depth goes through the same parser, but its fallback is 3.
        EXPECT_EQ(config.scanDepth, c.port == 9876 ? 3 : c.port);
    }
}

TEST(ConfigFromEnvironment, ScanRootsSplitAndTrimmed)
{
    {
        // Split on commas, each piece trimmed of spaces and tabs, empty pieces dropped; inner
        // spaces stay.
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", " /a b ,,\t/c\t,, ,"}}));
        EXPECT_EQ(Config::fromEnvironment().scanRoots, (std::vector<std::string> {"/a b", "/c"}));
    }
    {
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", ""}}));
        // An empty value gives no roots at all, not the defaults.
        EXPECT_TRUE(Config::fromEnvironment().scanRoots.empty());
    }
}

TEST(ConfigFromEnvironment, EmptyClaudeBinStaysEmptyAndWordsDepthDefaults)
{
    // An empty binary path is kept rather than replaced by the default.
    ScopedEnv env(with({{"TOVI_CLAUDE_BIN", ""}, {"TOVI_SCAN_DEPTH", "three"}, {"TOVI_ALT_TOKEN", "alt"}}));
    Config c = Config::fromEnvironment();
    EXPECT_EQ(c.claudeBin, "");
    EXPECT_EQ(c.scanDepth, 3);
    EXPECT_EQ(c.altToken, "alt");
}
