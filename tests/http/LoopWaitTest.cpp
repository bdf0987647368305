// Routes that wait for a store never hold up their event loop: while the note store's queue is
// held by a slow write, a "/note/<id>" request waits off the loop and every loop keeps answering.
// Scoring the project list for "/resolve" (a tenth of a second for 20,000 folders) is off the loop too.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/WorkerPool.hpp"
#include "store/NoteStore.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

TEST(LoopWait, ArchiveRouteWaitsForTheStoreOffTheLoop)
{
    TestServer server;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    tovi::testing::SandboxServices::instance().notes().setFileWriterForTesting([&](const std::filesystem::path& path,
                                                                                   std::string_view bytes) {
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait(); // holds the store's queue, like a slow disk
        }
        return files::atomicWrite(path, bytes);
    });
    std::thread writer([] {
        (void)tovi::testing::SandboxServices::instance().notes().recordRun("loop-wait-note", "",
                                                                           NoteRun{.id = "loop-wait-run", .tools = {}});
    });
    entered.get_future().wait();

    LoopbackClient waiting{server.port()};
    ASSERT_TRUE(waiting.send(getRequest("/note/loop-wait-note?t=" + server.token())));
    // One connection per loop and more: each lands on a loop, possibly the waiting request's own.
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
        LoopbackClient client{server.port()};
        ASSERT_TRUE(client.send(getRequest("/health?t=" + server.token())));
        auto r = client.readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r) << "a loop waited for the store";
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_FALSE(waiting.readResponse(std::chrono::milliseconds(0))); // still waiting for the held store, off the loop

    release.set_value();
    writer.join();
    tovi::testing::SandboxServices::instance().notes().setFileWriterForTesting(nullptr);
    auto answer = waiting.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("loop-wait-run"), std::string::npos) << answer->body;
}

TEST(LoopWait, ResolveScoresTheIndexOffTheLoop)
{
    TestServer server;
    // Every worker of the request pool held (more holders than it has workers; the rest queue).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (unsigned i = 0; i < 2 * threads::availableCores() + 4; ++i)
        processPools().requests.async([released] { released.wait(); });
    struct Release { // also when an assertion below ends the test early
        std::promise<void>& release;
        bool done = false;
        void operator()()
        {
            if (!std::exchange(done, true))
                release.set_value();
        }
        ~Release() { (*this)(); }
    } releasePool{release};

    LoopbackClient resolving{server.port()};
    ASSERT_TRUE(resolving.send(postRequest("/resolve?t=" + server.token(), R"({"prompt":"fix the parser"})")));
    for (unsigned i = 0; i < 2 * threads::availableCores(); ++i) { // each loop, possibly the resolve's own
        LoopbackClient client{server.port()};
        ASSERT_TRUE(client.send(getRequest("/health?t=" + server.token())));
        auto r = client.readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r) << "a loop waited";
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_FALSE(resolving.readResponse(std::chrono::milliseconds(0))); // scoring waits for the held pool

    releasePool();
    auto answer = resolving.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("\"source\":\"fallback\""), std::string::npos) << answer->body;
}
