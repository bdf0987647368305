#pragma once
// The Claude Code tool's session logs: "<home>/.claude/projects/<folder>/<session id>.jsonl", one
// JSON record per line. enumerate() lists them newest first through SessionsCache (unchanged logs
// cost one stat, grown logs are counted from their old end, only new or shrunk logs are read from
// the start); transcript() reads one session's conversation. Both block their caller on file
// reads and are safe to call from several threads at once. Failures are silent: an empty list or
// nullopt. Only regular files are read, never blocking on a FIFO.
#include "sessions/SessionSummary.hpp"
#include "sessions/SessionTranscript.hpp"
#include "sessions/SessionsCache.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class SessionsCatalog {
public:
    SessionsCatalog() = delete;

    static constexpr std::size_t kHeadMaxBytes = 524288; // head summary reads at most this...
    static constexpr std::size_t kHeadChunk = 65536;     // ...in steps of this
    static constexpr std::size_t kHeadMaxLines = 80;
    static constexpr std::size_t kCountChunk = 1 << 20;         // line feeds are counted in these reads
    static constexpr std::size_t kTitleMaxCharacters = 80;      // user-perceived characters
    static constexpr std::size_t kTranscriptBudget = 100663296; // bytes of lines, 1 added per line
    static constexpr std::size_t kTranscriptMaxMessages = 4000;

    // "<homeFolder>/.claude/projects".
    static std::filesystem::path projectsRoot(const std::filesystem::path& homeFolder);

    // At most max(limit, 0) summaries of the logs under `projectsRoot`, newest first; the scan, the
    // cache update and its persist happen even for a limit of 0.
    static std::vector<SessionSummary> enumerate(std::int64_t limit, SessionsCache& cache,
                                                 const std::filesystem::path& projectsRoot);

    // The session whose log is "<folder>/<id>.jsonl" in the first project folder (in listing order)
    // that has one; nullopt when none has, or when the id is not one plain path component.
    static std::optional<SessionTranscript> transcript(std::string_view id, const std::filesystem::path& projectsRoot);

    // Helpers shared by the listing and the transcript reader.
    // The text of a message's "content": a string as is; the "text" of the "text" blocks of an
    // all-object array joined by line feeds; "" otherwise (content may be null for absent).
    static std::string extractText(const nlohmann::json* content);
    // Markup-opened texts, the tool's own notices and our deliverables paragraph: never a title or message.
    static bool isMetaText(std::string_view text);
    // The title a "user" record offers: its first line, at most 80 characters ("…" when cut).
    static std::optional<std::string> firstUserTitle(const nlohmann::json& record);
    // "repo-<uuid>" and "repo-<8+ hex digits>" give "repo".
    static std::string stripWorktreeSuffix(std::string_view name);
    static std::string cleanProject(std::string_view cwd, std::string_view dirName);
    // RFC 3339 date-time (fraction optional) to ms since 1970, truncated toward zero.
    static std::optional<std::int64_t> epochMs(const nlohmann::json* value);

    // Number of times a session log was opened for reading since the process started.
    static std::uint64_t logReadsForTesting();
};

} // namespace tovi
