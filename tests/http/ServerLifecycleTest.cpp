// The server's start and end as its host sees them: the one listening line, a failed bind that
// prints nothing and leaves no loop thread behind, POST /keep-awake answering what the
// application's reader returns after its writer ran, and the stores' queues at their priority.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/WorkerPool.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/Patience.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

std::size_t threadCount()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// The scheduling policy of each of the process's threads, by thread name.
// Each thread's name with its scheduling policy and nice value.
std::multimap<std::string, std::pair<int, int>> threadPolicies()
{
    std::multimap<std::string, std::pair<int, int>> policies;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        const int tid = std::stoi(task.path().filename().string());
        const int policy = ::sched_getscheduler(tid);
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
        if (policy >= 0 && errno == 0)
            policies.emplace(name, std::pair(policy, nice));
    }
    return policies;
}

// Keeps the background work of construction (the pools) from starting threads while a test counts
// them; the sandbox's login shell is never run.
void settleBackgroundThreads()
{
    (void)testProcessPools();
    (void)tovi::testing::SandboxServices::instance();
}

} // namespace

TEST(ServerLifecycle, StartWritesExactlyOneListeningLine)
{
    settleBackgroundThreads();
    ::testing::internal::CaptureStdout();
    std::uint16_t port = 0;
    {
        TestServer server;
        port = server.port();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_GT(port, 0);
    EXPECT_EQ(out, "  Tovi daemon listening on :" + std::to_string(port) + "\n");
}

TEST(ServerLifecycle, FailedBindPrintsNothingAndLeavesNoLoopThreads)
{
    settleBackgroundThreads();
    TestServer holder; // keeps its port taken
    Config config = TestServerOptions::defaultConfig();
    config.port = holder.port();
    ::tovi::testing::ManualTimer timer;
    ProjectIndex index(config, timer);
    KeepAwakeBridge bridge([] { return true; }, [](bool) {});
    Server server(config, index, nullptr, bridge, sandboxStores(), processPools(), serverRoutes());
    const std::size_t before = threadCount();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(server.run(false), ServerStartError);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    // A thread that has returned may still be on its way out of the process's task list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadCount() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(threadCount(), before);
    // The port is still served by its holder.
    LoopbackClient client(holder.port());
    ASSERT_TRUE(client.send(getRequest("/keep-awake?t=secret-token")));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(ServerLifecycle, KeepAwakeSetAnswersTheReaderNotTheValueSent)
{
    std::mutex mutex;
    std::vector<bool> written;
    std::atomic<int> reads{0};
    // The application may refuse a change: its reader reports the switch as it really is.
    KeepAwakeBridge bridge(
        [&] {
            ++reads;
            return true;
        },
        [&](bool on) {
            std::lock_guard lock(mutex);
            written.push_back(on);
        });
    Config config = TestServerOptions::defaultConfig();
    ::tovi::testing::ManualTimer timer;
    ProjectIndex index(config, timer);
    Server server(config, index, nullptr, bridge, sandboxStores(), processPools(), serverRoutes());
    std::thread runner([&] {
        try {
            server.run(false);
        } catch (const std::exception&) {
        }
    });
    const auto port = server.waitUntilListening();
    std::optional<RawResponse> r;
    if (port) {
        // (No ASSERT before stop(): the runner thread must be joined.)
        LoopbackClient client(*port);
        if (client.send(postRequest("/keep-awake", "{\"enabled\":false}", "Authorization: Bearer secret-token\r\n")))
            r = client.readResponse();
    }
    server.stop();
    runner.join();
    ASSERT_TRUE(port);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"enabled\":true}");
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, std::vector<bool>{false});
    EXPECT_EQ(reads.load(), 1);
}

// A rebuild of a large scan root held just as it publishes its list: "/health" keeps answering
// (with the list it had) on every loop meanwhile.
TEST(ServerLifecycle, HealthAnswersWhileARebuildIsHeld)
{
    TempDir roots;
    for (int i = 0; i < 20'000; ++i)
        std::filesystem::create_directories(roots / ("f" + std::to_string(i / 100)) / std::to_string(i % 100));
    TestServerOptions options;
    options.config.scanRoots = {roots.path().string()};
    options.config.scanDepth = 2;
    TestServer server(options);

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.index().setPublishHookForTesting([&entered, released] {
        entered.set_value();
        released.wait();
    });
    ::testing::internal::CaptureStdout();
    std::thread rebuild([&] { server.index().rebuild(); });
    struct Release { // also when an assertion below ends the test early
        std::promise<void>& release;
        std::thread& rebuild;
        bool done = false;
        void operator()()
        {
            if (!std::exchange(done, true)) {
                release.set_value();
                rebuild.join();
            }
        }
        ~Release() { (*this)(); }
    } finishRebuild{release, rebuild};
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    for (int i = 0; i < 16; ++i) { // new connections spread over the loops
        LoopbackClient client{server.port()};
        ASSERT_TRUE(client.send(getRequest("/health?t=" + server.token())));
        auto r = client.readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r) << "no answer while the rebuild is held";
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("\"projects\":0"), std::string::npos) << r->body;
    }
    finishRebuild();
    ::testing::internal::GetCapturedStdout();
    LoopbackClient client{server.port()};
    ASSERT_TRUE(client.send(getRequest("/health?t=" + server.token())));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("\"projects\":20200"), std::string::npos) << r->body;
}

// The start-up maintenance runs on the background-class utility pool and is the first to use the
// shared stores: their queues, which the archive routes and every run's archiving and ingest wait
// on, never inherit its background class and nice value (a thread inherits its creator's); the artifact store's runs
// in the batch class.
TEST(ServerLifecycle, StoreQueuesRunAtTheirPriority)
{
    TestServer server;
    // A queue's thread takes its name and class as it starts, which may be after the server is up
    // on a busy machine; both are set before it runs its first task, so one call on each waits.
    (void)tovi::testing::SandboxServices::instance().notes().listNotes();
    (void)tovi::testing::SandboxServices::instance().artifacts().totalStoredBytes();
    const auto policies = threadPolicies();
    const int started = startedNice(); // what normal and bulk threads keep
    const std::pair<const char*, std::pair<int, int>> kQueues[] = {{"tovi.notestore", {SCHED_OTHER, started}},
                                                                   {"tovi.artifactst", {SCHED_BATCH, started}}};
    for (const auto& [queue, policy] : kQueues) {
        SCOPED_TRACE(queue);
        const auto [first, last] = policies.equal_range(queue);
        ASSERT_NE(first, last) << "the store's queue was not made with the server";
        for (auto it = first; it != last; ++it)
            EXPECT_EQ(it->second, policy);
    }
}
