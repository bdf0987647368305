/*
 * Runs the real HTTP server on its own thread with a ServerCredentials object it shares with a
 * Rendezvous client. It then probes /health over loopback to see which bearer tokens the server
 * accepts as registration and reset change that shared object.
 */
#include "app/rendezvous/RendezvousFixture.hpp"

#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/TestServer.hpp"

#include <thread>

namespace tovi::app::testing {
namespace {

// Returns the status of an authorized GET /health, or 0 when no response could be read.
int healthStatus(std::uint16_t port, const std::string& token)
{
    tovi::testing::LoopbackClient client(port);
    client.send(tovi::testing::getRequest("/health", "authorization: Bearer " + token + "\r\n"));
    const auto response = client.readResponse();
    return response ? response->status : 0;
}

// The daemon's server takes the rendezvous token from the moment registration succeeds and refuses
// it from the moment reset() returns, without a restart.
TEST_F(RendezvousFixture, ServerAcceptsTheDeviceTokenOnlyWhileRegistered)
{
    // The same credentials object goes to both the server and the client, so the alternate token
    // that registration stores is the one the server checks.
    auto live = std::make_shared<ServerCredentials>("main-token");
    Config config;
    // Port 0 lets the server take a free port, which waitUntilListening then reports.
    config.port = 0;
    config.token = "main-token";
    config.claudeBin = "/bin/false";
    ::tovi::testing::ManualTimer timer;
    ProjectIndex index(config, timer);
    KeepAwakeBridge keepAwake([] { return true; }, [](bool) {});
    Server server(config, index, nullptr, keepAwake, ::tovi::testing::sandboxStores(), ::tovi::testing::processPools(),
                  serverRoutes(), {}, live);
    std::thread thread([&] { server.run(false); });
    const auto port = server.waitUntilListening();
    ASSERT_TRUE(port);

    service.scriptRegisteredDevice();
    RendezvousOptions options;
    options.base = [this] { return service.base(); };
    options.credentials = live.get();
    Rendezvous client(defaults, http, clock, options);

    // tok-1 is refused until registration stores it, then accepted. After reset it is refused
    // again while the main token still passes.
    EXPECT_EQ(healthStatus(*port, "tok-1"), 401);
    run([&](auto done) { client.registerIfNeeded(QStringLiteral("Desk"), done); });
    ASSERT_TRUE(client.isRegistered());
    EXPECT_EQ(healthStatus(*port, "tok-1"), 200);

    run([&](auto done) { client.reset(done); });
    EXPECT_EQ(healthStatus(*port, "tok-1"), 401);
    EXPECT_EQ(healthStatus(*port, "main-token"), 200);

    // Stop before joining so that run() returns and the thread can end.
    server.stop();
    thread.join();
}

} // namespace
} // namespace tovi::app::testing
