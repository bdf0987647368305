#pragma once
// One prepared git worktree for one run: where the run works, which repository and branch it
// belongs to, and the summary its commit message is made from. A plain value; copies share the
// lease that keeps other runs of the same note in the same repository (and the start-up pruning)
// of the GitWorktree that prepared it away from the worktree until its finalize() has run or the
// last copy is destroyed.
#include <memory>
#include <string>

namespace tovi {

class WorktreeLease; // defined with GitWorktree; releasing it wakes the next run of the note

struct WorktreeContext {
    std::string runDir;       // the worktree folder joined with the run folder's path in the repository
    std::string repoRoot;     // the repository's top-level folder as git reports it
    std::string branch;       // "tovi/" + the sanitised note id
    std::string worktreePath; // the worktree folder
    std::string summary;      // the text the commit message is made from

    std::shared_ptr<WorktreeLease> lease;
};

} // namespace tovi
