// Quick send reaches only a running server: its bound port and the token the server accepts now.
#include "core/server/DaemonEndpoint.hpp"
#include "http/ServerCredentials.hpp"
#include "support/app/FakeServerStatus.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

TEST(RunningServerEndpoint, OnlyARunningBoundServerWithTheLiveToken)
{
    testing::FakeServerStatus server;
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
