#pragma once
// Finds the Claude Code session of an archived run by the tool's own session logs: one
// "<id>.jsonl" per conversation in "<projects root>/<cwd with every '/' and '.' as '-'>". The log
// modified nearest the run's interval [startedAt, startedAt + durationMs] (distance 0 inside it)
// wins when that distance is under 1,800 s; of equal distances the one listed first. Reads only
// names and modification times. Blocks on the file system; any thread.
#include "platform/Iso8601.hpp"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovi::app {

inline constexpr double kClaudeSessionWindowSeconds = 1800;

// "/home/dev/my.app" -> "-home-dev-my-app"; every other character stays.
QString claudeProjectFolderName(const QString& cwd);

// `projectsRoot`: SessionsCatalog::projectsRoot(home folder) in the app.
std::optional<QString> resolveClaudeSession(const std::filesystem::path& projectsRoot, const QString& cwd,
                                            SystemTime startedAt, std::int64_t durationMs);

} // namespace tovi::app
