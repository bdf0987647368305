/*
 * Wires a daemon Server for tests. Its stores come from the sandbox singleton unless a test
 * supplies its own runs, worktrees or journals. Each TestServer adds its own project index,
 * keep-awake bridge and journal registry, all driven by one ManualTimer. The constructor builds
 * these in dependency order, sets the peer address seam, starts run() on a thread, and returns
 * only once the server is listening.
 */
#include "support/TestServer.hpp"

#include <stdexcept>

#include "platform/UserDefaults.hpp"
#include "run/RunJournalRegistry.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestWorkerPool.hpp"

namespace tovi::testing {

// Every overload ends here. Notes, artifacts, sessions and settings always come from the
// SandboxServices instance; only the journals, runs and worktrees vary.
ServerStores sandboxStores(RunJournalRegistry& journals, const RunServices& runs, std::shared_ptr<GitWorktree> worktrees)
{
    SandboxServices& sandbox = SandboxServices::instance();
    return ServerStores{journals, sandbox.notes(),     sandbox.artifacts(), sandbox.sessions(), sandbox.settings(),
                        runs,     std::move(worktrees)};
}

// The shorter overloads fill in the sandbox's own worktrees, runs and journals, one argument at a
// time.
ServerStores sandboxStores(RunJournalRegistry& journals, const RunServices& runs)
{
    return sandboxStores(journals, runs, sandboxWorktrees());
}

ServerStores sandboxStores(RunJournalRegistry& journals, std::shared_ptr<GitWorktree> worktrees)
{
    return sandboxStores(journals, SandboxServices::instance().runs(), std::move(worktrees));
}

ServerStores sandboxStores(RunJournalRegistry& journals)
{
    return sandboxStores(journals, SandboxServices::instance().runs());
}

ServerStores sandboxStores() { return sandboxStores(SandboxServices::instance().journals()); }

std::shared_ptr<GitWorktree> sandboxWorktrees() { return SandboxServices::instance().worktrees(); }
ServerPools processPools() { return ServerPools{testProcessPools().userInitiated, testProcessPools().utility}; }

TestServer::TestServer(TestServerOptions options)
    : m_options(std::move(options))
{
    // The index and the journal registry both take m_timer, so their deadlines pass only when the
    // test advances timer().
    m_index = std::make_unique<ProjectIndex>(m_options.config, m_timer);
    m_bridge = std::make_unique<KeepAwakeBridge>([this] { return m_keepAwake.load(); },
                                                 [this](bool on) { m_keepAwake.store(on); });
    m_journals = RunJournalRegistry::makeForTesting(m_timer, RunJournalRegistry::kDefaultMaxJournals,
                                                    m_options.journalRetention);
    // With options.runs null, the runs come from the sandbox, so the test servers of one process
    // share them.
    m_server = std::make_unique<Server>(m_options.config, *m_index, m_options.lanPairCoordinator, *m_bridge,
                                        m_options.runs ? sandboxStores(*m_journals, *m_options.runs)
                                                       : sandboxStores(*m_journals),
                                        processPools(), m_options.routes, m_options.limits);
    // Set before the serving thread starts, so even the first request reports the test's address.
    PeerAddressSeam::set(m_server->contextForTesting(), m_options.peerAddress);
    m_thread = std::thread([this] {
        // An exception from run() is dropped so that only this thread ends, instead of the whole
        // test program terminating.
        try {
            m_server->run(false);
        } catch (const std::exception&) {
        }
    });
    auto port = m_server->waitUntilListening();
    if (!port) {
        // Joined before throwing, because destroying a joinable std::thread during unwinding would
        // call std::terminate.
        m_thread.join();
        throw std::runtime_error("test server did not start");
    }
    m_port = *port;
}

TestServer::~TestServer()
{
    // stop() comes first; otherwise join() would wait on a run() that never returns.
    m_server->stop();
    m_thread.join();
}

} // namespace tovi::testing
