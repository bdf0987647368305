// Descriptors: the server raises its soft limit to the hard one, and when the process has none
// left it goes on answering on the connections it has, then accepts again once some are free.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/DescriptorLimit.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

void setSoftLimit(rlim_t soft)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

} // namespace

TEST(DescriptorLimit, ServerStartRaisesTheSoftLimitToTheHardOne)
{
    const auto before = descriptors::current();
    ASSERT_TRUE(before);
    if (before->hard < 512)
        GTEST_SKIP() << "hard limit too low to lower the soft one";
    setSoftLimit(256);
    {
        TestServer server;
        const auto now = descriptors::current();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->soft, now->hard);
    }
}

TEST(DescriptorLimit, OutOfDescriptorsTheOpenConnectionsKeepBeingAnswered)
{
    TestServer server;
    LoopbackClient kept{server.port()};
    ASSERT_TRUE(kept.send(getRequest("/health?t=" + server.token())));
    ASSERT_TRUE(kept.readResponse());
    // The store's start-up pass, which a new server queues on a worker, is over too before the
    // descriptors go (it runs once per store: this call waits for it or does it itself). With
    // none left, background work fails its own reads, and in a sanitized build every object type
    // the process meets for the first time reads as an "invalid vptr" (the checker opens a pipe to
    // verify a type and has none): only the work under test may run while the descriptors are
    // used up. Called twice: the store's queue lets go of the first call's task before it takes the
    // second, so that no first release of a task's state is left to run without descriptors.
    SandboxServices& sandbox = SandboxServices::instance();
    sandbox.artifacts().startupMaintenance(sandbox.notes());
    sandbox.artifacts().startupMaintenance(sandbox.notes());

    setSoftLimit(1024); // the raised limit may be huge: keep the filling below quick
    // Use up every descriptor: connections wait in the backlog, the server cannot accept them.
    std::vector<int> filler;
    for (;;) {
        const int fd = ::dup(0);
        if (fd < 0)
            break;
        filler.push_back(fd);
    }
    ASSERT_FALSE(filler.empty());
    ::close(filler.back()); // room for one client socket
    filler.pop_back();
    std::unique_ptr<LoopbackClient> waiting;
    ASSERT_NO_THROW(waiting = std::make_unique<LoopbackClient>(server.port()));

    // Answered for a while, long enough for the listener to retry accepting several times without
    // descriptors (each retry hands the next loop a socket to come).
    const auto answeringUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
    for (int i = 0; i < 3 || std::chrono::steady_clock::now() < answeringUntil; ++i) {
        ASSERT_TRUE(kept.send(getRequest("/health?t=" + server.token())));
        auto r = kept.readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r) << "an open connection went unanswered while descriptors ran out";
        EXPECT_EQ(r->status, 200);
    }
    for (int fd : filler)
        ::close(fd);
    // With descriptors free again, the waiting connection is accepted (the back-off retries).
    ASSERT_TRUE(waiting->send(getRequest("/health?t=" + server.token())));
    auto r = waiting->readResponse(tovi::testing::kPatience);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}
