/*
 * Checks RoutePattern against a table of pattern and path pairs, then checks that malformed
 * patterns are refused. A pattern mixes literal text with "{name}" captures; matching either fails
 * as a whole or yields one string per capture, in pattern order. Construction throws
 * std::invalid_argument for the malformed shapes listed.
 */
#include "http/RoutePattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovi {
namespace {

using PatternCaptures = std::optional<std::vector<std::string>>;

// A capture takes any characters, slashes included, so "/session/a/b" gives "a/b"; the literals
// around a capture may share a slash, so "/run/stream" gives an empty run id.
TEST(RoutePattern, MatchesLiteralsAndCapturesAsTheRouterReadsPaths)
{
    struct Case {
        const char* pattern;
        const char* path;
        // nullopt means no match; an empty vector means a match with no captures, as for
        // "/health".
        PatternCaptures want;
    };
    const Case kCases[] = {
        {"/health", "/health", std::vector<std::string>{}},
        {"/health", "/health/", std::nullopt},
        {"/health", "/healt", std::nullopt},
        {"/session/{id}", "/session/abc", std::vector<std::string>{"abc"}},
        {"/session/{id}", "/session/", std::vector<std::string>{""}},
        {"/session/{id}", "/session/a/b", std::vector<std::string>{"a/b"}},
        {"/session/{id}", "/sessions", std::nullopt},
        {"/run/{run}/stream", "/run/abc/stream", std::vector<std::string>{"abc"}},
        {"/run/{run}/stream", "/run/a/b/stream", std::vector<std::string>{"a/b"}},
        // The prefix's and the suffix's slashes overlap: the capture is empty.
        {"/run/{run}/stream", "/run/stream", std::vector<std::string>{""}},
        {"/run/{run}/stream", "/run//stream", std::vector<std::string>{""}},
        {"/run/{run}/stream", "/run/abc/streams", std::nullopt},
        {"/run/{run}/artifact/{artifact}", "/run/r1/artifact/a1", std::vector<std::string>{"r1", "a1"}},
        {"/run/{run}/artifact/{artifact}", "/run/r1/artifact/", std::vector<std::string>{"r1", ""}},
        {"/run/{run}/artifact/{artifact}", "/run/r1/artifact/a/artifact/b", std::vector<std::string>{"r1", "a/artifact/b"}},
        // The middle literal's first occurrence starts inside the prefix: no run id, no match.
        {"/run/{run}/artifact/{artifact}", "/run/artifact/x", std::nullopt},
        {"/run/{run}/artifact/{artifact}", "/run/artifact/artifact/x", std::nullopt},
        {"/run/{run}/artifact/{artifact}", "/run/r1/artifacts", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
        // Comparing optionals keeps "no match" apart from "matched, nothing captured".
        EXPECT_EQ(RoutePattern(c.pattern).match(c.path), c.want);
    }
}

TEST(RoutePattern, MalformedPatternsAreRefused)
{
    // In order: a capture with no literal before it, an unclosed brace, an empty name, and two
    // captures with no literal between them.
    for (const char* pattern : {"{id}", "/a/{", "/a/{}", "/a/{x}{y}"}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(RoutePattern{pattern}, std::invalid_argument);
    }
}

} // namespace
} // namespace tovi
