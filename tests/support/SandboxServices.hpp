#pragma once
// The stores and run services of a test program on its sandbox's data folder, built on first use
// as the programs build theirs once per process (ProcessServices), and never destroyed: a run's
// threads may outlive the test that started it. The note store posts to notifications(); servers
// built on them get settings() (a file of the sandbox's own) and run services that run no login
// shell and push to a closed port (TestRunServices).
#include "platform/DataFolders.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/ThreadTimer.hpp"
#include "platform/UserDefaults.hpp"
#include "run/ProcessServices.hpp"
#include "support/TestRunServices.hpp"

namespace tovi::testing {

class SandboxServices {
public:
    static SandboxServices& instance();

    NoteStore& notes() { return m_process.notes(); }
    ArtifactStore& artifacts() { return m_process.artifacts(); }
    SessionsCache& sessions() { return m_process.sessions(); }
    RunJournalRegistry& journals() { return m_process.journals(); }
    const RunServices& runs() const { return m_runs.runs(); }
    const std::shared_ptr<GitWorktree>& worktrees() const { return m_process.worktrees(); }
    const DataFolders& folders() const { return m_folders; }
    NotificationCenter& notifications() { return m_notifications; }
    UserDefaults& settings() { return m_settings; }

private:
    SandboxServices();
    const DataFolders m_folders;
    NotificationCenter m_notifications;
    UserDefaults m_settings;
    ThreadTimer m_timer; // the journals' retention
    ProcessServices m_process;
    TestRunServices m_runs;
};

} // namespace tovi::testing
