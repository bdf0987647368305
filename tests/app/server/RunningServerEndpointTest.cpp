// Quick send reaches only a running server: its bound port and the token the server accepts now.
#include "core/server/DaemonEndpoint.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "http/ServerCredentials.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

class StatusStub final : public ServerStatusReader {
public:
    ServerStatus serverStatus() const override { return status; }
    bool bootPending() const override { return false; }
    int runningPort() const override { return port; }
    ServerStatus status;
    int port = 0;
};

TEST(RunningServerEndpoint, OnlyARunningBoundServerWithTheLiveToken)
{
    StatusStub server;
    tovi::ServerCredentials credentials("first-token");
    RunningServerEndpoint source(server, credentials);
    EXPECT_FALSE(source.daemonEndpoint());

    server.status.state = ServerState::running;
    EXPECT_FALSE(source.daemonEndpoint()); // not bound yet
    server.port = 9876;
    ASSERT_TRUE(source.daemonEndpoint());
    EXPECT_EQ(source.daemonEndpoint()->port, 9876);
    EXPECT_EQ(source.daemonEndpoint()->token, QStringLiteral("first-token"));
    credentials.setToken("second-token");
    EXPECT_EQ(source.daemonEndpoint()->token, QStringLiteral("second-token"));

    for (ServerState state : {ServerState::failed, ServerState::stopped, ServerState::starting}) {
        server.status.state = state;
        EXPECT_FALSE(source.daemonEndpoint());
    }
}

} // namespace
} // namespace tovi::app
