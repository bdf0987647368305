#include "run/ProcessServices.hpp"

namespace tovi {
namespace {

// Pushes have a pool of their own: a relay that hangs for its 60 s time-out must not hold up
// other background work on the process's pools.
constexpr unsigned kPushThreads = 4;

} // namespace

ProcessServices::ProcessServices(const DataFolders& folders, NotificationCenter& notifications, Timer& timer,
                                 WorkerPool& userPool, std::string_view pushBase, std::filesystem::path shell,
                                 std::string runSupervisor, Subprocess::EnvironmentSource environment,
                                 Dispatcher::CompletionHook onComplete)
    // Its queue does bulk file work that a finished run's "done" waits for: the batch class, never
    // the idle one, which a busy machine would starve.
    : m_artifacts(folders.artifacts, threads::Priority::bulk)
    , m_notes(notifications, folders.notes, &m_artifacts)
    , m_sessions(folders.sessionsCache)
    , m_journals(std::make_shared<RunJournalRegistry>(timer, RunJournalRegistry::kDefaultMaxJournals,
                                                      RunJournalRegistry::kDefaultRetention))
    , m_worktrees(std::make_shared<GitWorktree>(folders.worktrees, environment,
                                                GitWorktree::Options{.startFallback = &userPool}))
    , m_pushPool("tovi.push", kPushThreads)
    , m_push(pushBase, m_pushPool)
    , m_loginShell(std::move(shell), userPool)
    , m_runs{
          folders, userPool, m_loginShell, m_push, std::move(onComplete), std::move(runSupervisor), std::move(environment)}
{
}

} // namespace tovi
