#pragma once
// What the dispatch-complete hook learns about one finished run: the prompt's one-line summary,
// the tool's exit code (the signal number when a signal ended it), the folder it ran in and how
// long it took from just before the launch to the hook call, and whether the note archive failed to
// keep it (archived is false only then; runs that are not archived at all count as archived).
// An immutable value.
#include <cstdint>
#include <string>

namespace tovi {

struct DispatchCompletion {
    std::string promptSummary;
    std::int32_t exitCode = 0;
    std::string cwd;
    std::int64_t durationMs = 0;
    bool archived = true;
    std::string noteTitle;    // set when archived is false
    std::string archiveError; // set when archived is false

    bool operator==(const DispatchCompletion&) const = default;
};

} // namespace tovi
