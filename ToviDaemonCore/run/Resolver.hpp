#pragma once
// Decides which indexed project a note's prompt speaks of: every project is scored by whole-word
// matches of its name, its name's tokens and its package name, a weaker substring rule and a bonus
// for words shared with its README line, and the best one is returned. A pure function of its
// arguments: no I/O and no state besides a constant name set; callable from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "index/Project.hpp"
#include "run/RouteHit.hpp"

namespace tovi {

class Resolver {
public:
    Resolver() = delete;

    // `projects` in the index's order (newest first). nullopt when the prompt or the list is
    // empty, or when no project scores.
    static std::optional<RouteHit> resolve(std::string_view prompt, const std::vector<Project>& projects);

    // The 30 lower-case folder names that never count as a project-name match.
    static const std::unordered_set<std::string_view>& genericNames();

    // Exposed for tests. Runs of letters and numbers (any script), in order, repetitions kept.
    static std::vector<std::string> tokenize(std::string_view text);
    // True when `word` occurs in `text` with no letter or number just before or after it.
    static bool matchesWord(std::string_view word, std::string_view text);
};

} // namespace tovi
