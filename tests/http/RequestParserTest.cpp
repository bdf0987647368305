// The request parser on its own: bytes in, requests or a refusal out, whatever pieces the bytes
// arrive in.
#include "http/RequestParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tovi::HTTPRequest;
using tovi::RequestParser;

namespace {

// What the test's body planner answers for every head: the largest body allowed, and whether the
// body is kept. With keep false the body is dropped, but the next pipelined request must still
// parse.
struct Plan {
    std::uint64_t limit = 1024;
    bool keep = true;
};

// Turns refusals into text so a failing comparison prints readable lines; "?" is returned only for
// a value outside the four listed cases.
std::string refusalName(RequestParser::Refusal refusal)
{
    switch (refusal) {
    case RequestParser::Refusal::headTooLarge:
        return "head too large";
    case RequestParser::Refusal::bodyTooLarge:
        return "body too large";
    case RequestParser::Refusal::badVersion:
        return "bad version";
    case RequestParser::Refusal::badRequest:
        return "bad request";
    }
    return "?";
}

// Feeds `input` in pieces of `piece` bytes and writes down what the parser reports, one line each:
// "head <method> <path>" (with " continue" when the client waits for 100 Continue), "request
// <target> body=<body>" (with " close" when the connection may not be reused) or "refused
// <refusal> <size>".
std::vector<std::string> outcomes(const std::string& input, std::size_t piece, Plan plan, std::size_t maxHeadBytes = 256)
{
    std::vector<std::string> seen;
    // The planner is given each complete head and returns the same BodyPlan whatever the request
    // is.
    RequestParser parser(maxHeadBytes, [&](const HTTPRequest&) { return RequestParser::BodyPlan{plan.limit, plan.keep}; });
    // Holds bytes received but not yet consumed, since parse may take only part of a piece and
    // leftovers must be offered again with the next piece.
    std::string buffered;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        buffered += input.substr(at, piece);
        bool more = true;
        // Parses the same buffer until it asks for more, because one piece can hold several events
        // or several pipelined requests.
        while (more) {
            const RequestParser::Step step = parser.parse(buffered);
            // Erasing exactly step.consumed keeps the buffer in step with the parser's position.
            buffered.erase(0, step.consumed);
            switch (step.event) {
            case RequestParser::Event::needMore:
                more = false;
                break;
            case RequestParser::Event::began:
                // began is reported before any of the head is parsed, so the request must still be
                // blank here.
                EXPECT_TRUE(parser.request().method.empty());
                break;
            case RequestParser::Event::head:
                seen.push_back("head " + parser.request().method + " " + parser.request().path
                               + (parser.expectsContinue() ? " continue" : ""));
                // The head event comes before any body byte is read, so the body must still be
                // empty here.
                EXPECT_TRUE(parser.request().body.empty());
                break;
            case RequestParser::Event::request: {
                // Read before takeRequest, which moves the request out of the parser.
                const bool keepAlive = parser.keepAlive();
                const HTTPRequest request = parser.takeRequest();
                seen.push_back("request " + request.target + " body=" + request.body + (keepAlive ? "" : " close"));
                break;
            }
            case RequestParser::Event::refused:
                // The size refused: the announced length, or (read in pieces) what was read by then.
                if (parser.refusal() == RequestParser::Refusal::bodyTooLarge) {
                    EXPECT_GT(parser.refusedSize(), plan.limit);
                }
                seen.push_back("refused " + refusalName(parser.refusal()));
                // A refusal ends the stream, so nothing after it is fed and the refused line is
                // always the last outcome.
                return seen;
            }
        }
    }
    return seen;
}

using Lines = std::vector<std::string>;

TEST(RequestParser, BytesInRequestsOrARefusalOut)
{
    struct Case {
        const char* name;
        std::string input;
        Lines want;
        // The default plan is a 1024-byte limit with the body kept.
        Plan plan = {};
    };
    const Case kCases[] = {
        {"GET", "GET /health?t=x HTTP/1.1\r\nHost: a\r\n\r\n", {"head GET /health", "request /health?t=x body="}},
        {"sized body", "POST /run HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", {"head POST /run", "request /run body=abc"}},
        {"chunked body",
         "POST /run HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         {"head POST /run", "request /run body=abcde"}},
        {"pipelined",
         "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 1\r\n\r\nxGET /c HTTP/1.1\r\n\r\n",
         {"head GET /a", "request /a body=", "head POST /b", "request /b body=x", "head GET /c", "request /c body="}},
        {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", {"head GET /a", "request /a body= close"}},
        {"HTTP/1.0 keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {"head GET /a", "request /a body="}},
        {"Connection: close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", {"head GET /a", "request /a body= close"}},
        {"upgrade: nothing after it is read",
         "GET /a HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: ws\r\n\r\nGET /b",
         {"head GET /a", "request /a body= close"}},
        {"expect continue",
         "POST /up HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\nab",
         {"head POST /up continue", "request /up body=ab"}},
        {"body at the limit",
         "POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd",
         {"head POST /a", "request /a body=abcd"},
         {4, true}},
        {"announced body over the limit: refused before the head is given",
         "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde",
         {"refused body too large"},
         {4, true}},
        {"chunked body over the limit: refused as it arrives",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n",
         {"head POST /a", "refused body too large"},
         {4, true}},
        {"dropped body",
         "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n",
         {"head POST /a", "request /a body=", "head GET /b", "request /b body="},
         {1024, false}},
        {"head over the limit",
         "GET /a HTTP/1.1\r\nX-Filler: " + std::string(300, 'x') + "\r\n\r\n",
         {"refused head too large"}},
        {"version 1.2", "GET /a HTTP/1.2\r\n\r\n", {"refused bad version"}},
        {"version 2.0", "GET /a HTTP/2.0\r\n\r\n", {"refused bad version"}},
        {"header without a name", "GET /a HTTP/1.1\r\n: x\r\n\r\n", {"refused bad request"}},
        {"not HTTP", "BLAH\r\n\r\n", {"refused bad request"}},
        {"refusal after an answered request",
         "GET /a HTTP/1.1\r\n\r\nBLAH\r\n\r\n",
         {"head GET /a", "request /a body=", "refused bad request"}},
    };
    for (const Case& c : kCases) {
        // Each case runs whole, byte by byte and in 7-byte pieces, so that splits at arbitrary
        // points in the request line, headers and body must give the same outcomes.
        for (const std::size_t piece : {c.input.size(), std::size_t(1), std::size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(outcomes(c.input, piece, c.plan), c.want);
        }
    }
}

// A body announced over the limit is refused with its announced size, before any of it is read.
TEST(RequestParser, AnAnnouncedBodyIsRefusedWithItsSize)
{
    RequestParser parser(1024, [](const HTTPRequest&) { return RequestParser::BodyPlan{4, true}; });
    std::string input = "POST /a HTTP/1.1\r\nContent-Length: 123456\r\n\r\nabc";
    // The starting value is only a placeholder until the first parse overwrites it.
    RequestParser::Step step{RequestParser::Event::needMore, 0};
    // The loop steps past began; the next event must be the refusal, with no head event, because
    // the announced 123456 bytes exceed the limit of 4.
    do {
        step = parser.parse(input);
        input.erase(0, step.consumed);
    } while (step.event == RequestParser::Event::began);
    EXPECT_EQ(step.event, RequestParser::Event::refused);
    EXPECT_EQ(parser.refusal(), RequestParser::Refusal::bodyTooLarge);
    // The refused size is the announced Content-Length, not the 3 body bytes actually present.
    EXPECT_EQ(parser.refusedSize(), 123456u);
    // Once refused, the parser stays refused whatever bytes come after.
    EXPECT_EQ(parser.parse("more").event, RequestParser::Event::refused);
}

// The head limit counts the request line and every header line; the blank line that ends the head
// is not counted.
TEST(RequestParser, HeadLimitCountsEveryHeadByte)
{
    // The head is 35 bytes: 17 for "GET /a HTTP/1.1\r\n" and 18 for "X-Filler: 123456\r\n".
    const std::string head = "GET /a HTTP/1.1\r\nX-Filler: 123456\r\n";
    // A limit of 35 lets the request through and a limit of 34 refuses it, so the limit is
    // inclusive. The first piece is exactly the head, and the closing CRLF arrives separately.
    EXPECT_EQ(outcomes(head + "\r\n", head.size(), {}, head.size()), (Lines{"head GET /a", "request /a body="}));
    EXPECT_EQ(outcomes(head + "\r\n", head.size(), {}, head.size() - 1), (Lines{"refused head too large"}));
}

// The owner decides on the body from the whole head (path and query split, headers in order).
TEST(RequestParser, TheBodyIsPlannedFromTheCompleteHead)
{
    HTTPRequest planned;
    RequestParser parser(1024, [&](const HTTPRequest& head) {
        planned = head;
        // A plan chosen per path: "/big" may take 10 bytes, so its 5-byte body fits, while any
        // other path gets 1.
        return RequestParser::BodyPlan{head.path == "/big" ? 10u : 1u, true};
    });
    const std::string input = "POST /big?a=1&b=%C3%A9 HTTP/1.1\r\nX-One: 1\r\nx-two: 2\r\nContent-Length: 5\r\n\r\nhello";
    std::string rest = input;
    std::vector<RequestParser::Event> events;
    // Collects every event except needMore until the input is used up.
    while (true) {
        const RequestParser::Step step = parser.parse(rest);
        rest.erase(0, step.consumed);
        if (step.event == RequestParser::Event::needMore)
            break;
        events.push_back(step.event);
    }
    EXPECT_EQ(events, (std::vector<RequestParser::Event>{RequestParser::Event::began, RequestParser::Event::head,
                                                         RequestParser::Event::request}));
    EXPECT_EQ(planned.path, "/big");
    // Query values come out percent-decoded into raw bytes.
    EXPECT_EQ(planned.query, (tovi::Query{{"a", "1"}, {"b", "\xC3\xA9"}}));
    // All three headers are kept in arrival order, Content-Length included. Names keep the case
    // they were sent in, while header() finds them case-insensitively.
    ASSERT_EQ(planned.headers.size(), 3u);
    EXPECT_EQ(planned.headers[1].name, "x-two");
    EXPECT_EQ(*planned.header("X-TWO"), "2");
    // planned is a copy taken at head time, so the body is only available from takeRequest after
    // the request event.
    EXPECT_EQ(parser.takeRequest().body, "hello");
}

} // namespace
