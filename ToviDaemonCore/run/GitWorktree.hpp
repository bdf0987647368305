#pragma once
// Gives each note its own git worktree on the branch "tovi/<note id>" under
// paths::dataFolder()/"worktrees", captures a run's changes as a patch, commits them and
// fast-forwards them into the repository when that is safe, and prunes merged or orphaned
// worktrees at start. Every operation drives the git command-line tool, blocks the calling thread
// (up to 120 s per git process) and may be called from any thread, but never from an event loop.
// prepare() holds the note's worktree from its return until finalize() (or until the context's
// last copy is destroyed): a second run of the same note in the same repository waits its turn,
// and the runs of one note get it in the order their requests arrived.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/WorktreeContext.hpp"

namespace tovi {

class GitWorktree {
public:
    GitWorktree() = delete;

    // A context when `cwd` lies in a git repository and the worktree could be made or reused;
    // nullopt when the run is to stay in `cwd`. An absent or empty noteId gets a fresh UUID.
    // Blocks while another run of the same note in the same repository holds the worktree.
    static std::optional<WorktreeContext> prepare(const std::string& cwd, const std::optional<std::string>& noteId,
                                                  const std::string& summary);

    // A run's place in line among the runs of its note: taken when its request arrives.
    static std::uint64_t takeArrivalNumber();

    using ReadyHandler = std::function<void(std::optional<WorktreeContext>)>;
    // prepare() without a thread waiting for the note. Looks up the repository on the calling
    // thread; when no other run of the note in that repository holds the worktree, goes on there
    // and calls `ready` before it returns. Otherwise it returns at once: when the note is free the
    // waiting run with the lowest arrival number gets it, and its rest of prepare() and `ready`
    // run on a new thread of their own (never on the thread that released the note).
    static void prepareInTurn(const std::string& cwd, const std::optional<std::string>& noteId, const std::string& summary,
                              std::uint64_t arrival, ReadyHandler ready);

    // The worktree's changes as a patch (new files included), or git's error text. The bytes are
    // git's own and may hold text that is not UTF-8. Call before finalize().
    static std::string capturePatch(const WorktreeContext& context);

    // Commits the worktree's changes and fast-forwards the repository to them when it is clean and
    // on a branch; the worktree and branch are then removed and nothing is returned. Otherwise the
    // worktree stays and the result is the message for the user (sent as a "stderr" event). The
    // context's lease is released before it returns.
    static std::optional<std::string> finalize(const WorktreeContext& context);

    // Start-up clean-up of the worktrees folder: removes worktrees whose "tovi/" branch the
    // repository's HEAD contains and folders whose repository is gone. Leaves alone worktrees a run
    // of this process holds, worktrees with uncommitted changes and symbolic links; deletes
    // nothing when git cannot be started.
    static void pruneMerged();

    // "tovi/" branches and folder names: letters, numbers, "-" and "_" kept, any other character
    // becomes "-", at most 60 characters.
    static std::string sanitize(std::string_view noteId);
    // The first non-empty line of the summary, trimmed of spaces and tabs, at most 72 characters;
    // "dispatch" when that is empty.
    static std::string commitSummary(std::string_view summary);
    // paths::dataFolder()/"worktrees".
    static std::filesystem::path worktreesBase();

    // A git process running longer than this is killed and counts as failed (default 120 s).
    static void setGitTimeoutForTesting(std::chrono::milliseconds timeout);
    // Starts this file as git instead (nullopt: back to the usual choice).
    static void setGitExecutableForTesting(std::optional<std::filesystem::path> executable);
    // Called (on the waiting run's thread) each time a run is put in line behind another run of
    // its note; empty: nothing is called.
    static void setWaitObserverForTesting(std::function<void()> observer);
};

} // namespace tovi
