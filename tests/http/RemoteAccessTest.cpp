/*
 * Checks that the server reports a remote access only for accepted requests that come from another
 * computer. The first test drives an in-memory session through a table of peers, tokens and
 * forwarding headers. The second runs a real listening Server on its own thread. It sends two
 * loopback requests, one plain and one carrying a tunnel header, and counts the callbacks.
 */
#include "RouteHarness.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/TestServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovi {
namespace {

using testing::RouteClient;
using testing::RouteTestServer;

// Which accepted requests the server reports as coming from another computer: a token (main or
// alternate) from a peer that is not loopback, or from loopback forwarding for someone.
TEST(RemoteAccess, ReportedForAcceptedTokensFromAnotherComputerOnly)
{
    // Each case gives the connection's peer address, the bearer token sent, raw extra header lines
    // (each ending in CRLF), the expected status and whether exactly one report is expected.
    struct Case {
        const char* name;
        const char* peer;
        const char* token;
        const char* headers;
        int status;
        bool reported;
    };
    const Case kCases[] = {
        {"LAN peer, token", "10.1.2.3", "secret", "", 200, true},
        {"LAN peer, alternate token", "192.168.1.20", "phone-token", "", 200, true},
        {"mapped LAN peer", "::ffff:10.1.2.3", "secret", "", 200, true},
        {"public IPv6 peer", "2001:db8::7", "secret", "", 200, true},
        {"LAN peer, wrong token", "10.1.2.3", "wrong", "", 401, false},
        {"loopback, token", "127.0.0.1", "secret", "", 200, false},
        {"IPv6 loopback", "::1", "secret", "", 200, false},
        {"mapped loopback", "::ffff:127.0.0.1", "secret", "", 200, false},
        {"tunnel, CF-Connecting-IP", "127.0.0.1", "secret", "CF-Connecting-IP: 203.0.113.9\r\n", 200, true},
        {"tunnel, X-Forwarded-For", "127.0.0.1", "phone-token", "x-forwarded-for: 203.0.113.9\r\n", 200, true},
        {"tunnel, Forwarded", "::1", "secret", "Forwarded: for=203.0.113.9\r\n", 200, true},
        {"tunnel, wrong token", "127.0.0.1", "wrong", "CF-Connecting-IP: 203.0.113.9\r\n", 401, false},
    };
    RouteTestServer server;
    // The main token from the route harness config is "secret"; setting altToken makes
    // "phone-token" accepted as well.
    server.context.route.config.altToken = "phone-token";
    int reports = 0;
    server.context.remoteAccessAccepted = [&reports] { ++reports; };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The callback captures one shared counter by reference, so it is reset here to judge each
        // case on its own.
        reports = 0;
        // A fresh client per case gives each case its own session and connection, so the peer set
        // below cannot carry over into the next case.
        RouteClient client(server.context);
        client.connection().peer = c.peer;
        client.token = c.token;
        client.extraHeaders = c.headers;
        EXPECT_EQ(client.request("GET", "/health").status, c.status);
        EXPECT_EQ(reports, c.reported ? 1 : 0);
    }
}

TEST(RemoteAccess, ServerPassesItsCallbackToEveryConnection)
{
    Config config;
    // Port 0 lets the system pick a free port; waitUntilListening reports which one was bound.
    config.port = 0;
    config.token = "secret";
    config.claudeBin = "/bin/false";
    ::tovi::testing::ManualTimer timer;
    ProjectIndex index(config, timer);
    KeepAwakeBridge bridge([] { return true; }, [](bool) {});
    // Atomic because the callback runs on the server thread while the test thread reads the count.
    std::atomic<int> reports{0};
    Server server(config, index, nullptr, bridge, testing::sandboxStores(), testing::processPools(), serverRoutes(),
                  ServerLimits{}, nullptr, [&reports] { ++reports; });
    std::thread thread([&server] { server.run(false); });
    // value_or(0) turns a failure to listen into port 0, which the assertion stops on before any
    // client connects.
    const std::uint16_t port = server.waitUntilListening().value_or(0);
    ASSERT_NE(port, 0);

    // Each call opens a new loopback connection and sends GET /health with the main token plus the
    // given headers. It returns the status, or 0 when no response could be read.
    const auto status = [port](const std::string& headers) {
        testing::LoopbackClient client(port);
        client.send(testing::getRequest("/health", "authorization: Bearer secret\r\n" + headers));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    };
    EXPECT_EQ(status(""), 200);
    EXPECT_EQ(reports.load(), 0); // this computer's own request
    // The answer is written after the callback ran on the same thread, so the count is settled.
    EXPECT_EQ(status("CF-Connecting-IP: 203.0.113.9\r\n"), 200);
    EXPECT_EQ(reports.load(), 1);

    // stop must come before join, because the thread stays inside run until the server stops.
    server.stop();
    thread.join();
}

} // namespace
} // namespace tovi
