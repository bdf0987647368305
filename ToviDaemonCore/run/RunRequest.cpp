/*
 * Parses a run request's JSON body, picks the folder a run works in, assembles the tool prompt and
 * launches the run. launchRun() takes an arrival number and moves the start onto a new thread.
 * There, startRunOnThisThread() routes the prompt, adds the attachment and deliverables text, and
 * builds the sink chain: archiving sink, then push sink, then the journal sink. It then writes the
 * "route" event and asks the worktree service to prepare in arrival order. The worktree callback
 * calls dispatchPreparedStart(), which hands prompt, folder and sinks to the dispatcher, with an
 * exit handler that captures and finalizes the worktree.
 */
#include "run/RunRequest.hpp"

#include "platform/Files.hpp"
#include "platform/JsonText.hpp"
#include "platform/PathNames.hpp"
#include "platform/Paths.hpp"
#include "platform/Threads.hpp"
#include "platform/Uuid.hpp"
#include "run/Dispatcher.hpp"
#include "run/GitWorktree.hpp"
#include "run/PushNotifyingSink.hpp"
#include "run/PushRelay.hpp"
#include "run/Resolver.hpp"
#include "store/ArtifactStore.hpp"
#include "store/Deliverables.hpp"
#include "store/NoteStore.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace tovi {

// No line the dispatcher relays is bigger than a run's journal.
static_assert(Dispatcher::kMaxOutputLineFrameBytes == RunRequest::kJournalMaxBytes);

namespace {

namespace fs = std::filesystem;

// A key that is absent or not a string counts as unset, so a wrong type is ignored rather than
// rejected.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Trailing slashes are stripped first, but a lone "/" is kept. "a/b/" gives "a", "file" gives ".",
// and "/x" gives "/".
std::string parentFolder(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

// As GET "/file" resolves paths: a leading "~" is `homeFolder`, a relative path is taken from
// the current folder, and symbolic links, "." and ".." are resolved. nullopt when it does not exist.
std::optional<std::string> resolvedPath(const std::string& path, const fs::path& homeFolder)
{
    // An empty path resolves to nothing rather than to the current folder.
    if (path.empty())
        return std::nullopt;
    fs::path expanded(path);
    // Only "~" alone or "~/..." is expanded; "~name" stays a relative path. For "~", the substr
    // start is clamped to the length, so the result is the home folder itself once canonicalized.
    if (path == "~" || path.starts_with("~/"))
        expanded = homeFolder / path.substr(std::min<std::size_t>(path.size(), 2));
    std::error_code error;
    const fs::path absolute = fs::absolute(expanded, error);
    if (error)
        return std::nullopt;
    // The error_code overloads never throw. canonical() fails for a path that does not exist,
    // which is how such paths become nullopt.
    const fs::path canonical = fs::canonical(absolute, error);
    if (error)
        return std::nullopt;
    return canonical.string();
}

bool isWithin(const std::string& path, const std::string& root)
{
    if (path == root)
        return true;
    // A separator is required after the root, so "/data2" is not within "/data". A root already
    // ending in "/" is used as is.
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix);
}

} // namespace

// --- Request -----------------------------------------------------------------------------------

bool RunRequest::isPlainSessionId(std::string_view id)
{
    // An id starting with "-" is refused even though "-" is allowed later. Otherwise only ASCII
    // letters, digits, "-" and "_" pass.
    if (id.empty() || id.front() == '-')
        return false;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

tl::expected<RunRequest, RunRequest::ParseError> RunRequest::parse(std::string_view body)
{
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return tl::unexpected(ParseError::badJson);

    RunRequest request;
    std::optional<std::string> prompt = stringMember(json, "prompt");
    // An empty prompt counts as missing.
    if (!prompt || prompt->empty())
        return tl::unexpected(ParseError::missingPrompt);
    request.prompt = std::move(*prompt);

    request.sessionId = stringMember(json, "sessionId");
    // An empty sessionId is kept as given and passes; only a non-empty one must be plain.
    if (request.sessionId && !request.sessionId->empty() && !isPlainSessionId(*request.sessionId))
        return tl::unexpected(ParseError::badSessionId);

    request.cwd = stringMember(json, "cwd");
    request.pushToken = stringMember(json, "pushToken");
    request.noteId = stringMember(json, "noteId");
    request.noteTitle = stringMember(json, "noteTitle");
    // displayPrompt falls back to the prompt, so it is never unset.
    request.displayPrompt = stringMember(json, "displayPrompt").value_or(request.prompt);
    // ephemeral is read only when it is a JSON boolean; any other value leaves the default.
    if (const auto found = json.find("ephemeral"); found != json.end() && found->is_boolean())
        request.ephemeral = found->get<bool>();
    request.installId = stringMember(json, "installId").value_or("");

    // Attachment items that are not objects or lack a non-empty string path are skipped silently.
    // The rest keep their order.
    if (const auto found = json.find("attachments"); found != json.end() && found->is_array()) {
        for (const nlohmann::json& item : *found) {
            if (!item.is_object())
                continue;
            std::optional<std::string> path = stringMember(item, "path");
            if (!path || path->empty())
                continue;
            request.attachments.push_back({std::move(*path), stringMember(item, "name")});
        }
    }
    return request;
}

std::string_view RunRequest::errorText(ParseError error)
{
    switch (error) {
    case ParseError::badJson:
        return "bad json";
    case ParseError::missingPrompt:
        return "missing prompt";
    case ParseError::badSessionId:
        return "bad sessionId";
    }
    // Reached only for a value outside the listed enumerators.
    return "bad json";
}

std::string RunRequest::archiveNoteId() const
{
    // Prefers the note id, then the session id. Otherwise it makes a fresh UUID on every call, so
    // two calls without either give different ids.
    if (noteId)
        return *noteId;
    if (sessionId)
        return *sessionId;
    return newUuidString();
}

// --- Route -------------------------------------------------------------------------------------

nlohmann::json RunRoute::jsonObject() const
{
    nlohmann::json object = {{"cwd", cwd}, {"name", name}, {"runId", runId}, {"score", score}};
    // Confidence is fixed at 1 for a pinned folder and 0 for the fallback; only automatic routes
    // report the resolver's value.
    switch (source) {
    case Source::pinned:
        object["source"] = "pinned";
        object["confidence"] = 1;
        break;
    case Source::automatic:
        object["source"] = "auto";
        object["confidence"] = confidence;
        break;
    case Source::fallback:
        object["source"] = "fallback";
        object["confidence"] = 0;
        break;
    }
    return object;
}

RunRoute RunRoute::choose(const std::optional<std::string>& cwd, const std::string& prompt,
                          const std::vector<Project>& projects, const std::string& homeFolder)
{
    RunRoute route;
    // A non-empty cwd wins without consulting the projects. It is used as given, with no existence
    // check.
    if (cwd && !cwd->empty()) {
        route.cwd = *cwd;
        route.name = paths::lastComponent(*cwd);
        route.source = Source::pinned;
        route.confidence = 1;
        return route;
    }
    if (const std::optional<RouteHit> hit = Resolver::resolve(prompt, projects)) {
        route.cwd = hit->project.path;
        route.name = hit->project.name;
        route.source = Source::automatic;
        route.confidence = hit->confidence;
        route.score = hit->score;
        return route;
    }
    // With no pinned folder and no project scoring, the run works in the home folder and score
    // keeps its default.
    route.cwd = homeFolder;
    route.name = paths::lastComponent(route.cwd);
    route.source = Source::fallback;
    return route;
}

// --- Prompt pieces -----------------------------------------------------------------------------

std::string deliverablesDirective(const std::string& stagingFolder)
{
    // Starts with a blank line and a rule so the directive stands apart from the prompt; the
    // staging path is spliced into the sentence.
    std::string text = "\n\n---\n";
    text += kDeliverablesSentence;
    text += " at ";
    text += stagingFolder;
    text += " ";
    text += "(also in the TOVI_ARTIFACTS_DIR environment variable). If this task ";
    text += "produces a standalone deliverable a person would keep \u2014 a written ";
    text += "document, an email, a report, or a generated file \u2014 write it there as a ";
    text += "file. When a rich interactive or visual view genuinely helps the reader, ";
    text += "write a self-contained deliverable.html there with all CSS and JS inline ";
    text += "and no external requests. For trivial answers or quick lookups, write nothing.";
    return text;
}

AttachmentBlock attachmentBlock(const std::vector<RunAttachment>& attachments, const std::filesystem::path& uploads,
                                const std::vector<std::string>& scanRoots, const std::filesystem::path& homeFolder)
{
    std::vector<std::string> lines;
    std::vector<std::string> parents;
    for (const RunAttachment& attachment : attachments) {
        std::error_code error;
        // Attachments whose path is empty or does not exist are left out of both the prompt list
        // and the folder list. An exists() error counts as absent.
        if (attachment.path.empty() || !fs::exists(attachment.path, error))
            continue;
        // The label is the given name, else the last path component.
        const std::string label = attachment.name ? *attachment.name : paths::lastComponent(attachment.path);
        lines.push_back("- " + label + ": " + attachment.path);
        parents.push_back(parentFolder(attachment.path));
    }
    AttachmentBlock block;
    // With no usable attachment, the block has empty prompt text and no folders.
    if (lines.empty())
        return block;

    block.promptText = "\n\nAttached files for this note (read them with the Read tool by absolute path):\n";
    // Lines are joined with newlines, with none after the last.
    for (std::size_t i = 0; i < lines.size(); ++i)
        block.promptText += (i ? "\n" : "") + lines[i];

    // The tool gets read access to each folder it is given, so only folders the phone may already
    // reach (its uploads and the scan roots GET "/file" serves) are passed on.
    std::vector<std::string> roots;
    if (auto resolvedUploads = resolvedPath(uploads.string(), homeFolder))
        roots.push_back(*resolvedUploads);
    for (const std::string& root : scanRoots)
        if (auto resolved = resolvedPath(root, homeFolder))
            roots.push_back(*resolved);

    std::set<std::string> seen;
    // Each parent folder is canonicalized the same way as the roots before the containment test,
    // so a link is judged by where it points. A parent that is not a directory or lies outside
    // every root is logged and skipped.
    for (const std::string& parent : parents) {
        const std::optional<std::string> resolved = resolvedPath(parent, homeFolder);
        std::error_code error;
        const bool admitted = resolved && fs::is_directory(*resolved, error)
                              && std::any_of(roots.begin(), roots.end(),
                                             [&](const std::string& root) { return isWithin(*resolved, root); });
        if (!admitted) {
            files::logLine("[dispatcher] attachment folder left out (outside the uploads folder and the scan roots): "
                           + parent);
            continue;
        }
        // Several attachments in one folder add it once, in first-seen order.
        if (seen.insert(*resolved).second)
            block.folders.push_back(*resolved);
    }
    return block;
}

// --- Launch ------------------------------------------------------------------------------------

namespace {

// What a run's start has made by the time it asks for its worktree.
struct PreparedStart {
    std::shared_ptr<RunLaunch> launch;
    std::string cwd;
    std::string toolPrompt;
    std::optional<std::string> staging;
    std::vector<std::string> extraFolders;
    std::shared_ptr<NoteArchivingSink> archiving;
    // The first sink of the chain: the archiving sink when there is one, else the push sink.
    std::shared_ptr<SSESink> head;
};

void dispatchPreparedStart(PreparedStart& start, std::optional<WorktreeContext> worktree)
{
    // Without a worktree, the run works in the routed folder itself.
    const std::string runDir = worktree ? worktree->runDir : start.cwd;
    Dispatcher::ExitHandler onExit;
    // The exit handler exists only with a worktree. It stores the worktree's patch on the
    // archiving sink when there is one, then finalizes. Any message from finalize() goes down the
    // chain as a "stderr" event whose data is the message as a JSON string.
    if (worktree) {
        // Holds the chain's head only until the exit work has run (the dispatcher drops it then).
        onExit = [worktrees = start.launch->worktrees, worktree = std::move(*worktree), archiving = start.archiving,
                  head = start.head](std::int32_t) {
            if (archiving)
                archiving->setDiffPatch(worktrees->capturePatch(worktree));
            if (const std::optional<std::string> message = worktrees->finalize(worktree))
                head->writeSSE(std::string("stderr"), compactJSON(nlohmann::json(*message)));
        };
    }
    const RunRequest& request = start.launch->request;
    // For a run without a worktree, the exit handler passed here is empty.
    start.launch->dispatcher.dispatch(start.toolPrompt, runDir, request.sessionId, start.extraFolders, start.staging,
                                      start.head, std::move(onExit));
}

// Everything of a run's start after its stream head, up to its turn for the worktree; blocks for
// git. A run waiting for an earlier run of its note gives its thread back and goes on later on a
// thread of its own.
void startRunOnThisThread(const std::shared_ptr<RunLaunch>& launch, std::uint64_t arrival)
{
    const RunRequest& request = launch->request;
    // Routing and the attachment checks, which touch the file system, run on this start thread
    // rather than the caller's.
    RunRoute route = RunRoute::choose(request.cwd, request.prompt, *launch->projects, launch->homeFolder);
    route.runId = launch->runId;
    const std::string& runId = route.runId;

    auto start = std::make_shared<PreparedStart>();
    start->launch = launch;
    start->cwd = route.cwd;

    AttachmentBlock attachments = attachmentBlock(request.attachments, launch->services.folders.uploads, launch->scanRoots,
                                                  launch->homeFolder);
    // The tool prompt is the user's prompt, then the attachment list, then (unless ephemeral) the
    // deliverables directive. displayPrompt is kept separately for the archive.
    start->toolPrompt = request.prompt + attachments.promptText;
    start->extraFolders = std::move(attachments.folders);

    if (!request.ephemeral) {
        // Each run gets its own staging folder under the artifact root, named by the sanitized run
        // id.
        const fs::path folder = launch->stores.artifacts.rootURL() / NoteStore::sanitizeId(runId);
        (void)paths::ensureUserFolder(folder); // a failure shows later as a run without files
        start->staging = folder.string();
        start->toolPrompt += deliverablesDirective(*start->staging);
    }

    // Captured by reference in the sender: the relay is built where the program is wired and
    // outlives every run.
    PushRelay& relay = launch->services.push;
    // Ephemeral runs get no push token, so their push sink never sends. The push title falls back
    // to the route's name.
    std::shared_ptr<SSESink> push = std::make_shared<PushNotifyingSink>(
        launch->journalSink, request.ephemeral ? std::nullopt : request.pushToken, request.noteId,
        request.noteTitle.value_or(route.name), [&relay](std::string body) { relay.send(std::move(body)); });
    // Ephemeral runs also skip archiving, which leaves the push sink as the head.
    if (!request.ephemeral)
        start->archiving = std::make_shared<NoteArchivingSink>(push, runId, request.archiveNoteId(),
                                                               request.noteTitle.value_or(""), request.displayPrompt,
                                                               route.name, route.cwd, start->staging, launch->stores);
    start->head = start->archiving ? std::shared_ptr<SSESink>(start->archiving) : push;

    // Written before the worktree wait, so a client learns the chosen folder even while the run
    // waits its turn.
    start->head->writeSSE(std::string("route"), compactJSON(route.jsonObject()));

    // The callback holds the shared PreparedStart, so it survives this function's return;
    // prepareInTurn may run it later on another thread.
    launch->worktrees->prepareInTurn(route.cwd, request.noteId, request.displayPrompt, arrival,
                                     [start](std::optional<WorktreeContext> worktree) {
                                         dispatchPreparedStart(*start, std::move(worktree));
                                     });
}

} // namespace

void launchRun(RunLaunch launch)
{
    // Moved into a shared_ptr so the start thread, and the PreparedStart it builds, can reach the
    // launch after this call returns.
    auto shared = std::make_shared<RunLaunch>(std::move(launch));
    // The order of arrival is taken here, before the start has a thread.
    const std::uint64_t arrival = shared->worktrees->takeArrivalNumber();
    // A thread per start: a start waits for git, and no number of starts into one hung mount may
    // keep another start waiting for a thread.
    threads::runOnNewThread(
        "tovi.runstart", [shared, arrival] { startRunOnThisThread(shared, arrival); }, shared->services.startFallback);
}

} // namespace tovi
