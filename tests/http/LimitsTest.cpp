// Malformed and oversized requests, time limits, ports, downloads paced by the socket and work
// handed off the loop.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <latch>
#include <thread>

#include "RouteHarness.hpp"
#include "http/FileBodySource.hpp"
#include "http/FileRoutes.hpp"
#include "http/PeerConnections.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

// Header line for hand-built requests to TestServer; requests carrying it are expected to pass its
// token check.
const std::string kAuth = "Authorization: Bearer secret-token\r\n";

// A route answering with the size of the body it read.
RouteTable::Handler bodySize()
{
    // Replies 200 with the body length as decimal text, e.g. "1048576", so a test can see how many
    // body bytes reached the route.
    return [](const RouteContext&, HTTPRequest& request, const RouteTable::Captures&) -> RouteAnswer {
        return HTTPResponse::text(200, std::to_string(request.body.size()));
    };
}

// The daemon's routes behind `first`.
RouteTable ahead(RouteTable first) { return first.append(serverRoutes()); }

} // namespace

TEST(Limits, MalformedRequestGets400AndClose)
{
    TestServer server;
    // Each case is expected to yield 400. The cases are: a request line with no target or version,
    // a header with no colon, a duplicate Content-Length, a chunk size "zz", and an empty header
    // name with and without a token.
    const char* kCases[] = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nHost x\r\n\r\n",
        "POST /run HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
        // With a token: a request without one is answered 401 when its head ends, before the body.
        "POST /run HTTP/1.1\r\nAuthorization: Bearer secret-token\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET /health HTTP/1.1\r\nHost: x\r\n: no name\r\nAuthorization: Bearer secret-token\r\n\r\n",
        "GET /health HTTP/1.1\r\n: no name\r\n\r\n",
    };
    for (const char* request : kCases) {
        SCOPED_TRACE(request);
        // A fresh connection for each case, since each 400 must be followed by the server closing.
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(request));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST(Limits, OversizedHeadGets431)
{
    TestServer server;
    LoopbackClient client(server.port());
    std::string request = "GET /health HTTP/1.1\r\nHost: x\r\n" + kAuth;
    // 100 headers of over 1000 bytes each make a head above 100 000 bytes, past the 64 KiB head
    // limit checked further down.
    for (int i = 0; i < 100; ++i)
        request += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    request += "\r\n";
    client.send(request);
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
    EXPECT_TRUE(client.waitForClose());
}

TEST(Limits, BodyOverLimitIsRefusedAtOnceWithSizes)
{
    TestServer server;
    struct Case {
        const char* path;
        std::uint64_t length;
        const char* error;
        std::uint64_t maxBytes;
    };
    // Each length is one byte over its limit: 1'048'576 is 1 MiB, and 26'214'400 is 25 MiB for
    // uploads.
    const Case kCases[] = {
        {"/run", 1'048'577, "body too large", 1'048'576},
        {"/upload?noteId=n&name=f", 26'214'401, "file too large", 26'214'400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        LoopbackClient client(server.port());
        // Only the head is sent, so the refusal must come from the announced length alone.
        ASSERT_TRUE(client.send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\n" + kAuth
                                + "Content-Length: " + std::to_string(c.length) + "\r\n\r\n"));
        // The client keeps sending; the answer is still readable (no reset) before the close.
        client.send(std::string(200'000, 'z'));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->header("content-type"), "application/json");
        auto json = nlohmann::json::parse(r->body);
        // The JSON reports the announced length as sizeBytes alongside the route's limit.
        EXPECT_EQ(json, (nlohmann::json{{"error", c.error}, {"sizeBytes", c.length}, {"maxBytes", c.maxBytes}}));
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST(Limits, ChunkedBodyIsCountedAsItArrives)
{
    TestServer server;
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send("POST /run HTTP/1.1\r\nHost: x\r\n" + kAuth + "Transfer-Encoding: chunked\r\n\r\n"));
    // Chunks of 64 KiB: 16 of them make exactly 1 MiB, so the 17th goes past the limit. r stays
    // empty inside the loop, so only a failed send ends it before 40 chunks.
    const std::string piece(65'536, 'q');
    std::optional<RawResponse> r;
    for (int i = 0; i < 40 && !r; ++i) {
        char size[16];
        // The chunk size line is hex: 65536 becomes "10000\r\n".
        std::snprintf(size, sizeof size, "%x\r\n", unsigned(piece.size()));
        if (!client.send(size + piece + "\r\n"))
            break;
    }
    r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    auto json = nlohmann::json::parse(r->body);
    EXPECT_EQ(json["error"], "body too large");
    // No total length is announced, so sizeBytes is only required to exceed the limit.
    EXPECT_GT(json["sizeBytes"].get<std::uint64_t>(), 1'048'576u);
    EXPECT_TRUE(client.waitForClose());
}

TEST(Limits, BodyAtTheLimitIsAccepted)
{
    TestServerOptions options;
    // ahead puts this /run in front of the daemon's own routes, so bodySize answers it.
    options.routes = ahead(RouteTable().add("POST", "/run", bodySize()));
    TestServer server(options);
    LoopbackClient client(server.port());
    // A body of exactly 1 MiB must be read in full and reach the route.
    ASSERT_TRUE(client.send(postRequest("/run", std::string(1'048'576, 'b'), kAuth)));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "1048576");
}

TEST(Limits, IncompleteHeadAndIdleConnectionsAreClosed)
{
    TestServerOptions options;
    // Short periods keep the test fast: 150 ms to finish a head, 200 ms idle after an answer.
    options.limits.headTimeout = std::chrono::milliseconds(150);
    options.limits.idleTimeout = std::chrono::milliseconds(200);
    TestServer server(options);

    LoopbackClient slow(server.port());
    // The head never gets its closing blank line, so the head period must close the connection.
    ASSERT_TRUE(slow.send("GET /health HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_TRUE(slow.waitForClose(tovi::testing::kPatience));

    LoopbackClient idle(server.port());
    // After one full answer and no further request, the idle period must close the connection.
    ASSERT_TRUE(idle.send(getRequest("/keep-awake", kAuth)));
    EXPECT_TRUE(idle.readResponse());
    EXPECT_TRUE(idle.waitForClose(tovi::testing::kPatience));
}

// A connection that never sends a byte has the head time-out from accept, not the idle one:
// idle connections from one host must not hold descriptors for minutes.
TEST(Limits, ConnectionThatNeverSendsIsClosedAtTheHeadTimeOut)
{
    TestServerOptions options;
    options.limits.headTimeout = std::chrono::milliseconds(150);
    // The idle period is far longer than the test's patience, so a close can only come from the
    // head period.
    options.limits.idleTimeout = std::chrono::minutes(10);
    TestServer server(options);

    LoopbackClient silent(server.port());
    EXPECT_TRUE(silent.waitForClose(tovi::testing::kPatience));
}

TEST(PeerConnections, CountsEachAddressUpToItsLimit)
{
    auto peers = std::make_shared<PeerConnections>(2, 3);
    struct Case {
        const char* address;
        const char* countedAs;
        std::size_t limit;
    };
    const Case kCases[] = {
        {"127.0.0.1", "127.0.0.1", 3},
        {"::1", "::1", 3},
        {"::ffff:127.0.0.1", "127.0.0.1", 3},
        {"127.0.0.2", "127.0.0.2", 2},
        {"192.168.1.20", "192.168.1.20", 2},
        {"::ffff:192.168.1.20", "192.168.1.20", 2},
        {"fe80::1", "fe80::1", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        const auto address = asio::ip::make_address(c.address);
        EXPECT_EQ(PeerConnections::countedAs(address).to_string(), c.countedAs);
        EXPECT_EQ(peers->limitFor(address), c.limit);
    }

    // An IPv4-mapped peer shares the count of its IPv4 address; a slot given back admits one more.
    const auto v4 = asio::ip::make_address("192.168.1.20");
    const auto mapped = asio::ip::make_address("::ffff:192.168.1.20");
    // admit returns a non-null handle when it admits the peer; the handles are kept so both slots
    // stay taken.
    std::shared_ptr<void> first = peers->admit(v4);
    std::shared_ptr<void> second = peers->admit(mapped);
    ASSERT_TRUE(first && second);
    // The v4 and mapped forms share one count of 2, so a third is refused while a different
    // address is still admitted.
    EXPECT_FALSE(peers->admit(v4));
    EXPECT_TRUE(peers->admit(asio::ip::make_address("192.168.1.21")));
    // Dropping the handle gives its slot back: the count falls from 2 to 1 and the mapped form is
    // admitted again.
    first.reset();
    EXPECT_EQ(peers->openCountForTesting(v4), 1u);
    EXPECT_TRUE(peers->admit(mapped));
}

// One host floods the daemon with connections that send nothing: above its limit each new one is
// closed at once, while the owner's own requests from 127.0.0.1 go on being answered.
TEST(Limits, OnePeerCannotHoldEveryConnection)
{
    TestServer server;
    // Carries the token in the query rather than in a header.
    const std::string health = getRequest("/health?t=" + server.token());
    std::vector<std::unique_ptr<LoopbackClient>> flood;
    for (std::size_t i = 0; i < kMaxConnectionsPerPeer; ++i)
        flood.push_back(std::make_unique<LoopbackClient>(server.port(), 0, "127.0.0.2"));
    // Each further connection from that address must be closed without a request being sent.
    for (int i = 0; i < 16; ++i) {
        LoopbackClient refused(server.port(), 0, "127.0.0.2");
        ASSERT_TRUE(refused.waitForClose(tovi::testing::kPatience)) << "connection " << i << " above the limit stayed open";
    }
    // Every connection within the limit was taken and is served.
    ASSERT_TRUE(flood.back()->send(health));
    auto flooded = flood.back()->readResponse(tovi::testing::kPatience);
    ASSERT_TRUE(flooded);
    EXPECT_EQ(flooded->status, 200);

    LoopbackClient owner(server.port());
    ASSERT_TRUE(owner.send(health));
    auto answer = owner.readResponse(tovi::testing::kPatience);
    ASSERT_TRUE(answer) << "/health from 127.0.0.1 went unanswered during the flood";
    EXPECT_EQ(answer->status, 200);

    std::vector<std::unique_ptr<LoopbackClient>> load;
    // 64 concurrent local connections, all sent before any answer is read, must each get 200.
    for (int i = 0; i < 64; ++i)
        load.push_back(std::make_unique<LoopbackClient>(server.port()));
    for (auto& client : load)
        ASSERT_TRUE(client->send(health));
    for (auto& client : load) {
        auto r = client->readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
}

TEST(ServerStart, RefusesBadPortsTakenPortsAndEmptyToken)
{
    TestServer first;
    struct Case {
        const char* name;
        std::int64_t port;
        std::string token;
    };
    // Each case breaks one setting: port below 0, port above 65535, a port held by the running
    // TestServer, or an empty token.
    const std::vector<Case> kCases = {
        {"negative port", -1, "t"},
        {"port above 65535", 65'536, "t"},
        {"port in use", first.port(), "t"},
        {"empty token", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh default config per case, so only one field differs from a working start.
        Config config = TestServerOptions::defaultConfig();
        config.port = c.port;
        config.token = c.token;
        ::tovi::testing::ManualTimer timer;
        ProjectIndex index(config, timer);
        KeepAwakeBridge bridge([] { return true; }, [](bool) {});
        Server server(config, index, nullptr, bridge, sandboxStores(), processPools(), serverRoutes());
        // A refused start must throw ServerStartError, leave boundPort at 0, and report no
        // listening socket.
        EXPECT_THROW(server.run(false), ServerStartError);
        EXPECT_EQ(server.boundPort(), 0);
        EXPECT_FALSE(server.waitUntilListening());
    }
}

TEST(Downloads, FileIsStreamedWithTheAnnouncedLength)
{
    TempDir dir;
    std::string content;
    // About 3 MB of comma-separated numbers, so the body spans many socket writes and a misplaced
    // byte shows in the comparison.
    for (int i = 0; content.size() < 3'000'000; ++i)
        content += std::to_string(i) + ",";
    writeFile(dir / "big.bin", content);
    const std::string path = (dir / "big.bin").string();
    TestServerOptions options;
    RouteTable downloads;
    downloads.add("GET", "/dl", [&](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) -> RouteAnswer {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return HTTPResponse::streamed(
            200, {{"content-type", "application/octet-stream"}, {"content-length", std::to_string(content.size())}},
            makeFileBodySource(fd), content.size());
    });
    // Announces more than the file holds: the connection must close, not hang.
    downloads.add("GET", "/short", [&](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) -> RouteAnswer {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Announces 10 bytes more than the file holds.
        return HTTPResponse::streamed(200, {{"content-length", std::to_string(content.size() + 10)}},
                                      makeFileBodySource(fd), content.size() + 10);
    });
    options.routes = ahead(std::move(downloads));
    TestServer server(options);
    LoopbackClient client(server.port());
    // Pipelined: /keep-awake is sent with /dl in one write, so its answer can only parse if the
    // download ended exactly at its announced length.
    ASSERT_TRUE(client.send(getRequest("/dl", kAuth) + getRequest("/keep-awake", kAuth)));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.size(), content.size());
    EXPECT_TRUE(r->body == content);
    auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "{\"enabled\":true}");

    LoopbackClient shortClient(server.port());
    ASSERT_TRUE(shortClient.send(getRequest("/short", kAuth)));
    // readUntilClosed returns only after the server closes, so this also shows the short stream
    // ends in a close.
    const std::string all = shortClient.readUntilClosed();
    // Allows the file plus under 200 bytes of head, so the announced 10 extra bytes are never
    // padded in.
    EXPECT_LT(all.size(), content.size() + 200);
    // The connection is already closed, so a 10 ms wait suffices.
    EXPECT_TRUE(shortClient.waitForClose(std::chrono::milliseconds(10)));
}

TEST(Background, AnswerComesBackOnTheConnectionsLoop)
{
    std::latch release(1);
    TestServerOptions options;
    options.routes = ahead(RouteTable().add("GET", "/slow",
                                            [&](const RouteContext& context, HTTPRequest&, const RouteTable::Captures&) {
                                                // answerLater runs the lambda on context.pool; it
                                                // blocks on the latch until the test releases it.
                                                return answerLater(context.pool, [&release] {
                                                    release.wait();
                                                    return HTTPResponse::text(200, "computed");
                                                });
                                            }));
    TestServer server(options);
    LoopbackClient client(server.port());
    // Both requests are sent while the slow work is still held, so /keep-awake is queued behind
    // it.
    ASSERT_TRUE(client.send(getRequest("/slow", kAuth) + getRequest("/keep-awake", kAuth)));
    release.count_down();
    // The pipelined request waited for the slow answer: the answers come in the requests' order.
    auto a = client.readResponse();
    auto b = client.readResponse();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, "computed");
    EXPECT_EQ(b->body, "{\"enabled\":true}");
}

namespace {

// A body pulled only when the answer is written; it counts its reads and says when it is dropped.
class WatchedBody final : public BodySource {
public:
    WatchedBody(std::atomic<int>& reads, std::latch& dropped)
        : m_reads(reads)
        , m_dropped(dropped)
    {
    }
    ~WatchedBody() override { m_dropped.count_down(); }
    Status read(std::string& out, std::size_t) override
    {
        // Counted so the test can show the body was never pulled.
        ++m_reads;
        // Appends four bytes, matching the announced length of 4, and ends the body in one read.
        out += "late";
        return Status::end;
    }

private:
    std::atomic<int>& m_reads;
    std::latch& m_dropped;
};

} // namespace

TEST(Background, NothingIsWrittenAfterTheConnectionHasGone)
{
    std::latch release(1);
    std::latch dropped(1);
    std::atomic<int> reads{0};
    RouteTable routes;
    routes.add("GET", "/anything", [&](const RouteContext& context, HTTPRequest&, const RouteTable::Captures&) {
        // The streamed answer is built only after release, once the connection has already been
        // dropped.
        return answerLater(context.pool, [&] {
            release.wait();
            return HTTPResponse::streamed(200, {{"content-length", "4"}}, std::make_unique<WatchedBody>(reads, dropped), 4);
        });
    });
    // An in-memory server and connection, so the loop can be driven by hand through RouteClient.
    RouteTestServer server({}, std::move(routes));
    RouteClient client(server.context);
    client.send("GET", "/anything");
    // Drops the session before releasing the work, so the answer returns to a loop that has no
    // connection for it.
    client.dropSession(); // the connection goes while the work is running
    release.count_down();
    // The answer comes back to the loop and is dropped there, unwritten.
    ASSERT_TRUE(client.runUntil([&] { return dropped.try_wait(); }, std::chrono::seconds(20)));
    // No reads and empty output show the dropped answer was discarded unwritten.
    EXPECT_EQ(reads.load(), 0);
    EXPECT_EQ(client.connection().output, "");
}

// The default periods are the deadlines a connection gets: the head's from accept, the body's
// progress period once a head announces a body, none while a request is answered, then the idle
// period until the next request; the write stall period throughout.
TEST(Limits, DefaultPeriodsAreTheConnectionsDeadlines)
{
    RouteTestServer server;
    RouteClient client(server.context);
    MemoryConnection& connection = client.connection();
    EXPECT_EQ(connection.writeStallTimeout, std::chrono::seconds(60));
    // connection.deadlines records each deadline in the order it is set; the first is the 30 s
    // head period from accept.
    ASSERT_EQ(connection.deadlines, std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)});

    // The head announces a 17-byte body, and the JSON sent next with its trailing space is exactly
    // 17 bytes.
    client.sendRaw("POST /keep-awake HTTP/1.1\r\nAuthorization: Bearer secret\r\nContent-Length: 17\r\n\r\n");
    ASSERT_EQ(connection.deadlines.size(), 2u);
    // The body's progress deadline must be above 29 s and at most 30 s.
    EXPECT_GT(connection.deadlines[1], std::chrono::seconds(29));
    EXPECT_LE(connection.deadlines[1], std::chrono::seconds(30));
    client.sendRaw(R"({"enabled":true} )");
    ASSERT_TRUE(client.runUntil([&] { return connection.output.find("enabled") != std::string::npos; },
                                std::chrono::seconds(20)));
    ASSERT_GE(connection.deadlines.size(), 4u);
    // A deadline of 0 while the request is being answered, then 300 s of idle once the answer is
    // written.
    EXPECT_EQ(connection.deadlines[connection.deadlines.size() - 2], std::chrono::milliseconds(0));
    EXPECT_EQ(connection.deadlines.back(), std::chrono::seconds(300));

    // One byte of a new request brings back the 30 s head deadline.
    client.sendRaw("G");
    EXPECT_EQ(connection.deadlines.back(), std::chrono::seconds(30));
}

// The default sizes bound what a request may bring: a body of 1 MiB (25 MiB for an upload), and
// 256 connections from one address on the network (4096 from this computer).
TEST(Limits, DefaultSizesBoundBodiesAndConnections)
{
    RouteTestServer server;
    struct Case {
        const char* name;
        std::string target;
        std::uint64_t limit;
        const char* error;
    };
    const Case kCases[] = {
        {"route without a limit of its own", "/run", 1'048'576, "body too large"},
        {"upload", "/upload?noteId=n&name=f", 26'214'400, "file too large"},
        {"unknown path", "/nope", 1'048'576, "body too large"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Tries exactly the limit and one byte over. At the limit the connection stays open
        // waiting for the body; over it, a 413 and a close follow the head alone.
        for (const std::uint64_t length : {c.limit, c.limit + 1}) {
            RouteClient client(server.context);
            client.sendRaw("POST " + c.target + " HTTP/1.1\r\nAuthorization: Bearer secret\r\nContent-Length: "
                           + std::to_string(length) + "\r\n\r\n");
            if (length == c.limit) {
                EXPECT_TRUE(client.connection().isOpen()) << "a body at the limit is read";
                continue;
            }
            EXPECT_FALSE(client.connection().isOpen());
            const auto [response, used] = parseResponse(client.connection().output);
            EXPECT_EQ(response.status, 413);
            EXPECT_EQ(parseBody(response),
                      nlohmann::json({{"error", c.error}, {"sizeBytes", length}, {"maxBytes", c.limit}}));
        }
    }

    const ServerLimits limits;
    // Built from the default ServerLimits, so the checks below use the daemon's real values, 256
    // and 4096.
    auto peers = std::make_shared<PeerConnections>(limits.maxConnectionsPerPeer, limits.maxConnectionsPerLocalPeer);
    for (const auto& [address, limit] : {std::pair{"192.168.1.30", 256}, std::pair{"127.0.0.1", 4096}}) {
        SCOPED_TRACE(address);
        std::vector<std::shared_ptr<void>> slots;
        // Handles are kept in slots, so exactly limit connections stay admitted before the next
        // one is refused.
        for (int i = 0; i < limit; ++i)
            slots.push_back(peers->admit(asio::ip::make_address(address)));
        EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; }));
        EXPECT_EQ(peers->admit(asio::ip::make_address(address)), nullptr);
    }
}

// The head limit counts every byte of the head but its closing blank line: exactly 64 KiB passes,
// one byte more is refused.
TEST(Limits, HeadOfExactly64KiBPassesAndOneByteMoreGets431)
{
    TestServer server;
    for (const std::size_t extra : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE(extra);
        std::string head = "GET /health HTTP/1.1\r\n" + kAuth;
        const std::string fillerName = "X-Filler: ";
        // Sizes the filler so the head without its closing blank line is 65536+extra bytes. With a
        // 22-byte request line and a 36-byte auth line, extra 0 gives 65536−58−10−2 = 65466 'v's.
        const std::size_t value = 65'536 + extra - head.size() - fillerName.size() - 2;
        head += fillerName + std::string(value, 'v') + "\r\n";
        ASSERT_EQ(head.size(), 65'536 + extra);
        LoopbackClient client(server.port());
        // The blank line that ends the head is added here, outside the counted 64 KiB.
        ASSERT_TRUE(client.send(head + "\r\n"));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, extra == 0 ? 200 : 431);
    }
}

TEST(Limits, RequestHeadsTheServerDoesNotSpeak)
{
    TestServer server;
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // Versions 2.0, 1.2 and 0.9 get 505, while an empty header name gets 400; each is followed by
    // a close.
    const Case kCases[] = {
        {"HTTP/2.0", "GET /health HTTP/2.0\r\nHost: x\r\n" + kAuth + "\r\n", 505},
        {"HTTP/1.2", "GET /health HTTP/1.2\r\nHost: x\r\n" + kAuth + "\r\n", 505},
        {"HTTP/0.9", "GET /health HTTP/0.9\r\nHost: x\r\n" + kAuth + "\r\n", 505},
        {"empty header name", "GET /health HTTP/1.1\r\nHost: x\r\n: v\r\n" + kAuth + "\r\n", 400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(c.request));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST(Limits, ExpectContinueIsAnsweredBeforeTheBodyOnlyWhenTheHeadIsAccepted)
{
    TestServerOptions options;
    // /upload takes the 25 MiB upload limit, so 2'000'000 bytes are accepted, while the daemon's
    // /run keeps its 1 MiB limit.
    options.routes = ahead(RouteTable().add("POST", "/upload", bodySize(), RouteAccess::token,
                                            RouteBody{kMaxUploadBytes, "file too large"}));
    TestServer server(options);
    const std::string body(2'000'000, 'u');
    {
        SCOPED_TRACE("accepted: 100 Continue, then the body, then the answer");
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send("POST /upload?noteId=n&name=f HTTP/1.1\r\nHost: x\r\n" + kAuth
                                + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
        // The 100 Continue must arrive on its own before any body byte is sent.
        auto interim = client.readResponse(std::chrono::seconds(2));
        ASSERT_TRUE(interim) << "no 100 Continue";
        EXPECT_EQ(interim->status, 100);
        ASSERT_TRUE(client.send(body));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "2000000");
    }
    {
        SCOPED_TRACE("no token: 401 at once, then close");
        LoopbackClient client(server.port());
        // No Authorization header: a 401 and a close come instead of a 100 Continue.
        ASSERT_TRUE(client.send("POST /upload?noteId=n&name=f HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                "Content-Length: 2000000\r\n\r\n"));
        auto r = client.readResponse(std::chrono::seconds(2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        EXPECT_TRUE(client.waitForClose());
    }
    {
        SCOPED_TRACE("over the size limit: 413 at once");
        LoopbackClient client(server.port());
        // 2'000'000 bytes is over /run's 1 MiB limit, so a 413 comes at once instead of a 100
        // Continue.
        ASSERT_TRUE(client.send("POST /run HTTP/1.1\r\nHost: x\r\n" + kAuth
                                + "Expect: 100-continue\r\nContent-Length: 2000000\r\n\r\n"));
        auto r = client.readResponse(std::chrono::seconds(2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
    }
}

// A body must keep coming: a stalled one (sized or chunked, with a token or without) is closed by
// the progress period; one that trickles is closed by the whole-body period. A request without a
// token gets its 401 before any body byte is sent.
TEST(Limits, StalledBodiesAreClosed)
{
    TestServerOptions options;
    // A body must make progress every 200 ms and arrive whole within 900 ms.
    options.limits.bodyProgressTimeout = std::chrono::milliseconds(200);
    options.limits.bodyTimeout = std::chrono::milliseconds(900);
    TestServer server(options);
    struct Case {
        const char* name;
        bool token;
        bool chunked;
    };
    const Case kCases[] = {
        {"sized, token", true, false},
        {"sized, no token", false, false},
        {"chunked, token", true, true},
        {"chunked, no token", false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server.port());
        std::string head = "POST /resolve HTTP/1.1\r\nHost: x\r\n" + std::string(c.token ? kAuth : "");
        // Sends only the first 2 bytes of the body: a 2-byte chunk with nothing after it, or 2 of
        // 1000 announced bytes.
        head += c.chunked ? "Transfer-Encoding: chunked\r\n\r\n2\r\nab" : "Content-Length: 1000\r\n\r\nab";
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.send(head));
        if (!c.token) {
            auto r = client.readResponse(std::chrono::seconds(2));
            ASSERT_TRUE(r) << "no 401 before the body";
            EXPECT_EQ(r->status, 401);
        }
        EXPECT_TRUE(client.waitForClose(tovi::testing::kPatience));
        // Under 3 s, well inside the test's patience, so the close comes from the short periods
        // set above.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    {
        SCOPED_TRACE("trickling body");
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send("POST /resolve HTTP/1.1\r\nHost: x\r\n" + kAuth + "Content-Length: 1000\r\n\r\n"));
        const auto start = std::chrono::steady_clock::now();
        bool open = true;
        // One byte every 50 ms keeps the progress period satisfied, but 1000 bytes would take 50
        // s, so the 900 ms whole-body period must close it. The loop ends when a send fails.
        while (open && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            open = client.send("x");
        }
        EXPECT_TRUE(client.waitForClose(tovi::testing::kPatience));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    {
        SCOPED_TRACE("no token, body in time: the connection stays for the next request");
        LoopbackClient client(server.port());
        // Announces 4 bytes. After the 401, the 4-byte "body" is sent with the next request, and
        // that request must still get 200 on the same connection.
        ASSERT_TRUE(client.send("POST /resolve HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n"));
        auto r = client.readResponse(std::chrono::seconds(2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        ASSERT_TRUE(client.send("body" + getRequest("/health", kAuth)));
        auto next = client.readResponse();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
    }
}
