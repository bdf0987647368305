// The frame table of the run stream: event names, data lines with and without a space, frames
// handed on at an empty line, everything else ignored.
#include "core/quicksend/EventStreamParser.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// Seen holds one frame the parser handed on, as its event name and data; the defaulted equality
// lets EXPECT_EQ compare whole vectors of frames.
struct Seen {
    QString event;
    QString data;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this PrintTo by argument lookup and prints a mismatched frame as "event|data".
void PrintTo(const Seen& s, std::ostream* os) { *os << s.event.toStdString() << "|" << s.data.toStdString(); }

// Feeds the lines in order through a single parser and returns the frames it handed on, in the
// order they were handed on.
std::vector<Seen> parse(const QList<QByteArray>& lines)
{
    std::vector<Seen> seen;
    // The callback captures seen by reference, so it fills the vector that parse returns.
    EventStreamParser parser([&](const EventStreamFrame& f) { seen.push_back({f.event, f.data}); });
    for (const QByteArray& line : lines)
        parser.line(line);
    return seen;
}

TEST(EventStreamParser, FrameTable)
{
    struct Case {
        const char* name;
        QList<QByteArray> lines;
        std::vector<Seen> want;
    };
    // Expected frames show that the name "message" is used when no event line came before the
    // data, and that a frame needs its closing empty line to be handed on.
    const Case kCases[] = {
        {"unnamed frame", {"id: 1", "data: {}", ""}, {{"message", "{}"}}},
        {"named frame", {"id: 2", "event: route", "data: {\"a\":1}", ""}, {{"route", "{\"a\":1}"}}},
        {"event name trimmed of spaces and tabs", {"event: \t stderr\t ", "data: \"x\"", ""}, {{"stderr", "\"x\""}}},
        {"data without space", {"data:{\"b\":2}", ""}, {{"message", "{\"b\":2}"}}},
        {"data with two spaces keeps one", {"data:  x", ""}, {{"message", " x"}}},
        {"data lines joined by LF", {"data: {\"a\":", "data: 1}", ""}, {{"message", "{\"a\":\n1}"}}},
        {"empty line without data resets the name", {"event: stderr", "", "data: y", ""}, {{"message", "y"}}},
        {"comment and other fields ignored",
         {": heartbeat", "retry: 5", "id: 9", "event:nospace", "data: z", ""},
         {{"message", "z"}}},
        {"empty data line still makes a frame", {"data:", ""}, {{"message", ""}}},
        {"pending data at the end is not handed on", {"data: a", "", "data: b"}, {{"message", "a"}}},
        {"name reset after each frame", {"event: done", "data: 0", "", "data: 1", ""}, {{"done", "0"}, {"message", "1"}}},
    };
    for (const Case& c : kCases) {
        // Labels any failed expectation with the case name, so it is clear which row broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.lines), c.want);
    }
}

} // namespace
} // namespace tovi::app
