/*
 * Checks that splitNonEmpty cuts text at a single separator character and drops the empty pieces
 * left by leading, repeated or trailing separators. The remaining pieces keep their order, and
 * text without the separator comes back whole.
 */
#include "platform/Split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Split, KeepsOnlyNonEmptyPiecesInOrder)
{
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string_view> pieces;
    };
    const std::vector<Case> cases = {
        {"/usr/local/bin:/usr/bin:/bin", ':', {"/usr/local/bin", "/usr/bin", "/bin"}},
        {"::a::b:", ':', {"a", "b"}},
        {"", ':', {}},
        {":::", ':', {}},
        {"single", ':', {"single"}},
        {"/Users/me/proj/", '/', {"Users", "me", "proj"}},
        {"a:b", '/', {"a:b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tovi::text::splitNonEmpty(c.text, c.separator), c.pieces) << c.text;
}

} // namespace
