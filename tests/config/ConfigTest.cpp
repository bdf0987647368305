#include "config/Config.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

using tovi::Config;
using tovi::testing::ScopedEnv;

namespace {

const std::map<std::string, std::optional<std::string>> kClean = {{"PORT", std::nullopt},
                                                                  {"TOVI_DAEMON_TOKEN", "secret"},
                                                                  {"TOVI_CLAUDE_BIN", std::nullopt},
                                                                  {"TOVI_SCAN_ROOTS", std::nullopt},
                                                                  {"TOVI_SCAN_DEPTH", std::nullopt},
                                                                  {"TOVI_ALT_TOKEN", std::nullopt},
                                                                  {"HOME", "/home/someone"}};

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
    EXPECT_EQ(c.scanRoots,
              (std::vector<std::string>{"/home/someone/Desktop", "/home/someone/Code", "/home/someone/Documents"}));
    EXPECT_EQ(c.scanDepth, 3);
}

TEST(ConfigFromEnvironment, MissingOrEmptyTokenFails)
{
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
    struct Case {
        const char* name;
        std::string token;
        std::optional<std::string> error; // nullopt: loads
    };
    const Case kCases[] = {
        {"one space", " ", kMissing},
        {"spaces, tabs and line ends", " \t\r\n \n", kMissing},
        {"leading space", " 0123456789abcdef0123456789abcdef", kPadded},
        {"trailing line end", "0123456789abcdef0123456789abcdef\n", kPadded},
        {"trailing tab", "0123456789abcdef0123456789abcdef\t", kPadded},
        {"inner space", "0123456789abcdef 0123456789abcdef", std::nullopt},
        {"short", "abc", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env(with({{"TOVI_DAEMON_TOKEN", c.token}}));
        try {
            const Config config = Config::fromEnvironment();
            EXPECT_FALSE(c.error) << "loaded";
            EXPECT_EQ(config.token, c.token);
        } catch (const tovi::ConfigError& error) {
            ASSERT_TRUE(c.error) << error.what();
            EXPECT_EQ(error.what(), *c.error);
            EXPECT_EQ(error.kind() == tovi::ConfigError::Kind::missingToken, *c.error == kMissing);
        }
    }
}

TEST(ConfigFromEnvironment, OnlyShortTokensWarn)
{
    Config config;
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
        EXPECT_EQ(config.scanDepth, c.port == 9876 ? 3 : c.port);
    }
}

TEST(ConfigFromEnvironment, ScanRootsSplitAndTrimmed)
{
    {
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", " /a b ,,\t/c\t,, ,"}}));
        EXPECT_EQ(Config::fromEnvironment().scanRoots, (std::vector<std::string>{"/a b", "/c"}));
    }
    {
        ScopedEnv env(with({{"TOVI_SCAN_ROOTS", ""}}));
        EXPECT_TRUE(Config::fromEnvironment().scanRoots.empty());
    }
}

TEST(ConfigFromEnvironment, EmptyClaudeBinStaysEmptyAndWordsDepthDefaults)
{
    ScopedEnv env(with({{"TOVI_CLAUDE_BIN", ""}, {"TOVI_SCAN_DEPTH", "three"}, {"TOVI_ALT_TOKEN", "alt"}}));
    Config c = Config::fromEnvironment();
    EXPECT_EQ(c.claudeBin, "");
    EXPECT_EQ(c.scanDepth, 3);
    EXPECT_EQ(c.altToken, "alt");
}
