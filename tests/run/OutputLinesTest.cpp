// Standard output cut into lines with a bound on a line's event-stream frame: lines at the bound
// are kept whole, lines past it (also those that pass it only once repaired and framed) are left
// out with their length, and no more than the bound of a line is ever held.
#include "run/OutputLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/Text.hpp"
#include "run/JournalFrame.hpp"

namespace tovi {
namespace {

using Line = OutputLines::Line;

// The bytes of the "data: " lines of the frame that carries `line` (invalid UTF-8 repaired), as
// the stream writes it: the frame without its "id: " line and its closing empty line.
std::uint64_t dataLinesOnTheWire(std::string_view line)
{
    const std::string frame = formatSSEFrame(1, std::nullopt, text::sanitizeUtf8(line));
    return frame.size() - std::strlen("id: 1\n") - std::strlen("\n");
}

std::string repeated(std::string_view unit, std::size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Feeds `output` in reads of `readSize` bytes, then ends it; checks the bound on what is held
// after every read.
std::vector<Line> cut(std::size_t maxFrameBytes, std::string_view output, std::size_t readSize)
{
    OutputLines lines(maxFrameBytes);
    std::vector<Line> out;
    for (std::size_t at = 0; at < output.size(); at += readSize) {
        lines.add(output.substr(at, readSize), out);
        EXPECT_LE(lines.mostHeldBytesForTesting(), maxFrameBytes);
    }
    lines.finish(out);
    EXPECT_LE(lines.mostHeldBytesForTesting(), maxFrameBytes);
    return out;
}

TEST(OutputLines, FramedSizeIsWhatTheStreamWrites)
{
    for (const std::string line :
         {"", "x", "{\"a\":1}", "a\rb", "\r\r", "bad \xFF byte", "\xE2\x82", "é →", "\xF0\x9F\x98 cut", "trailing\r"}) {
        SCOPED_TRACE(::testing::PrintToString(line));
        EXPECT_EQ(OutputLines::framedSize(line), dataLinesOnTheWire(line));
    }
}

// For each unit, a line of repeated units (padded) whose frame just reaches the bound is kept whole,
// and one unit more is left out. Carriage returns and invalid bytes grow when framed or repaired: their
// lines pass the bound with far fewer bytes than the bound.
TEST(OutputLines, LinesUpToTheBoundAreKeptAndLongerOnesLeftOut)
{
    constexpr std::size_t kBound = 4096;
    struct Case {
        const char* name;
        std::string unit;
        bool passesOnlyOnceFramed;
    };
    const Case kCases[] = {
        {"plain", "x", false},
        {"two-byte characters", "é", false},
        {"carriage returns", "\r", true},
        {"text and carriage returns", "ab\r", true},
        {"invalid bytes", "\xFF", true},
        {"a cut-off character before the next", "\xE2\x82", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::size_t fits = 0;
        while (dataLinesOnTheWire(repeated(c.unit, fits + 1)) <= kBound)
            ++fits;
        const std::string padding(kBound - dataLinesOnTheWire(repeated(c.unit, fits)), 'x');
        const std::string atBound = padding + repeated(c.unit, fits);
        const std::string pastBound = padding + repeated(c.unit, fits + 1);
        ASSERT_EQ(dataLinesOnTheWire(atBound), kBound);
        ASSERT_GT(dataLinesOnTheWire(pastBound), kBound);
        if (c.passesOnlyOnceFramed) {
            EXPECT_LT(pastBound.size(), kBound);
        }

        const std::string output = "first\n" + atBound + "\n" + pastBound + "\nlast\n";
        const std::vector<Line> expected = {
            {"first", 5},
            {text::sanitizeUtf8(atBound), atBound.size()},
            {std::nullopt, pastBound.size()},
            {"last", 4},
        };
        // Whole, and in reads that cut characters and carriage returns apart.
        for (const std::size_t readSize : {output.size(), std::size_t(7), std::size_t(1)}) {
            SCOPED_TRACE(readSize);
            EXPECT_EQ(cut(kBound, output, readSize), expected);
        }
    }
}

TEST(OutputLines, BlankLinesAreSkippedAndALastLineWithoutEndCounts)
{
    struct Case {
        const char* name;
        std::string output;
        std::vector<Line> expected;
    };
    const std::string longBlank(10'000, ' ');
    const Case kCases[] = {
        {"blank lines", "a\n\n  \t \nb\n", {{"a", 1}, {"b", 1}}},
        {"a carriage return before the line feed stays", "a\r\n", {{"a\r", 2}}},
        {"last line without end", "a\n  last", {{"a", 1}, {"  last", 6}}},
        {"long last line without end", "a\n" + std::string(5'000, 'y'), {{"a", 1}, {std::nullopt, 5'000}}},
        {"a blank line past the bound is skipped too", "a\n" + longBlank + "\nb", {{"a", 1}, {"b", 1}}},
        {"blank last line", "a\n   ", {{"a", 1}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(4096, c.output, 3), c.expected);
        EXPECT_EQ(cut(4096, c.output, c.output.size()), c.expected);
    }
}

// A line far past the bound, without a line end, as a tool's reads bring it: counted whole, never
// held past the bound, and the line after a left-out one is whole again.
TEST(OutputLines, AHugeLineIsCountedNotHeld)
{
    constexpr std::size_t kBound = 8'388'608;
    constexpr std::size_t kRead = 64 * 1024;
    const std::string read(kRead, 'a');
    constexpr std::size_t kReads = 640; // 40 MiB
    OutputLines lines(kBound);
    std::vector<Line> out;
    for (std::size_t i = 0; i < kReads; ++i) {
        lines.add(read, out);
        ASSERT_TRUE(out.empty());
        ASSERT_LE(lines.mostHeldBytesForTesting(), kBound);
    }
    lines.add("\nnext", out);
    lines.finish(out);
    EXPECT_EQ(out, (std::vector<Line>{{std::nullopt, kReads * kRead}, {"next", 4}}));
    EXPECT_LE(lines.mostHeldBytesForTesting(), kBound);
}

} // namespace
} // namespace tovi
