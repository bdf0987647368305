#pragma once
// Gives each note its own git worktree on the branch "tovi/<note id>" in a folder of the worktrees
// root it is given, captures a run's changes as a patch, commits them and fast-forwards them into
// the repository when that is safe, and prunes merged or orphaned worktrees at start. Every
// operation drives the git command-line tool, blocks the calling thread (up to the time-out per
// git process) and may be called from any thread, but never from an event loop. The git steps
// that change a repository's worktrees, branches or checkout run one at a time per repository
// among the operations of this object; a worktree add or remove or a branch deletion that fails is
// tried up to 3 more times after a short random pause, and a removal that still fails is logged.
// prepare() holds the note's worktree from its return until finalize() (or until the context's
// last copy is destroyed): a second run of the same note in the same repository waits its turn,
// and the runs of one note get it in the order their requests arrived. Who holds which worktree
// is known to this object alone: the runs and the pruning of one root share one instance. What
// it has handed to other threads (a waiting run, a context's lease) keeps what it needs alive, so
// the object may go before them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Subprocess.hpp"
#include "run/WorktreeContext.hpp"

namespace tovi {

class WorkerPool;

class GitWorktree {
public:
    struct Options {
        // The git program; empty: /usr/bin/git when it can be run, else "git" looked up on PATH.
        std::filesystem::path git;
        // A git process running longer than this is killed and counts as failed.
        std::chrono::milliseconds timeout{120'000};
        // Called (on the waiting run's thread) each time a run is put in line behind another run
        // of its note; empty: nothing is called.
        std::function<void()> waitObserver;
        // Starts a waiting run when the system gives no new thread for it; none: the start gets a
        // plain thread (failing to make one throws, as std::thread does).
        WorkerPool* startFallback = nullptr;
        // Waits the given random pause (50 to 250 ms) before a failed worktree add or remove or
        // branch deletion is tried again; empty: the calling thread sleeps for it.
        std::function<void(std::chrono::milliseconds)> retryPause;
    };

    // `root`: the folder the worktrees are made in (made when the first run needs it). An empty
    // root makes no worktrees: every run stays in its folder and the pruning does nothing.
    // `environment` gives what each git command starts from (the programs pass the process's own,
    // processEnvironment()); git's repository variables are taken out of it.
    GitWorktree(std::filesystem::path root, Subprocess::EnvironmentSource environment);
    GitWorktree(std::filesystem::path root, Subprocess::EnvironmentSource environment, Options options);
    ~GitWorktree();
    GitWorktree(const GitWorktree&) = delete;
    GitWorktree& operator=(const GitWorktree&) = delete;

    // A context when `cwd` lies in a git repository and the worktree could be made or reused;
    // nullopt when the run is to stay in `cwd`. An absent or empty noteId gets a fresh UUID.
    // Blocks while another run of the same note in the same repository holds the worktree.
    std::optional<WorktreeContext> prepare(const std::string& cwd, const std::optional<std::string>& noteId,
                                           const std::string& summary);

    // A run's place in line among the runs of its note: taken when its request arrives.
    std::uint64_t takeArrivalNumber();

    using ReadyHandler = std::function<void(std::optional<WorktreeContext>)>;
    // prepare() without a thread waiting for the note. Looks up the repository on the calling
    // thread; when no other run of the note in that repository holds the worktree, goes on there
    // and calls `ready` before it returns. Otherwise it returns at once: when the note is free the
    // waiting run with the lowest arrival number gets it, and its rest of prepare() and `ready`
    // run on a new thread of their own (never on the thread that released the note).
    void prepareInTurn(const std::string& cwd, const std::optional<std::string>& noteId, const std::string& summary,
                       std::uint64_t arrival, ReadyHandler ready);

    // The worktree's changes as a patch (new files included), or git's error text. The bytes are
    // git's own and may hold text that is not UTF-8. Call before finalize().
    std::string capturePatch(const WorktreeContext& context);

    // Commits the worktree's changes and fast-forwards the repository to them when it is clean and
    // on a branch; the worktree and branch are then removed and nothing is returned. Otherwise the
    // worktree stays and the result is the message for the user (sent as a "stderr" event). The
    // context's lease is released before it returns.
    std::optional<std::string> finalize(const WorktreeContext& context);

    // Start-up clean-up of the worktrees folder: removes worktrees whose "tovi/" branch the
    // repository's HEAD contains and folders whose repository is gone. Leaves alone worktrees a run
    // holds (prepared by this object), worktrees a live process works in, worktrees with
    // uncommitted changes and symbolic links; deletes nothing when git cannot be started.
    void pruneMerged();

    // "tovi/" branches and folder names: letters, numbers, "-" and "_" kept, any other character
    // becomes "-", at most 60 characters.
    static std::string sanitize(std::string_view noteId);
    // The first non-empty line of the summary, trimmed of spaces and tabs, at most 72 characters;
    // "dispatch" when that is empty.
    static std::string commitSummary(std::string_view summary);
    // The folder the worktrees are made in.
    const std::filesystem::path& root() const;

private:
    struct State;
    const std::shared_ptr<State> m_state; // shared with waiting runs and leases
};

} // namespace tovi
