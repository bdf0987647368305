/*
 * Checks the string path helpers lastComponent and join, including trailing slashes, the root and
 * empty input.
 */
#include "platform/PathNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(PathNames, LastComponentIgnoresTrailingSlashesAndKeepsTheRoot)
{
    // Trailing slashes are ignored, a path made only of slashes yields the root, and non-ASCII
    // names come back whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Users/me/Projects/tovi", "tovi"},
        {"/Users/me/Projects/tovi/", "tovi"},
        {"/Users/me/Projects/tovi///", "tovi"},
        {"notes.md", "notes.md"},
        {"docs/notes.md", "notes.md"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
        {"/top", "top"},
        {"/Users/me/Проекты/ünïcode", "ünïcode"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(tovi::paths::lastComponent(path), expected) << path;
}

TEST(PathNames, JoinPutsOneSlashBetween)
{
    EXPECT_EQ(tovi::paths::join("/a", "b"), "/a/b");
    EXPECT_EQ(tovi::paths::join("/a/", "b"), "/a/b");
    EXPECT_EQ(tovi::paths::join("/", "b"), "/b");
    // An empty base is treated as the root.
    EXPECT_EQ(tovi::paths::join("", "b"), "/b");
    EXPECT_EQ(tovi::paths::join("/a", "b.jsonl"), "/a/b.jsonl");
}

} // namespace
