/*
 * Runs a real Server on its own thread and checks over loopback sockets which bearer or query
 * tokens /health accepts while a shared ServerCredentials holder changes underneath it. LiveServer
 * builds the config, index and keep-awake bridge the Server needs, starts run() on a thread, and
 * blocks until a listening port is reported. A port of 0 means start failed; the thread has then
 * been joined, so startError() can be read. Each health check opens a fresh connection, except in
 * the racing test, which keeps one connection open while the main thread swaps tokens.
 */
#include "http/Server.hpp"
#include "http/ServerCredentials.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/TestServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace tovi {
namespace {

using testing::getRequest;
using testing::LoopbackClient;

// A real server on a free port whose accepted tokens live in `credentials`.
class LiveServer {
public:
    explicit LiveServer(std::shared_ptr<ServerCredentials> credentials, std::string configToken = "config-token")
    {
        // Port 0 lets the operating system pick a free port; the real one comes back from
        // waitUntilListening().
        m_config.port = 0;
        m_config.token = std::move(configToken);
        m_config.claudeBin = "/bin/false";
        m_index = std::make_unique<ProjectIndex>(m_config, m_timer);
        m_bridge = std::make_unique<KeepAwakeBridge>([] { return true; }, [](bool) {});
        // The holder the test keeps is the one handed to the Server, so the test's later setToken
        // and setAltToken calls reach the running server; nullptr leaves the config token in
        // charge.
        m_server = std::make_unique<Server>(m_config, *m_index, nullptr, *m_bridge, testing::sandboxStores(),
                                            testing::processPools(), serverRoutes(), ServerLimits{},
                                            std::move(credentials));
        // A ServerStartError from run() is stored instead of escaping the thread, where an
        // uncaught exception would call std::terminate.
        m_thread = std::thread([this] {
            try {
                m_server->run(false);
            } catch (const ServerStartError& e) {
                m_startError = e.what();
            }
        });
        // An empty optional becomes 0, which the tests read as a failed start.
        m_port = m_server->waitUntilListening().value_or(0);
        if (m_port == 0)
            m_thread.join(); // run() failed: the error is recorded once the thread has ended
    }
    // stop() comes before the join so run() returns; the joinable check covers the constructor
    // having already joined after a failed start.
    ~LiveServer()
    {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::uint16_t port() const { return m_port; }
    const std::string& startError() const { return m_startError; }

    // Returns 0 when no response could be read, so a dropped connection fails the status check
    // instead of passing as a status.
    int healthStatus(const std::string& token) const
    {
        LoopbackClient client(m_port);
        client.send(getRequest("/health", "authorization: Bearer " + token + "\r\n"));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    }

private:
    Config m_config;
    ::tovi::testing::ManualTimer m_timer;
    std::unique_ptr<ProjectIndex> m_index;
    std::unique_ptr<KeepAwakeBridge> m_bridge;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    std::string m_startError;
};

TEST(LiveCredentials, TokenChangesApplyToTheNextRequestWithoutRestart)
{
    auto credentials = std::make_shared<ServerCredentials>("token-A");
    LiveServer server(credentials);
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.healthStatus("token-A"), 200);
    EXPECT_EQ(server.healthStatus("config-token"), 401); // the holder decides, not the config

    credentials->setToken("token-B");
    EXPECT_EQ(server.healthStatus("token-A"), 401);
    EXPECT_EQ(server.healthStatus("token-B"), 200);

    credentials->setAltToken("phone-token");
    EXPECT_EQ(server.healthStatus("phone-token"), 200);
    EXPECT_EQ(server.healthStatus("token-B"), 200);
    credentials->setAltToken("");
    EXPECT_EQ(server.healthStatus("phone-token"), 401);
    // Clearing the alternate token does not make an empty bearer match it.
    EXPECT_EQ(server.healthStatus(""), 401);

    credentials->setToken(""); // ignored: the server never runs without a token
    EXPECT_EQ(server.healthStatus("token-B"), 200);
}

TEST(LiveCredentials, QueryTokenIsCheckedAgainstTheHolderToo)
{
    auto credentials = std::make_shared<ServerCredentials>("token-A");
    LiveServer server(credentials);
    auto status = [&](const std::string& target) {
        LoopbackClient client(server.port());
        client.send(getRequest(target));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    };
    EXPECT_EQ(status("/health?t=token-A"), 200);
    credentials->setToken("token-B");
    EXPECT_EQ(status("/health?t=token-A"), 401);
    EXPECT_EQ(status("/health?t=token-B"), 200);
}

TEST(LiveCredentials, WithoutAHolderTheConfigTokensApply)
{
    LiveServer server(nullptr, "config-token");
    EXPECT_EQ(server.healthStatus("config-token"), 200);
    EXPECT_EQ(server.healthStatus("other"), 401);
}

TEST(LiveCredentials, AHolderWithoutATokenIsRefusedAtStart)
{
    // A default-constructed holder has no token, so start fails even though the config carries
    // one.
    LiveServer server(std::make_shared<ServerCredentials>(), "config-token");
    EXPECT_EQ(server.port(), 0);
    EXPECT_NE(server.startError().find("token is empty"), std::string::npos) << server.startError();
}

TEST(LiveCredentials, ChangesRacingAClientLoopingOnHealth)
{
    auto credentials = std::make_shared<ServerCredentials>("token-0");
    LiveServer server(credentials);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    // Both threads arrive before the token changes begin, so the client is connecting while they
    // run.
    std::latch started(2);
    std::thread client([&] {
        started.arrive_and_wait();
        LoopbackClient connection(server.port());
        while (!done) {
            connection.send(getRequest("/health", "authorization: Bearer token-0\r\n"));
            const auto response = connection.readResponse();
            ASSERT_TRUE(response);
            // Every answer during the changes must still be a complete 200 or 401, never a dropped
            // connection or another status.
            ASSERT_TRUE(response->status == 200 || response->status == 401) << response->status;
            ++answered;
        }
    });
    started.arrive_and_wait();
    // Stops after 300 answers or 100,000 rounds; odd rounds set token-1 and even rounds token-0,
    // and every third round (i = 0, 3, 6…) sets the alternate token to alt while the others clear
    // it.
    for (int i = 0; i < 100'000 && answered.load() < 300; ++i) {
        credentials->setToken(i % 2 ? "token-1" : "token-0");
        credentials->setAltToken(i % 3 ? "" : "alt");
    }
    // Let the client see a few answers after the last change.
    credentials->setToken("token-0");
    // Waits for five answers counted after the final change, so the client has seen the last state
    // before it is told to stop.
    const int seen = answered.load();
    while (answered.load() < seen + 5) {
        std::this_thread::yield();
    }
    done = true;
    client.join();
    // A fresh connection confirms that the last setToken held.
    EXPECT_EQ(server.healthStatus("token-0"), 200);
}

} // namespace
} // namespace tovi
