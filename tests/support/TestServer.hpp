#pragma once
// A daemon server for tests: listens on a port the system picks (loopback clients reach it through
// port()), with an empty project index, a keep-awake flag held in memory and a journal registry of
// its own. Their timers wait on timer(), which moves only when the test advances it. Runs on a
// thread of its own; the destructor stops it and waits for run() to return.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "config/Config.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/GitWorktree.hpp"
#include "run/RunJournalRegistry.hpp"
#include "support/ManualTimer.hpp"
#include "support/TestEnvironment.hpp"

namespace tovi::testing {

// The sandbox's stores (SandboxServices) with `journals`, `runs` and `worktrees`, or with the
// sandbox's own.
ServerStores sandboxStores(RunJournalRegistry& journals, const RunServices& runs, std::shared_ptr<GitWorktree> worktrees);
ServerStores sandboxStores(RunJournalRegistry& journals, const RunServices& runs);
ServerStores sandboxStores(RunJournalRegistry& journals, std::shared_ptr<GitWorktree> worktrees);
ServerStores sandboxStores(RunJournalRegistry& journals);
ServerStores sandboxStores();
// The worktrees of every test server of this process that is given no others: in the sandbox.
std::shared_ptr<GitWorktree> sandboxWorktrees();
// Request and maintenance pools as the programs build theirs (testProcessPools()).
ServerPools processPools();

struct TestServerOptions {
    Config config = defaultConfig();
    ServerLimits limits = {};
    std::chrono::milliseconds journalRetention{60'000};
    RouteTable routes = serverRoutes(); // a test's own routes go before the daemon's (append)
    LANPairCoordinator* lanPairCoordinator = nullptr;
    // The peer address requests report ("": the loopback socket's own, which pairing refuses).
    std::string peerAddress;
    // What the server's runs use; null: the sandbox's (SandboxServices).
    const RunServices* runs = nullptr;

    static Config defaultConfig()
    {
        Config c;
        c.port = 0;
        c.token = "secret-token";
        c.claudeBin = "/bin/false";
        c.homeFolder = (sandboxRoot() / "home").string();
        return c;
    }
};

// Sets the peer address a server's requests report (the seam of ServerContext).
class PeerAddressSeam {
public:
    static void set(ServerContext& context, std::string address)
    {
        context.peerAddressForTesting.m_address = std::move(address);
    }
};

class TestServer {
public:
    explicit TestServer(TestServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const { return m_port; }
    const std::string& token() const { return m_options.config.token; }
    RunJournalRegistry& journals() { return *m_journals; }
    ProjectIndex& index() { return *m_index; }
    ManualTimer& timer() { return m_timer; }
    std::atomic<bool>& keepAwakeFlag() { return m_keepAwake; }
    Server& server() { return *m_server; }

private:
    TestServerOptions m_options;
    std::atomic<bool> m_keepAwake{true};
    ManualTimer m_timer;
    std::unique_ptr<ProjectIndex> m_index;
    std::unique_ptr<KeepAwakeBridge> m_bridge;
    std::shared_ptr<RunJournalRegistry> m_journals;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
};

} // namespace tovi::testing
