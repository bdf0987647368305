/*
 * Checks both trimmers on edge input: empty and fully trimmed strings, matches inside the text,
 * multi-byte text, and bytes that do not decode.
 */
#include "platform/Trim.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using tovi::text::trimBytes;
using tovi::text::trimSpacesAndTabs;

TEST(Trim, BytesTrimsOnlyTheGivenBytesAtBothEnds)
{
    EXPECT_EQ(trimBytes("  /usr/bin/claude\n", " \t\n\r\v\f"), "/usr/bin/claude");
    EXPECT_EQ(trimBytes("._-report-._", "._-"), "report");
    // Bytes of the set inside the text stay, because trimming stops at the first byte outside the
    // set on each side.
    EXPECT_EQ(trimBytes("a . b", " ."), "a . b");
    EXPECT_EQ(trimBytes(" \t ", " \t"), "");
    EXPECT_EQ(trimBytes("", " "), "");
    EXPECT_EQ(trimBytes(" caf\xC3\xA9 ", " "), "caf\xC3\xA9");
}

TEST(Trim, SpacesAndTabsKeepLineBreaksAndUndecodableBytes)
{
    EXPECT_EQ(trimSpacesAndTabs("\t \xC2\xA0x y\xE3\x80\x80 "), "x y"); // NBSP and ideographic space
    EXPECT_EQ(trimSpacesAndTabs("\nx\n"), "\nx\n");
    EXPECT_EQ(trimSpacesAndTabs(" \xFF "), "\xFF");
    EXPECT_EQ(trimSpacesAndTabs(" \t"), "");
}

} // namespace
