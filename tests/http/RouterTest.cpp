// Request handling over loopback: the response kinds' exact bytes, authorization, the route table's
// fall-throughs, keep-alive and pipelining, and the keep-awake and health routes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/RouteContext.hpp"
#include "http/TokenCheck.hpp"
#include "support/LoopbackClient.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

// The header line carrying the token the TestServer accepts; /health answers 200 with it and 401
// without.
const std::string kAuth = "Authorization: Bearer secret-token\r\n";

// Each call opens a fresh loopback connection, so every request is the first on its connection; a
// failed send or read is recorded as a test failure and an empty RawResponse comes back, so the
// caller's comparisons fail instead of dereferencing nothing.
RawResponse roundTrip(TestServer& server, const std::string& request)
{
    LoopbackClient client(server.port());
    EXPECT_TRUE(client.send(request));
    auto response = client.readResponse();
    EXPECT_TRUE(response.has_value());
    return response.value_or(RawResponse{});
}

// Routes that answer with each kind of response, ahead of the daemon's own.
RouteTable writerRoutes()
{
    // Builds a handler that ignores the context, request and captures and returns a copy of the
    // captured response on every call.
    auto answer = [](HTTPResponse response) {
        return
            [response](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) -> RouteAnswer { return response; };
    };
    RouteTable routes;
    routes.add("GET", "/t/simple", answer(HTTPResponse::text(418, "short and stout")));
    routes.add("GET", "/t/json", answer(HTTPResponse::json(200, {{"a", 1}})));
    routes.add("GET", "/t/json-status", answer(HTTPResponse::json(202, {{"status", "pending"}})));
    routes.add("GET", "/t/error-json", answer(HTTPResponse::errorJSON(410, {{"error", "rejected"}})));
    routes.add("GET", "/t/json-data", answer(HTTPResponse::jsonData("[1,2]")));
    // Two bytes that are not valid UTF-8, put into a JSON string value.
    routes.add("GET", "/t/bad-utf8", answer(HTTPResponse::json(200, {{"k", std::string("\xff\xfe")}})));
    routes.add("POST", "/t/echo",
               [](const RouteContext&, HTTPRequest& request, const RouteTable::Captures&) -> RouteAnswer {
                   return HTTPResponse::text(200, request.body);
               });
    routes.add("GET", "/t/throw", [](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) -> RouteAnswer {
        throw std::runtime_error("boom");
    });
    // An empty RouteAnswer: the HandlerFailures test expects the server to answer it with a 500.
    routes.add("GET", "/t/silent",
               [](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) { return RouteAnswer{}; });
    // Any path these test routes do not match falls through to serverRoutes(), so "/keep-awake"
    // and the 404 fallback still behave as in the daemon.
    return routes.append(serverRoutes());
}

TestServerOptions withWriterRoutes()
{
    TestServerOptions options;
    options.routes = writerRoutes();
    return options;
}

} // namespace

TEST(ResponseWriters, WriteExactBytesWithHeadersInOrder)
{
    TestServer server(withWriterRoutes());
    struct Case {
        const char* path;
        const char* expected;
    };
    // Each expected string pins the full bytes: 418 has an empty reason phrase, json() and
    // jsonData() add "cache-control: no-store" while errorJSON() does not, and content-length
    // counts body bytes, e.g. 15 for "short and stout".
    const Case kCases[] = {
        {"/t/simple",
         "HTTP/1.1 418 \r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 15\r\n\r\nshort and stout"},
        {"/t/json",
         "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\ncontent-length: 7\r\n\r\n{\"a\":1}"},
        {"/t/json-status",
         "HTTP/1.1 202 Accepted\r\ncontent-type: application/json\r\ncache-control: no-store\r\ncontent-length: 20\r\n\r\n{\"status\":\"pending\"}"},
        {"/t/error-json",
         "HTTP/1.1 410 Gone\r\ncontent-type: application/json\r\ncontent-length: 20\r\n\r\n{\"error\":\"rejected\"}"},
        {"/t/json-data",
         "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\ncontent-length: 5\r\n\r\n[1,2]"},
        {"/nope",
         "HTTP/1.1 404 Not Found\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 9\r\n\r\nnot found"},
        {"/keep-awake",
         "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\ncontent-length: 16\r\n\r\n{\"enabled\":true}"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(roundTrip(server, getRequest(c.path, kAuth)).raw, c.expected);
    }
    // No token: even a routed path answers 401 with a plain-text body before any route runs.
    auto unauthorized = roundTrip(server, getRequest("/health"));
    EXPECT_EQ(
        unauthorized.raw,
        "HTTP/1.1 401 Unauthorized\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 12\r\n\r\nunauthorized");
}

TEST(ResponseWriters, InvalidUtf8InJsonIsReplacedNotDropped)
{
    TestServer server(withWriterRoutes());
    auto r = roundTrip(server, getRequest("/t/bad-utf8", kAuth));
    EXPECT_EQ(r.status, 200);
    // Each of the two invalid input bytes comes out as one three-byte UTF-8 replacement sequence,
    // so the value keeps two characters and the body stays valid JSON.
    EXPECT_EQ(r.body, "{\"k\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(Authorization, TokenInQueryOrHeader)
{
    Config config = TestServerOptions::defaultConfig();
    config.token = "tok";
    // The alternate token is emptied so only "tok" can match in the table below.
    config.altToken = "";
    struct Case {
        const char* name;
        Query query;
        HTTPHeaders headers;
        bool authorized;
    };
    // Rules these cases fix: the query value must equal the token exactly; the header name is
    // matched in any case but "Bearer" only as written; one or more white-space characters after
    // it are skipped, trailing ones are not; a bare token works; a right header wins over a wrong
    // query value; only the first authorization header is read; empty values never match.
    const std::vector<Case> kCases = {
        {"query t", {{"t", "tok"}}, {}, true},
        {"wrong query t, no header", {{"t", "nope"}}, {}, false},
        {"Bearer and one space", {}, {{"Authorization", "Bearer tok"}}, true},
        {"header name in any case", {}, {{"aUtHoRiZaTiOn", "Bearer tok"}}, true},
        {"lower-case bearer", {}, {{"authorization", "bearer tok"}}, false},
        {"space after the token", {}, {{"authorization", "Bearer tok "}}, false},
        {"bare token", {}, {{"authorization", "tok"}}, true},
        {"Bearer and two spaces", {}, {{"authorization", "Bearer  tok"}}, true},
        {"Bearer and a tab", {}, {{"authorization", "Bearer\ttok"}}, true},
        {"Bearer without white space", {}, {{"authorization", "Bearertok"}}, false},
        {"wrong t, right header", {{"t", "nope"}}, {{"authorization", "Bearer tok"}}, true},
        {"only the first header counts", {}, {{"authorization", "nope"}, {"authorization", "tok"}}, false},
        {"empty t", {{"t", ""}}, {}, false},
        {"empty header", {}, {{"authorization", ""}}, false},
        {"Bearer and nothing", {}, {{"authorization", "Bearer "}}, false},
        {"token prefix", {{"t", "to"}}, {}, false},
        {"token with more", {{"t", "tokk"}}, {}, false},
        {"alternate token is empty: never matches", {{"t", ""}}, {{"authorization", "Bearer "}}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TokenCheck::authorized(config, c.query, c.headers), c.authorized);
    }

    // With an alternate token set, either token is accepted, by query or header.
    config.altToken = "alt";
    EXPECT_TRUE(TokenCheck::authorized(config, {{"t", "alt"}}, {}));
    EXPECT_TRUE(TokenCheck::authorized(config, {}, {{"authorization", "Bearer alt"}}));
    EXPECT_TRUE(TokenCheck::authorized(config, {{"t", "tok"}}, {}));

    config.token = "";
    config.altToken = "";
    // With both tokens empty, empty query and header values are still refused.
    EXPECT_FALSE(TokenCheck::authorized(config, {{"t", ""}}, {{"authorization", ""}}));
}

// The characters the "Bearer" prefix skips are exactly those a token the daemon starts with may
// not begin or end with: skipped before a token, refused around one, kept inside one.
TEST(Authorization, BearerSkipsWhatTokensMayNotBeginOrEndWith)
{
    struct Case {
        const char* name;
        std::string character;
        bool whiteSpace;
    };
    // The white-space set includes Unicode spaces such as no-break and ideographic space, but not
    // zero-width space, word joiner or byte-order mark.
    const Case kCases[] = {
        {"space", " ", true},
        {"tab", "\t", true},
        {"line feed", "\n", true},
        {"vertical tab", "\v", true},
        {"form feed", "\f", true},
        {"carriage return", "\r", true},
        {"next line", "\u0085", true},
        {"no-break space", "\u00A0", true},
        {"ogham space mark", "\u1680", true},
        {"en quad", "\u2000", true},
        {"hair space", "\u200A", true},
        {"line separator", "\u2028", true},
        {"paragraph separator", "\u2029", true},
        {"narrow no-break space", "\u202F", true},
        {"medium mathematical space", "\u205F", true},
        {"ideographic space", "\u3000", true},
        {"zero-width space", "\u200B", false},
        {"word joiner", "\u2060", false},
        {"byte-order mark", "\uFEFF", false},
        {"letter", "x", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Config config = TestServerOptions::defaultConfig();
        config.token = "tok";
        config.altToken = "";
        // "Bearer" followed directly by the character, then the token: accepted only when the
        // character is white space, since it is then skipped.
        EXPECT_EQ(TokenCheck::authorized(config, {}, {{"authorization", "Bearer" + c.character + "tok"}}), c.whiteSpace);
        EXPECT_EQ(tokenHasOuterWhitespace(c.character + "tok"), c.whiteSpace);
        EXPECT_EQ(tokenHasOuterWhitespace("tok" + c.character), c.whiteSpace);
        // The same character inside a token is never counted as outer white space.
        EXPECT_FALSE(tokenHasOuterWhitespace("t" + c.character + "ok"));
        // A token the daemon would start with is presented by "Bearer " and that token.
        config.token = c.character + "tok";
        // Tokens with outer white space are skipped here; any other one, e.g. a zero-width space
        // before "tok", must be accepted when sent after "Bearer ".
        if (!tokenHasOuterWhitespace(config.token)) {
            EXPECT_TRUE(TokenCheck::authorized(config, {}, {{"authorization", "Bearer " + config.token}}));
        }
    }
}

TEST(Authorization, AppliedOverTheWire)
{
    TestServer server;
    EXPECT_EQ(roundTrip(server, getRequest("/health?t=secret-token")).status, 200);
    // "%2D" percent-decodes to "-", so this is the right token once decoded.
    EXPECT_EQ(roundTrip(server, getRequest("/health?t=secret%2Dtoken")).status, 200); // query is decoded
    EXPECT_EQ(roundTrip(server, getRequest("/health", "Authorization: Bearer  secret-token\r\n")).status, 200);
    EXPECT_EQ(roundTrip(server, getRequest("/health", "Authorization: bearer secret-token\r\n")).status, 401);
    // A wrong query token does not spoil a right header token.
    EXPECT_EQ(roundTrip(server, getRequest("/health?t=wrong", kAuth)).status, 200);
    // An empty "t" is refused, not treated as absent.
    EXPECT_EQ(roundTrip(server, getRequest("/health?t=")).status, 401);
}

TEST(Authorization, UnauthorizedBodyIsDiscardedAndConnectionKept)
{
    TestServer server;
    LoopbackClient client(server.port());
    // A 300,000-byte body sent without a token: the server must read past it so the next request
    // on the same connection parses from its first byte.
    const std::string body(300'000, 'x');
    ASSERT_TRUE(client.send(postRequest("/run", body)));
    auto first = client.readResponse();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 401);
    EXPECT_EQ(first->body, "unauthorized");
    // Chunked body without a token: read and dropped as well.
    ASSERT_TRUE(client.send("POST /run HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"));
    auto second = client.readResponse();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 401);
    // The third request, on the same connection, answering 200 proves both refused bodies were
    // dropped and the connection kept open.
    ASSERT_TRUE(client.send(getRequest("/keep-awake", kAuth)));
    auto third = client.readResponse();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
}

TEST(Authorization, PairingRoutesNeedNoToken)
{
    TestServer server; // no coordinator: both pairing routes answer "not found"
    // These two rows are reached without a token; with no pairing coordinator they answer a plain
    // 404.
    auto start = roundTrip(server, postRequest("/v1/lan-pair", "{\"phoneName\":\"p\"}"));
    EXPECT_EQ(start.status, 404);
    EXPECT_EQ(start.body, "not found");
    EXPECT_EQ(roundTrip(server, getRequest("/v1/lan-pair/abc")).status, 404);
    EXPECT_EQ(roundTrip(server, getRequest("/v1/lan-pair/")).status, 404);
    // Neighbours of the two rows need the token.
    EXPECT_EQ(roundTrip(server, getRequest("/v1/lan-pair")).status, 401);
    EXPECT_EQ(roundTrip(server, postRequest("/v1/lan-pair/", "")).status, 401);
    EXPECT_EQ(roundTrip(server, getRequest("/v1/lan-pair", kAuth)).status, 404);
    EXPECT_EQ(roundTrip(server, postRequest("/v1/lan-pair/", "", kAuth)).status, 404);
}

TEST(RouteTable, FallThroughsAnswerNotFound)
{
    TestServer server;
    struct Case {
        const char* request;
        int status;
    };
    // Trailing slash, other letter case, wrong method and empty or unknown run ids all answer 404
    // with a token; the unauthorized PUT gets 401, so the token is checked before the route is
    // looked up.
    const std::vector<Case> kCases = {
        {"GET /health/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /Health HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"PUT /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"PUT /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 401},
        {"DELETE /keep-awake HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /run//stream HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /run/stream HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /run/unknown/stream HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /run/artifact/x HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /nothing HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 404},
        {"GET /health HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-token\r\n\r\n", 200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.request);
        auto r = roundTrip(server, c.request);
        EXPECT_EQ(r.status, c.status);
        // Every fall-through carries the same plain "not found" body.
        if (c.status == 404) {
            EXPECT_EQ(r.body, "not found");
        }
    }
}

TEST(KeepAwake, SetAnswersWhatTheReaderReturns)
{
    TestServer server;
    struct Case {
        const char* body;
        int status;
        const char* answer;
    };
    // Only an object whose "enabled" is a boolean is accepted; a string value, an array, an empty
    // body and a body starting with an invalid byte all get 400 "missing enabled".
    const Case kCases[] = {
        {"{\"enabled\": false}", 200, "{\"enabled\":false}"},
        {"{\"enabled\": true}", 200, "{\"enabled\":true}"},
        {"{\"enabled\": \"yes\"}", 400, "missing enabled"},
        {"[true]", 400, "missing enabled"},
        {"", 400, "missing enabled"},
        {"\xff{\"enabled\":true}", 400, "missing enabled"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.body);
        auto r = roundTrip(server, postRequest("/keep-awake", c.body, kAuth));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    // The GET answer follows the flag the server holds, not the last value POSTed.
    server.keepAwakeFlag() = false;
    EXPECT_EQ(roundTrip(server, getRequest("/keep-awake", kAuth)).body, "{\"enabled\":false}");
}

TEST(Health, ReportsIndexUptimeAndKeepAwake)
{
    TestServer server;
    server.keepAwakeFlag() = false;
    auto r = roundTrip(server, getRequest("/health", kAuth));
    ASSERT_EQ(r.status, 200);
    auto json = nlohmann::json::parse(r.body);
    // Exactly five keys; a new key in the health answer fails this test.
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["projects"], 0);
    EXPECT_EQ(json["indexedAt"], 0);
    // uptimeMs must be an integer and not negative; its exact value depends on timing.
    EXPECT_TRUE(json["uptimeMs"].is_number_integer());
    EXPECT_GE(json["uptimeMs"].get<std::int64_t>(), 0);
    EXPECT_EQ(json["keepAwake"], false);
}

TEST(KeepAlive, PipelinedRequestsAnsweredInOrderOnOneConnection)
{
    TestServer server(withWriterRoutes());
    LoopbackClient client(server.port());
    // Three requests in one write: each must be answered in order, with no request's body leaking
    // into the next.
    ASSERT_TRUE(client.send(postRequest("/t/echo", "first", kAuth) + getRequest("/keep-awake", kAuth)
                            + postRequest("/t/echo", "third", kAuth)));
    auto a = client.readResponse();
    auto b = client.readResponse();
    auto c = client.readResponse();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->body, "first");
    EXPECT_EQ(b->body, "{\"enabled\":true}");
    EXPECT_EQ(c->body, "third");
    // The connection stays usable after the pipelined batch.
    ASSERT_TRUE(client.send(postRequest("/t/echo", "again", kAuth)));
    auto d = client.readResponse();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->body, "again");
}

TEST(KeepAlive, BodyInManyPiecesIsRoutedOnceAndJoined)
{
    TestServer server(withWriterRoutes());
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send("POST /t/echo HTTP/1.1\r\nHost: x\r\n" + kAuth + "Transfer-Encoding: chunked\r\n\r\n"));
    // The pieces split a chunk's data from its line end ("2\r\nde" then "\r\n"), so the parser
    // must carry state across reads; the echo shows the chunks joined in order.
    for (const char* piece : {"3\r\nabc\r\n", "2\r\nde", "\r\n1\r\nf\r\n", "0\r\n\r\n"})
        ASSERT_TRUE(client.send(piece));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "abcdef");
    // Routed once: the next answer on the connection is the next request's.
    ASSERT_TRUE(client.send(getRequest("/keep-awake", kAuth)));
    auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "{\"enabled\":true}");
}

TEST(KeepAlive, RequestsThatEndTheConnectionAreAnsweredThenClosed)
{
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // Each request must be answered and then the connection closed by the server; an Upgrade
    // request is not switched and its trailing bytes are not parsed as another request, and
    // CONNECT is answered 404.
    const Case kCases[] = {
        {"Connection: close", "GET /keep-awake HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + kAuth + "\r\n", 200},
        {"HTTP/1.0", "GET /keep-awake HTTP/1.0\r\n" + kAuth + "\r\n", 200},
        // No protocol switch: the request is answered as usual, then the connection closes.
        {"upgrade",
         "GET /keep-awake HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + kAuth + "\r\nextra bytes",
         200},
        {"CONNECT", "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com\r\n" + kAuth + "\r\n", 404},
    };
    TestServer server;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(c.request));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        // waitForClose() is true only once the server has closed the connection.
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST(HandlerFailures, ExceptionAnswers500AndClosesOnlyThatConnection)
{
    TestServer server(withWriterRoutes());
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/t/throw", kAuth)));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // The throwing handler's connection is closed after its 500.
    EXPECT_TRUE(client.waitForClose());
    // The loop thread survived: the server still answers.
    EXPECT_EQ(roundTrip(server, getRequest("/keep-awake", kAuth)).status, 200);
    // A handler that answers nothing gets a 500 instead of leaving the client waiting.
    EXPECT_EQ(roundTrip(server, getRequest("/t/silent", kAuth)).status, 500);
}
