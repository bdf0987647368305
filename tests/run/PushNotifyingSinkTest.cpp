/*
 * Checks a sink wrapper that passes each event and each finish on to an inner sink while reading
 * the run's output, so that on finish it hands one JSON push body to a send callback. The Harness
 * wires a RecordingSink in as the inner sink and keeps every body the callback receives, in order;
 * each test writes events, finishes, then parses what was sent. The expected bodies carry "to",
 * "title", "body" and a "data" object holding the note id and an ok flag. The relay test instead
 * posts through a one-worker pool to a loopback relay and waits for the pool to go idle before
 * reading the requests it recorded.
 */
#include "run/PushNotifyingSink.hpp"

#include "platform/HttpPost.hpp"
#include "platform/Text.hpp"
#include "platform/WorkerPool.hpp"
#include "run/PushRelay.hpp"
#include "support/LoopbackRelay.hpp"
#include "support/RecordingSink.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovi {
namespace {

using testing::RecordingSink;

// Builds one unnamed output line as an assistant message whose content array holds a single text
// block, the shape the sink takes its reply snippet from.
std::string assistantLine(const std::string& text)
{
    return nlohmann::json{{"type", "assistant"},
                          {"message", {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}}
        .dump();
}

// The send callback captures this, so a copy of a Harness would still push into the original's
// sent vector; each test keeps its Harness where it was built.
struct Harness {
    std::shared_ptr<RecordingSink> inner = std::make_shared<RecordingSink>();
    std::vector<std::string> sent;
    std::shared_ptr<PushNotifyingSink> sink;

    Harness(std::optional<std::string> token, std::optional<std::string> noteId, std::string title)
    {
        sink = std::make_shared<PushNotifyingSink>(inner, std::move(token), std::move(noteId), std::move(title),
                                                   [this](std::string body) { sent.push_back(std::move(body)); });
    }
    // Expects exactly one send; with none it returns a null JSON value, so the comparisons that
    // follow fail instead of reading past an empty vector.
    nlohmann::json onlyBody() const
    {
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? nlohmann::json() : nlohmann::json::parse(sent.front());
    }
};

// Named events, unnamed lines and the done event all reach the inner sink unchanged and in order,
// and the inner sink is finished once.
TEST(PushNotifyingSink, PassesEveryEventAndTheFinishOnUnchanged)
{
    Harness h("tok", "n1", "Title");
    const std::vector<testing::RecordedEvent> events = {
        {std::string("route"), R"({"cwd":"/x"})"},
        {std::nullopt, assistantLine("hi")},
        {std::string("stderr"), R"("oops\n")"},
        {std::string("done"), R"({"code":0})"},
    };
    for (const auto& e : events)
        h.sink->writeSSE(e.event, e.data);
    h.sink->finish();
    EXPECT_EQ(h.inner->events(), events);
    EXPECT_EQ(h.inner->finishCount(), 1);
}

// The body is the trimmed text of the latest assistant message that has non-blank text; with no
// such text it is "Reply ready", or "Run errored" once any stderr event came. ok turns false on
// any stderr event, even when a reply text is used as the body.
TEST(PushNotifyingSink, BodyFollowsTheRunsTextAndErrors)
{
    struct Case {
        const char* name;
        std::vector<testing::RecordedEvent> events;
        const char* body;
        bool ok;
    };
    // Stderr data arrives JSON-encoded, so the message with quotes and a line feed is dumped into
    // a JSON string first.
    const std::string worktreeMessage = nlohmann::json("Changes are on branch tovi/n1 \"quoted\"\nmore").dump();
    // In the block case the tool_use block and the blank text block are passed over, "  one  " is
    // trimmed to "one", and the later "two" is not appended. Only unnamed events are read as
    // output, and non-JSON lines, other types and non-array content add nothing.
    const Case kCases[] = {
        {"no text, no errors", {{std::nullopt, R"({"type":"system","session_id":"s"})"}}, "Reply ready", true},
        {"no text, error output", {{std::string("stderr"), R"("boom")"}}, "Run errored", false},
        {"text and error output",
         {{std::nullopt, assistantLine("All done")}, {std::string("stderr"), R"("w")"}},
         "All done",
         false},
        {"worktree message after text",
         {{std::nullopt, assistantLine("Fixed it")}, {std::string("stderr"), worktreeMessage}},
         "Fixed it",
         false},
        {"latest reply with text wins",
         {{std::nullopt, assistantLine("first")},
          {std::nullopt, assistantLine("second")},
          {std::nullopt, assistantLine(" \n\t ")}},
         "second",
         true},
        {"first text block of a message",
         {{std::nullopt,
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"},{"type":"text","text":"  \n"},{"type":"text","text":"  one  "},{"type":"text","text":"two"}]}})"}},
         "one",
         true},
        {"named events are not read as output", {{std::string("route"), assistantLine("not me")}}, "Reply ready", true},
        {"lines that are not assistant messages",
         {{std::nullopt, "not json"},
          {std::nullopt, R"({"type":"result","result":"r"})"},
          {std::nullopt, R"({"type":"assistant","message":{"content":"x"}})"}},
         "Reply ready",
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Harness h("ExponentPushToken[abc]", "note-1", "My note");
        for (const auto& e : c.events)
            h.sink->writeSSE(e.event, e.data);
        h.sink->finish();
        const nlohmann::json body = h.onlyBody();
        EXPECT_EQ(body, (nlohmann::json{{"to", "ExponentPushToken[abc]"},
                                        {"title", "My note"},
                                        {"body", c.body},
                                        {"data", {{"noteId", "note-1"}, {"ok", c.ok}}}}));
    }
}

// The title is 75 characters alternating "a" and "é" and is cut to 60 characters; the reply is 200
// characters with "ü" at every third place, trimmed, then cut to 120; neither cut adds an
// ellipsis.
TEST(PushNotifyingSink, CutsTitleAndSnippetByCharactersWithoutEllipsis)
{
    std::string title;
    for (int i = 0; i < 75; ++i)
        title += (i % 2) ? "é" : "a";
    std::string reply = "  \n";
    for (int i = 0; i < 200; ++i)
        reply += (i % 3) ? "x" : "ü";
    reply += "  \n";
    Harness h("t", std::nullopt, title);
    h.sink->writeSSE(std::nullopt, assistantLine(reply));
    h.sink->finish();
    const nlohmann::json body = h.onlyBody();
    EXPECT_EQ(body["title"], text::graphemePrefix(title, 60));
    EXPECT_EQ(text::graphemeCount(body["title"].get<std::string>()), 60u);
    // Drops the three-byte "  \n" at each end, matching the trim the sink does before cutting.
    const std::string trimmed = reply.substr(3, reply.size() - 6);
    EXPECT_EQ(body["body"], text::graphemePrefix(trimmed, 120));
    // A missing note id is sent as an empty string.
    EXPECT_EQ(body["data"]["noteId"], "");
}

// An empty title is sent as empty, not replaced by any default.
TEST(PushNotifyingSink, EmptyTitleStaysEmpty)
{
    Harness h("t", "n", "");
    h.sink->finish();
    EXPECT_EQ(h.onlyBody()["title"], "");
}

TEST(PushNotifyingSink, NoTokenMeansNoPushButTheInnerSinkStillFinishes)
{
    // A missing token and an empty token both suppress the push.
    for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
        Harness h(token, "n", "t");
        h.sink->writeSSE(std::nullopt, assistantLine("hello"));
        h.sink->finish();
        EXPECT_TRUE(h.sent.empty());
        EXPECT_EQ(h.inner->finishCount(), 1);
    }
}

// Three finishes give one send, yet every finish still reaches the inner sink, so its count is 3.
TEST(PushNotifyingSink, SendsAtMostOnceHoweverOftenFinished)
{
    Harness h("t", "n", "title");
    h.sink->finish();
    h.sink->finish();
    h.sink->finish();
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.inner->finishCount(), 3);
}

TEST(PushNotifyingSink, TextThatIsNotUtf8StillGivesValidJson)
{
    // Both the note id and the title hold invalid UTF-8; parsing with exceptions off yields a
    // discarded value on a parse failure, which the next assertion rules out.
    Harness h("t", std::string("n\xff"), std::string("bad \xc3 title \"q\""));
    h.sink->finish();
    ASSERT_EQ(h.sent.size(), 1u);
    const nlohmann::json body = nlohmann::json::parse(h.sent.front(), nullptr, false);
    ASSERT_FALSE(body.is_discarded());
    EXPECT_TRUE(text::isValidUtf8(body["title"].get<std::string>()));
}

// The base ends in a slash, and the URL still comes out with a single slash before the send path;
// finishing twice leads to one request.
TEST(PushNotifyingSink, PostsToTheConfiguredRelayWithItsHeaders)
{
    testing::LoopbackRelay relay;
    WorkerPool pool("tovi.testpush", 1);
    PushRelay push(relay.baseUrl() + "/", pool);
    EXPECT_EQ(push.url(), relay.baseUrl() + "/--/api/v2/push/send");

    auto inner = std::make_shared<RecordingSink>();
    PushNotifyingSink sink(inner, std::string("tok"), std::string("n1"), "T",
                           [&push](std::string body) { push.send(std::move(body)); });
    sink.writeSSE(std::nullopt, assistantLine("Answer"));
    sink.finish();
    sink.finish();
    pool.waitIdle(); // each post returns once the relay has answered it
    ASSERT_EQ(relay.requests().size(), 1u);
    testing::RecordedRequest request = relay.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/--/api/v2/push/send");
    EXPECT_EQ(request.headers["content-type"], "application/json");
    EXPECT_EQ(request.headers["accept"], "application/json");
    EXPECT_EQ(
        nlohmann::json::parse(request.body),
        (nlohmann::json{{"to", "tok"}, {"title", "T"}, {"body", "Answer"}, {"data", {{"noteId", "n1"}, {"ok", true}}}}));
}

// Trailing slashes are stripped from the base before the send path is appended; a base that is
// empty or only slashes gives an empty URL.
TEST(PushRelay, SendUrlIsTheBaseWithoutTrailingSlashesAndTheSendPath)
{
    struct Case {
        const char* base;
        const char* url;
    };
    const Case kCases[] = {
        {"https://exp.host", "https://exp.host/--/api/v2/push/send"},
        {"http://127.0.0.1:9//", "http://127.0.0.1:9/--/api/v2/push/send"},
        {"", ""},
        {"///", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(PushRelay::sendUrl(c.base), c.url);
    }
}

TEST(HttpPost, AllowsHttpsAndLoopbackHttpOnly)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case kCases[] = {
        {"https://push.example.org/--/api/v2/push/send", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.9.9.9/x", true},
        {"http://[::1]:9/x", true},
        {"http://localhost:9/x", true},
        {"http://push.example.org/x", false},
        {"http://10.0.0.1/x", false},
        {"http://127.0.0.1.example.org/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"push.example.org/x", false},
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(httppost::isAllowedUrl(c.url), c.allowed);
    }
}

TEST(HttpPost, RefusedUrlIsNotContacted)
{
    httppost::Request request;
    request.url = "http://192.0.2.1/x"; // plain http off the loopback
    request.timeout = std::chrono::seconds(1);
    // For a refused URL send gives back an empty optional.
    EXPECT_FALSE(httppost::send(request).has_value());
}

} // namespace
} // namespace tovi
