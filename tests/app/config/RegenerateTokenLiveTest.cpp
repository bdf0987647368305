/*
 * Runs a real Server on a free port that shares one ServerCredentials object with AppConfig. It
 * sends /health requests to check that regenerateToken takes effect on the running server at once.
 * The server is built after the config, runs on its own thread, and is stopped before that thread
 * is joined.
 */
#include "core/config/AppConfig.hpp"

#include "http/Server.hpp"
#include "http/ServerCredentials.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovi::app {
namespace {

// Returns the HTTP status of an authorised /health request, or 0 when no response could be read.
int healthStatus(std::uint16_t port, const QString& token)
{
    tovi::testing::LoopbackClient client(port);
    client.send(tovi::testing::getRequest("/health", "authorization: Bearer " + token.toStdString() + "\r\n"));
    const auto response = client.readResponse();
    return response ? response->status : 0;
}

// The settings own the server's credentials: a regenerated token applies at once, no restart.
TEST(RegenerateTokenLive, TheOldTokenAndTheRendezvousTokenAreRefusedAtOnce)
{
    tovi::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    // Stored before AppConfig is built, so the rendezvous token is among the credentials it loads.
    defaults.set("tovi.rendezvous.token", "phone-token");
    auto credentials = std::make_shared<ServerCredentials>();
    AppConfig config(defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), nullptr,
                     credentials.get());

    Config snapshot = config.snapshot();
    // Port 0 lets the system pick a free port, which waitUntilListening then reports.
    snapshot.port = 0;
    snapshot.claudeBin = "/bin/false";
    ::tovi::testing::ManualTimer timer;
    ProjectIndex index(snapshot, timer);
    KeepAwakeBridge keepAwake([] { return true; }, [](bool) {});
    Server server(snapshot, index, nullptr, keepAwake, ::tovi::testing::sandboxStores(), ::tovi::testing::processPools(),
                  serverRoutes(), {}, credentials);
    // run blocks, so it has its own thread; the lambda holds server by reference, so the thread
    // must be joined before server goes out of scope.
    std::thread thread([&] { server.run(false); });
    const auto port = server.waitUntilListening();
    ASSERT_TRUE(port);

    const QString old = config.token();
    EXPECT_EQ(healthStatus(*port, old), 200);
    config.regenerateToken();
    EXPECT_EQ(healthStatus(*port, old), 401);
    EXPECT_EQ(healthStatus(*port, config.token()), 200);
    EXPECT_EQ(healthStatus(*port, QStringLiteral("phone-token")), 401); // handed out before, so revoked too

    // stop ends run, without which join would never return.
    server.stop();
    thread.join();
}

} // namespace
} // namespace tovi::app
