// Splitting a request target into the raw path and the decoded query.
#include <gtest/gtest.h>

#include "http/HTTPRequest.hpp"

using namespace tovi;

// A repeated key keeps its last value; a key without "=" gets ""; "+" stays "+"; escapes that are
// malformed or decode to invalid UTF-8 stay as written; only the first "=" and the first "?"
// split.
TEST(SplitURI, QueryPiecesAreSplitDecodedAndLastWins)
{
    struct Case {
        const char* target;
        const char* path;
        Query query;
    };
    const std::vector<Case> kCases = {
        {"/health", "/health", {}},
        {"/health?", "/health", {}},
        {"/x?a=1&a=2", "/x", {{"a", "2"}}},
        {"/x?x", "/x", {{"x", ""}}},
        {"/x?=v", "/x", {{"", "v"}}},
        {"/x?t=a%2Bb", "/x", {{"t", "a+b"}}},
        {"/x?t=a+b", "/x", {{"t", "a+b"}}},
        {"/x?q=%zz", "/x", {{"q", "%zz"}}},
        {"/x?q=%", "/x", {{"q", "%"}}},
        {"/x?q=%ff", "/x", {{"q", "%ff"}}}, // decodes to invalid UTF-8: kept as written
        {"/x?k=a=b=c", "/x", {{"k", "a=b=c"}}},
        {"/x?&&a=1&&", "/x", {{"a", "1"}}},
        {"/x?p=%2Fdir%20name", "/x", {{"p", "/dir name"}}},
        {"/run/a%20b/stream?from=2", "/run/a%20b/stream", {{"from", "2"}}}, // the path stays raw
        {"/x?a=1?b=2", "/x", {{"a", "1?b=2"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        SplitURI split = splitURI(c.target);
        EXPECT_EQ(split.path, c.path);
        EXPECT_EQ(split.query, c.query);
    }
}

// Valid escapes decode; an incomplete escape such as "a%2" or "100%" leaves the whole input
// unchanged, and "+" is not a space here either.
TEST(SplitURI, PathSegmentsDecodeOrStayRaw)
{
    EXPECT_EQ(percentDecodedOrRaw("a%20b"), "a b");
    EXPECT_EQ(percentDecodedOrRaw("a%2"), "a%2");
    EXPECT_EQ(percentDecodedOrRaw("%E2%86%92"), "\xE2\x86\x92");
    EXPECT_EQ(percentDecodedOrRaw("100%"), "100%");
    EXPECT_EQ(percentDecodedOrRaw("a+b"), "a+b");
}
