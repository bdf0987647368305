#pragma once
// The stores and run services of one process, built from its data folders where the program is
// wired (tovi-daemon's main, the application) and handed to every server it starts: the artifact
// store (its queue in the bulk class), the note store over it, the sessions cache, the run
// journals (their retention on `timer`), the runs' git worktrees, the push relay on a small pool of its own ("tovi.push") and the login shell's PATH.
// The programs build one and never destroy it: a run's threads may still archive, push or read
// the PATH while the process exits.
#include "platform/DataFolders.hpp"
#include "platform/WorkerPool.hpp"
#include "run/Dispatcher.hpp"
#include "run/GitWorktree.hpp"
#include "run/LoginShellPath.hpp"
#include "run/PushRelay.hpp"
#include "run/RunJournalRegistry.hpp"
#include "run/RunServices.hpp"
#include "sessions/SessionsCache.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tovi {

class NotificationCenter;
class Timer;

class ProcessServices {
public:
    // `notifications` hears the note store's changes; `userPool` runs the login shell's capture and
    // the run starts the system gives no thread of their own; `pushBase` and `shell` come from the
    // environment (pushRelayBaseFromEnvironment(), LoginShellPath::chooseShell()); `runSupervisor`
    // is the program every run's tool starts under (Dispatcher::findRunSupervisor()); `environment`
    // gives what each run's tool and each git command start from (processEnvironment());
    // `onComplete` is called for every finished run, on its termination thread. The references
    // must outlive this object.
    ProcessServices(const DataFolders& folders, NotificationCenter& notifications, Timer& timer, WorkerPool& userPool,
                    std::string_view pushBase, std::filesystem::path shell, std::string runSupervisor,
                    Subprocess::EnvironmentSource environment, Dispatcher::CompletionHook onComplete);
    ProcessServices(const ProcessServices&) = delete;
    ProcessServices& operator=(const ProcessServices&) = delete;

    ArtifactStore& artifacts() { return m_artifacts; }
    NoteStore& notes() { return m_notes; }
    SessionsCache& sessions() { return m_sessions; }
    RunJournalRegistry& journals() { return *m_journals; }
    const RunServices& runs() const { return m_runs; }
    // Shared with the runs, whose exit work may still finalise a worktree as the process ends.
    const std::shared_ptr<GitWorktree>& worktrees() const { return m_worktrees; }

private:
    ArtifactStore m_artifacts;
    NoteStore m_notes;
    SessionsCache m_sessions;
    const std::shared_ptr<RunJournalRegistry> m_journals;
    const std::shared_ptr<GitWorktree> m_worktrees;
    WorkerPool m_pushPool;
    PushRelay m_push;
    LoginShellPath m_loginShell;
    const RunServices m_runs;
};

} // namespace tovi
