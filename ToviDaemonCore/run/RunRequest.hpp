#pragma once
// A phone's POST "/run" request as the run pipeline reads it, the route it is given, and the
// launch of the run once its event stream is open. Parsing and routing are pure (routing reads
// no files); launch() returns at once and does the rest on a new thread of its own: the
// route choice, the attachments and the staging folder, the sink chain and its "route" event, the
// git worktree and the dispatch. From then on the run lives without the connection; every event reaches clients
// through the journal sink that launch() is given.
#include "index/Project.hpp"
#include "run/JournalSink.hpp"
#include "run/NoteArchivingSink.hpp"
#include "run/RunServices.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace tovi {

class Dispatcher;
class GitWorktree;

struct RunAttachment {
    std::string path;                // not empty
    std::optional<std::string> name; // present when the request gave a string
};

// The route object: the run's folder and how it was chosen. Sent as the "route" event.
struct RunRoute {
    enum class Source { pinned, automatic, fallback };
    std::string cwd;
    std::string name;
    Source source = Source::fallback;
    double confidence = 0; // pinned 1, fallback 0
    std::int64_t score = 0;
    std::string runId;

    // Members "cwd", "name", "confidence", "score", "source" and "runId"; pinned and fallback
    // routes carry their confidence and score as integers.
    nlohmann::json jsonObject() const;

    // The request's "cwd" when not empty, else the resolver's pick, else `homeFolder`.
    static RunRoute choose(const std::optional<std::string>& cwd, const std::string& prompt,
                           const std::vector<Project>& projects, const std::string& homeFolder);
};

struct RunRequest {
    // The journal cap of every run.
    static constexpr std::int64_t kJournalMaxBytes = 8'388'608;

    enum class ParseError { badJson, missingPrompt, badSessionId };

    std::string prompt;
    std::optional<std::string> cwd;
    std::optional<std::string> sessionId;
    std::optional<std::string> pushToken;
    std::optional<std::string> noteId;
    std::optional<std::string> noteTitle;
    std::string displayPrompt;
    bool ephemeral = false;
    std::string installId;
    std::vector<RunAttachment> attachments;

    // A member of another JSON type than expected counts as absent. A "sessionId" that is a
    // non-empty string but not a plain id is refused (it would reach the tool's command line).
    static tl::expected<RunRequest, ParseError> parse(std::string_view body);
    // The plain-text body of a parse error's 400 answer.
    static std::string_view errorText(ParseError error);

    // "noteId" when present (even empty), else "sessionId" when present, else a new UUID.
    std::string archiveNoteId() const;

    // ASCII letters, digits, "-" and "_", not starting with "-".
    static bool isPlainSessionId(std::string_view id);
};

// The paragraph appended to the tool prompt that names the run's staging folder.
std::string deliverablesDirective(const std::string& stagingFolder);

// The attachments block of the tool prompt and the folders the tool may read them from.
struct AttachmentBlock {
    std::string promptText;           // empty when no attachment was usable
    std::vector<std::string> folders; // distinct, in first-seen order
};
// Attachments whose path names an existing file or folder give a line each; their parent folders
// are handed to the tool only when, with symbolic links resolved, they lie under `uploads` (the
// phones' uploads folder) or a scan root (others are left out with a "[dispatcher] " line); a
// leading "~" of a root is `homeFolder`. Reads the file system.
AttachmentBlock attachmentBlock(const std::vector<RunAttachment>& attachments, const std::filesystem::path& uploads,
                                const std::vector<std::string>& scanRoots, const std::filesystem::path& homeFolder);

struct RunLaunch {
    RunRequest request;
    std::string runId;
    // The published project list. The start chooses the run's route from it: scoring a list of
    // thousands of folders is no work for an event loop.
    std::shared_ptr<const std::vector<Project>> projects;
    std::shared_ptr<JournalSink> journalSink;
    Dispatcher& dispatcher; // must outlive the launch (the server keeps it for its lifetime)
    std::vector<std::string> scanRoots;
    std::string homeFolder;                      // the route when nothing else is chosen; "~" of a scan root
    ArchiveStores stores;                        // the run is staged in and archived into these
    std::shared_ptr<Dispatcher> dispatcherOwner; // when set, keeps `dispatcher` alive until the start has run
    std::shared_ptr<GitWorktree> worktrees;      // gives the run its worktree; kept until its exit work has run
    const RunServices& services;                 // the uploads folder, the start's fallback pool, the push relay
};

// Hands the run's start to a new thread of its own (it waits for git) and returns. A start whose
// note an earlier run in the same repository still holds gives that thread back and goes on, on
// a new one, once the runs of the note that arrived before it have finished.
void launchRun(RunLaunch launch);

} // namespace tovi
