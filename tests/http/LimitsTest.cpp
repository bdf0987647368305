// Malformed and oversized requests, time limits, ports, downloads paced by the socket and work
// handed off the loop.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <latch>

#include "http/HTTPHandler.hpp"
#include "http/Server.hpp"
#include "support/LoopbackClient.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

const std::string kAuth = "Authorization: Bearer secret-token\r\n";

} // namespace

TEST(Limits, MalformedRequestGets400AndClose)
{
    TestServer server;
    const char* kCases[] = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nHost x\r\n\r\n",
        "POST /run HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
        "POST /run HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    };
    for (const char* request : kCases) {
        SCOPED_TRACE(request);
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
    const Case kCases[] = {
        {"/run", 1'048'577, "body too large", 1'048'576},
        {"/upload?noteId=n&name=f", 26'214'401, "file too large", 26'214'400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\n" + kAuth
                                + "Content-Length: " + std::to_string(c.length) + "\r\n\r\n"));
        // The client keeps sending; the answer is still readable (no reset) before the close.
        client.send(std::string(200'000, 'z'));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->header("content-type"), "application/json");
        auto json = nlohmann::json::parse(r->body);
        EXPECT_EQ(json, (nlohmann::json{{"error", c.error}, {"sizeBytes", c.length}, {"maxBytes", c.maxBytes}}));
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST(Limits, ChunkedBodyIsCountedAsItArrives)
{
    TestServer server;
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send("POST /run HTTP/1.1\r\nHost: x\r\n" + kAuth + "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string piece(65'536, 'q');
    std::optional<RawResponse> r;
    for (int i = 0; i < 40 && !r; ++i) {
        char size[16];
        std::snprintf(size, sizeof size, "%x\r\n", unsigned(piece.size()));
        if (!client.send(size + piece + "\r\n"))
            break;
    }
    r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    auto json = nlohmann::json::parse(r->body);
    EXPECT_EQ(json["error"], "body too large");
    EXPECT_GT(json["sizeBytes"].get<std::uint64_t>(), 1'048'576u);
    EXPECT_TRUE(client.waitForClose());
}

TEST(Limits, BodyAtTheLimitIsAccepted)
{
    TestServerOptions options;
    options.route = [](HTTPHandler& http) {
        http.writeSimple(200, std::to_string(http.request().body.size()));
        return true;
    };
    TestServer server(options);
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(postRequest("/run", std::string(1'048'576, 'b'), kAuth)));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "1048576");
}

TEST(Limits, IncompleteHeadAndIdleConnectionsAreClosed)
{
    TestServerOptions options;
    options.limits.headTimeout = std::chrono::milliseconds(150);
    options.limits.idleTimeout = std::chrono::milliseconds(200);
    TestServer server(options);

    LoopbackClient slow(server.port());
    ASSERT_TRUE(slow.send("GET /health HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_TRUE(slow.waitForClose(std::chrono::seconds(5)));

    LoopbackClient idle(server.port());
    ASSERT_TRUE(idle.send(getRequest("/keep-awake", kAuth)));
    EXPECT_TRUE(idle.readResponse());
    EXPECT_TRUE(idle.waitForClose(std::chrono::seconds(5)));
}

TEST(ServerStart, RefusesBadPortsTakenPortsAndEmptyToken)
{
    TestServer first;
    struct Case {
        const char* name;
        std::int64_t port;
        std::string token;
    };
    const std::vector<Case> kCases = {
        {"negative port", -1, "t"},
        {"port above 65535", 65'536, "t"},
        {"port in use", first.port(), "t"},
        {"empty token", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Config config = TestServerOptions::defaultConfig();
        config.port = c.port;
        config.token = c.token;
        ProjectIndex index(config);
        KeepAwakeBridge bridge([] { return true; }, [](bool) {});
        Server server(config, index, nullptr, bridge);
        EXPECT_THROW(server.run(false), ServerStartError);
        EXPECT_EQ(server.boundPort(), 0);
        EXPECT_FALSE(server.waitUntilListening());
    }
}

TEST(Downloads, FileIsStreamedWithTheAnnouncedLength)
{
    TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 3'000'000; ++i)
        content += std::to_string(i) + ",";
    writeFile(dir / "big.bin", content);
    const std::string path = (dir / "big.bin").string();
    TestServerOptions options;
    options.route = [&](HTTPHandler& http) {
        if (http.request().path == "/dl") {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            http.writeStreamedResponse(200, {{"content-type", "application/octet-stream"},
                                             {"content-length", std::to_string(content.size())}},
                                       makeFileBodySource(fd), content.size());
            return true;
        }
        if (http.request().path == "/short") {
            // Announces more than the file holds: the connection must close, not hang.
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            http.writeStreamedResponse(200, {{"content-length", std::to_string(content.size() + 10)}},
                                       makeFileBodySource(fd), content.size() + 10);
            return true;
        }
        return false;
    };
    TestServer server(options);
    LoopbackClient client(server.port());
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
    const std::string all = shortClient.readUntilClosed();
    EXPECT_LT(all.size(), content.size() + 200);
    EXPECT_TRUE(shortClient.waitForClose(std::chrono::milliseconds(10)));
}

TEST(Background, AnswerComesBackOnTheConnectionsLoop)
{
    std::latch release(1);
    TestServerOptions options;
    options.route = [&](HTTPHandler& http) {
        if (http.request().path != "/slow")
            return false;
        http.runInBackground<std::string>(
            WorkerPool::userInitiated(),
            [&release] {
                release.wait();
                return std::string("computed");
            },
            [](HTTPHandler& h, std::string result) { h.writeSimple(200, result); });
        return true;
    };
    TestServer server(options);
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/slow", kAuth) + getRequest("/keep-awake", kAuth)));
    // The pipelined request waits for the slow answer.
    EXPECT_FALSE(client.readResponse(std::chrono::milliseconds(100)));
    release.count_down();
    auto a = client.readResponse();
    auto b = client.readResponse();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, "computed");
    EXPECT_EQ(b->body, "{\"enabled\":true}");
}

TEST(Background, NothingIsWrittenAfterTheConnectionHasGone)
{
    std::latch release(1);
    std::latch finished(1);
    std::atomic<bool> called{false};
    TestServerOptions options;
    options.route = [&](HTTPHandler& http) {
        if (http.request().path != "/anything")
            return false;
        http.runInBackground<int>(
            WorkerPool::userInitiated(),
            [&] {
                release.wait();
                return 1;
            },
            [&](HTTPHandler& h, int) {
                called = true;
                h.writeSimple(200, "late");
            });
        WorkerPool::userInitiated().async([&] {
            release.wait();
            finished.count_down();
        });
        return true;
    };
    TestServer server(options);
    {
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(getRequest("/anything", kAuth)));
        EXPECT_FALSE(client.readResponse(std::chrono::milliseconds(50)));
    }
    // Give the server a moment to see the close, then let the work finish.
    LoopbackClient probe(server.port());
    ASSERT_TRUE(probe.send(getRequest("/keep-awake", kAuth)));
    ASSERT_TRUE(probe.readResponse());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.count_down();
    finished.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}
