#include "run/GitWorktree.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Files.hpp"
#include "platform/Paths.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Text.hpp"
#include "platform/Threads.hpp"
#include "platform/Uuid.hpp"
#include "platform/WorkerPool.hpp"

namespace fs = std::filesystem;

namespace tovi {

namespace {

constexpr std::size_t kMaxIdCharacters = 60;
constexpr std::size_t kMaxSummaryCharacters = 72;
constexpr const char* kBranchPrefix = "tovi/";
// A failed worktree add or remove or branch deletion is tried this many more times: git also fails
// them when another process changes the repository's worktrees or branches at the same moment.
constexpr int kRetries = 3;
constexpr std::chrono::milliseconds kShortestRetryPause{50};
constexpr std::chrono::milliseconds kLongestRetryPause{250};

void logWorktree(std::string_view text, LineSink::Level level = LineSink::Level::warn)
{
    std::string line = "[worktree] ";
    line += text;
    files::logLine(line, level);
}

std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> nonEmptyLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

// ---- running git -------------------------------------------------------------------------

// Named, not anonymous: GitWorktree::State and WorktreeLease hold these types.
namespace gitworktree {


struct GitTool {
    fs::path executable;
    std::vector<std::string> leadingArguments;
};

GitTool gitTool(const fs::path& git)
{
    if (!git.empty())
        return GitTool{git, {}};
    std::error_code ec;
    if (fs::is_regular_file("/usr/bin/git", ec) && ::access("/usr/bin/git", X_OK) == 0)
        return GitTool{"/usr/bin/git", {}};
    return GitTool{"/usr/bin/env", {"git"}};
}

// Where git may look for a repository: anywhere above the folder (the user's repositories), or
// only the folder itself (our worktree folders, which must never resolve to an enclosing
// repository such as a home folder kept under git).
enum class Discovery { upwards, thisFolderOnly };

struct GitResult {
    bool started = false;  // false: git could not be started (spawnFailure says why)
    bool timedOut = false; // killed at the time-out
    int status = -1;       // exit status; -1 when not started, killed or ended by a signal
    std::string output;    // standard output
    std::string error;     // error output
    std::string spawnFailure;
    std::chrono::milliseconds timeout{0}; // the time-out git ran under

    bool ok() const { return status == 0; }
    std::string combined() const { return output + error; }
    // git's first error line, for the user.
    std::string firstErrorLine() const
    {
        if (!started)
            return "git could not be started: " + spawnFailure;
        if (timedOut)
            return "git did not finish within " + std::to_string(timeout.count() / 1000) + " s";
        for (const std::string* stream : {&error, &output}) {
            auto lines = nonEmptyLines(*stream);
            if (!lines.empty())
                return lines.front();
        }
        return "git exited with status " + std::to_string(status);
    }
};

// Each repository's turn for the git steps that change its worktrees, branches or checkout: one
// such step at a time per repository, in this process. Keyed by the repository's common git folder.
class RepositoryTurns {
public:
    class Turn {
    public:
        Turn(RepositoryTurns& turns, std::string repository);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        RepositoryTurns& m_turns;
        const std::string m_repository;
    };

private:
    struct Line {
        std::mutex turn;
        std::size_t users = 0; // holding or waiting for the turn
    };
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Line>> m_lines;
};

RepositoryTurns::Turn::Turn(RepositoryTurns& turns, std::string repository)
    : m_turns(turns)
    , m_repository(std::move(repository))
{
    Line* line = nullptr;
    {
        std::lock_guard lock(m_turns.m_mutex);
        std::unique_ptr<Line>& entry = m_turns.m_lines[m_repository];
        if (!entry)
            entry = std::make_unique<Line>();
        ++entry->users;
        line = entry.get();
    }
    line->turn.lock();
}

RepositoryTurns::Turn::~Turn()
{
    std::lock_guard lock(m_turns.m_mutex);
    auto found = m_turns.m_lines.find(m_repository);
    found->second->turn.unlock();
    if (--found->second->users == 0)
        m_turns.m_lines.erase(found);
}

// Runs git for one worktrees root, each command under the time-out. The steps that change a
// repository take its turn first; some of them are tried again after a short random pause.
class GitRunner {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    GitRunner(GitTool tool, std::chrono::milliseconds timeout, fs::path root, Subprocess::EnvironmentSource environment,
              Pause retryPause)
        : m_tool(std::move(tool))
        , m_timeout(timeout)
        , m_root(std::move(root))
        , m_environment(std::move(environment))
        , m_retryPause(std::move(retryPause))
        , m_random(std::random_device{}())
    {
    }

    GitResult run(const std::vector<std::string>& arguments, Discovery discovery = Discovery::upwards) const;

    // Holds `repository`'s turn (see repositoryOf()) until it is destroyed; blocks while another
    // thread holds it.
    RepositoryTurns::Turn takeTurn(const std::string& repository) const { return {m_turns, repository}; }
    // One step in the repository's turn.
    GitResult runInTurn(const std::string& repository, const std::vector<std::string>& arguments) const
    {
        RepositoryTurns::Turn turn = takeTurn(repository);
        return run(arguments);
    }
    // `step` (which takes the turn it needs), tried again up to kRetries times while it fails,
    // whatever git said; the turn is free during the pauses. The last attempt's result.
    GitResult retried(const std::function<GitResult()>& step) const;
    GitResult runRetried(const std::string& repository, const std::vector<std::string>& arguments) const
    {
        return retried([&] { return runInTurn(repository, arguments); });
    }

private:
    void pauseBeforeRetry() const;

    const GitTool m_tool;
    const std::chrono::milliseconds m_timeout;
    const fs::path m_root; // the worktrees root: git never looks above it from a worktree folder
    const Subprocess::EnvironmentSource m_environment;
    const Pause m_retryPause;
    mutable RepositoryTurns m_turns;
    mutable std::mutex m_randomMutex;
    mutable std::minstd_rand m_random;
};

GitResult GitRunner::retried(const std::function<GitResult()>& step) const
{
    GitResult result = step();
    for (int retry = 0; retry < kRetries && !result.ok(); ++retry) {
        pauseBeforeRetry();
        result = step();
    }
    return result;
}

void GitRunner::pauseBeforeRetry() const
{
    std::chrono::milliseconds pause;
    {
        std::lock_guard lock(m_randomMutex);
        std::uniform_int_distribution<std::chrono::milliseconds::rep> spread(kShortestRetryPause.count(),
                                                                             kLongestRetryPause.count());
        pause = std::chrono::milliseconds(spread(m_random));
    }
    if (m_retryPause)
        m_retryPause(pause);
    else
        std::this_thread::sleep_for(pause);
}

GitResult GitRunner::run(const std::vector<std::string>& arguments, Discovery discovery) const
{
    const GitTool& tool = m_tool;
    Subprocess::Options options;
    options.executable = tool.executable;
    options.arguments = tool.leadingArguments;
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.input = Subprocess::Input::null;
    options.output = Subprocess::Output::pipe;
    options.error = Subprocess::Output::pipe;
    // Its own group, so the time-out also ends hooks and helpers git started.
    options.group = Subprocess::Group::own;

    Subprocess::Environment environment = m_environment();
    // An inherited repository or index would point every command at someone else's repository.
    environment.erase("GIT_DIR");
    environment.erase("GIT_WORK_TREE");
    environment.erase("GIT_INDEX_FILE");
    // Nobody can answer a credential prompt: fail instead of waiting.
    environment["GIT_TERMINAL_PROMPT"] = "0";
    if (discovery == Discovery::thisFolderOnly) {
        std::error_code ec;
        fs::path base = fs::weakly_canonical(m_root, ec);
        if (ec)
            base = m_root;
        auto existing = environment.find("GIT_CEILING_DIRECTORIES");
        std::string ceiling = base.string();
        if (existing != environment.end() && !existing->second.empty())
            ceiling += ":" + existing->second;
        environment["GIT_CEILING_DIRECTORIES"] = ceiling;
    }
    options.environment = std::move(environment);

    Subprocess::RunLimits limits;
    limits.timeout = m_timeout;
    Subprocess::RunResult run = Subprocess::run(std::move(options), limits);

    GitResult result;
    result.timeout = m_timeout;
    if (run.spawnError) {
        result.spawnFailure = run.spawnError->message;
        logWorktree("git spawn failed: " + run.spawnError->message);
        return result;
    }
    result.started = true;
    result.timedOut = run.timedOut;
    result.output = std::move(run.output);
    result.error = std::move(run.error);
    if (run.timedOut)
        logWorktree("git killed after " + std::to_string(m_timeout.count() / 1000) + " s without finishing");
    else if (!run.status.signaled)
        result.status = run.status.code;
    return result;
}

} // namespace gitworktree

namespace {

using gitworktree::Discovery;
using gitworktree::GitResult;
using gitworktree::GitRunner;
using gitworktree::RepositoryTurns;

std::optional<std::string> topLevel(const GitRunner& git, const std::string& folder)
{
    GitResult result = git.run({"-C", folder, "rev-parse", "--show-toplevel"});
    if (!result.ok())
        return std::nullopt;
    std::string root = trimmed(result.output);
    if (root.empty())
        return std::nullopt;
    return root;
}

bool isAncestor(const GitRunner& git, const std::string& root, const std::string& ancestor, const std::string& descendant)
{
    return git.run({"-C", root, "merge-base", "--is-ancestor", ancestor, descendant}).ok();
}

// The name a repository's turn goes by: its common git folder, which the repository's checkout and
// every worktree of it share (their worktree list and branches live there).
std::string repositoryKey(const fs::path& commonDir)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(commonDir, ec);
    return ec ? commonDir.lexically_normal().string() : canonical.string();
}

std::string repositoryOf(const GitRunner& git, const std::string& root)
{
    GitResult common = git.run({"-C", root, "rev-parse", "--path-format=absolute", "--git-common-dir"});
    std::string commonDir = common.ok() ? trimmed(common.output) : std::string();
    return repositoryKey(commonDir.empty() ? fs::path(root) / ".git" : fs::path(commonDir));
}

} // namespace

// ---- who holds which worktree ------------------------------------------------------------

namespace gitworktree {

enum class Holder { run, pruning };

// Runs of one note in one repository take turns (the note key), and a worktree folder is held by
// at most one party: a run from preparation to finalisation, or the start-up pruning while it
// looks at the folder. A run waiting for its note holds no thread: its rest is kept in line by
// arrival number and handed a new thread when the note passes to it.
class WorktreeRegistry {
public:
    WorktreeRegistry(std::function<void()> waitObserver, WorkerPool* startFallback)
        : m_waitObserver(std::move(waitObserver))
        , m_startFallback(startFallback)
    {
    }

    std::uint64_t takeArrivalNumber() { return m_nextArrival.fetch_add(1); }

    // The note is the caller's when this returns `resume` (the caller runs it now); otherwise
    // `resume` waits in line and an empty function is returned.
    std::function<void()> takeNoteOrWait(const std::string& key, std::uint64_t arrival, std::function<void()> resume)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_busyNotes.insert(key).second)
                return resume;
            m_waiting[key].emplace(arrival, std::move(resume));
        }
        if (m_waitObserver)
            m_waitObserver();
        return {};
    }

    // Hands the note to its first waiting run, which goes on on a thread of its own, or frees it.
    void unlockNote(const std::string& key)
    {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            auto line = m_waiting.find(key);
            if (line != m_waiting.end() && !line->second.empty()) {
                auto first = line->second.begin();
                next = std::move(first->second);
                line->second.erase(first);
                if (line->second.empty())
                    m_waiting.erase(line);
            } else {
                m_busyNotes.erase(key);
            }
        }
        if (next && m_startFallback)
            threads::runOnNewThread("tovi.runstart", std::move(next), *m_startFallback);
        else if (next)
            std::thread(std::move(next)).detach();
    }

    // For a run: waits while the pruning looks at the folder; false when another run holds it.
    bool claimFolderForRun(const std::string& folder)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            auto found = m_folders.find(folder);
            return found == m_folders.end() || found->second != Holder::pruning;
        });
        if (m_folders.contains(folder))
            return false;
        m_folders.emplace(folder, Holder::run);
        return true;
    }

    // For the pruning: false at once when a run holds the folder.
    bool tryClaimFolderForPruning(const std::string& folder)
    {
        std::lock_guard lock(m_mutex);
        return m_folders.emplace(folder, Holder::pruning).second;
    }

    void releaseFolder(const std::string& folder)
    {
        {
            std::lock_guard lock(m_mutex);
            m_folders.erase(folder);
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_busyNotes;
    std::map<std::string, std::map<std::uint64_t, std::function<void()>>> m_waiting; // by note key, then arrival
    std::map<std::string, Holder> m_folders;
    std::atomic<std::uint64_t> m_nextArrival{1};
    const std::function<void()> m_waitObserver;
    WorkerPool* const m_startFallback;
};

} // namespace gitworktree

namespace {

using gitworktree::WorktreeRegistry;

class FolderClaim {
public:
    FolderClaim(WorktreeRegistry& registry, std::string folder, bool held)
        : m_registry(registry)
        , m_folder(std::move(folder))
        , m_held(held)
    {
    }
    ~FolderClaim()
    {
        if (m_held)
            m_registry.releaseFolder(m_folder);
    }
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;
    bool held() const { return m_held; }

private:
    WorktreeRegistry& m_registry;
    std::string m_folder;
    bool m_held;
};

std::string sha256Prefix(std::string_view text, std::size_t hexDigits)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length && hex.size() < hexDigits; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    hex.resize(std::min(hex.size(), hexDigits));
    return hex;
}

bool isSameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// What a worktree folder is, as git sees it from inside the folder alone.
struct FolderIdentity {
    std::string commonDir; // the repository's git folder (absolute)
    std::string branch;    // empty when HEAD is detached
};

enum class FolderState { missing, worktree, notAWorktree, gitUnavailable };

FolderState inspectFolder(const GitRunner& git, const fs::path& folder, FolderIdentity& identity,
                          GitResult* firstResult = nullptr)
{
    std::error_code ec;
    fs::file_status status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found)
        return FolderState::missing;
    if (ec || status.type() != fs::file_type::directory)
        return FolderState::notAWorktree;
    GitResult where = git.run({"-C", folder.string(), "rev-parse", "--path-format=absolute", "--git-common-dir",
                               "--show-toplevel"},
                              Discovery::thisFolderOnly);
    if (firstResult)
        *firstResult = where;
    if (!where.started)
        return FolderState::gitUnavailable;
    if (!where.ok())
        return FolderState::notAWorktree;
    auto lines = nonEmptyLines(where.output);
    if (lines.size() != 2 || !isSameFolder(lines[1], folder))
        return FolderState::notAWorktree;
    GitResult head = git.run({"-C", folder.string(), "symbolic-ref", "--short", "-q", "HEAD"}, Discovery::thisFolderOnly);
    if (!head.started)
        return FolderState::gitUnavailable;
    identity.commonDir = lines[0];
    identity.branch = head.ok() ? trimmed(head.output) : std::string();
    return FolderState::worktree;
}

// True when the worktree has changes git would show (untracked files included), or when that cannot
// be told: a worktree is only ever removed when it is known to be clean.
bool mayHoldChanges(const GitRunner& git, const std::string& worktree, GitResult* statusResult = nullptr)
{
    GitResult status = git.run({"-C", worktree, "status", "--porcelain"}, Discovery::thisFolderOnly);
    bool changes = !status.ok() || !trimmed(status.output).empty();
    if (statusResult)
        *statusResult = std::move(status);
    return changes;
}

// Removes a clean worktree. git refuses to remove a worktree holding modified or untracked files,
// so nothing uncommitted is ever lost here. False, and logged, when the worktree stays.
bool removeWorktree(const GitRunner& git, const std::string& repository, const std::string& root,
                    const std::string& worktree)
{
    GitResult removed = git.runRetried(repository, {"-C", root, "worktree", "remove", worktree});
    if (!removed.ok())
        logWorktree("could not remove worktree " + worktree + ": " + removed.firstErrorLine());
    return removed.ok();
}

// False, and logged, when the branch stays.
bool deleteBranch(const GitRunner& git, const std::string& repository, const std::string& root, const std::string& branch)
{
    GitResult deleted = git.runRetried(repository, {"-C", root, "branch", "-D", branch});
    if (!deleted.ok())
        logWorktree("could not delete branch " + branch + ": " + deleted.firstErrorLine());
    return deleted.ok();
}

// Removes a clean worktree and then its branch; the branch stays with a worktree that stays.
void cleanup(const GitRunner& git, const std::string& repository, const std::string& root, const std::string& worktree,
             const std::string& branch)
{
    if (removeWorktree(git, repository, root, worktree))
        deleteBranch(git, repository, root, branch);
}

std::string relativePart(const std::string& cwd, const std::string& root)
{
    // ".." segments are resolved first, so the relative part can never leave the worktree.
    std::string normal = fs::path(cwd).lexically_normal().string();
    if (normal == root)
        return {};
    std::string prefix = root;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    if (normal.size() <= prefix.size() || normal.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::string relative = normal.substr(prefix.size());
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return relative;
}

// The run folder must be a folder inside the worktree (an untracked or ignored folder of the
// repository does not exist there, and a symbolic link may lead out of it).
bool isFolderInside(const fs::path& folder, const fs::path& worktree)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    fs::path realFolder = fs::canonical(folder, ec);
    if (ec)
        return false;
    fs::path realWorktree = fs::canonical(worktree, ec);
    if (ec)
        return false;
    auto [end, unused] = std::mismatch(realWorktree.begin(), realWorktree.end(), realFolder.begin(), realFolder.end());
    return end == realWorktree.end();
}

} // namespace

// ---- the object's state ------------------------------------------------------------------

// Everything of one GitWorktree. Runs waiting for their note hold it (and leases its registry), so
// it lives on until the last of them is done, also after the object is gone.
struct GitWorktree::State {
    State(fs::path rootFolder, Subprocess::EnvironmentSource environment, Options options)
        : root(std::move(rootFolder))
        , git(gitworktree::gitTool(options.git), options.timeout, root, std::move(environment),
              std::move(options.retryPause))
        , registry(std::make_shared<WorktreeRegistry>(std::move(options.waitObserver), options.startFallback))
    {
    }

    const fs::path root;
    const GitRunner git;
    const std::shared_ptr<WorktreeRegistry> registry;
};

GitWorktree::GitWorktree(fs::path root, Subprocess::EnvironmentSource environment)
    : GitWorktree(std::move(root), std::move(environment), Options{})
{
}

GitWorktree::GitWorktree(fs::path root, Subprocess::EnvironmentSource environment, Options options)
    : m_state(std::make_shared<State>(std::move(root), std::move(environment), std::move(options)))
{
}

GitWorktree::~GitWorktree() = default;

const fs::path& GitWorktree::root() const { return m_state->root; }

// ---- the lease ---------------------------------------------------------------------------

// Holds a note the registry gave this run; releasing it passes the note on.
class WorktreeLease {
public:
    WorktreeLease(std::shared_ptr<WorktreeRegistry> registry, std::string noteKey)
        : m_registry(std::move(registry))
        , m_noteKey(std::move(noteKey))
    {
    }
    ~WorktreeLease() { release(); }
    WorktreeLease(const WorktreeLease&) = delete;
    WorktreeLease& operator=(const WorktreeLease&) = delete;

    void holdFolder(std::string folder)
    {
        std::lock_guard lock(m_mutex);
        m_folder = std::move(folder);
    }

    void release()
    {
        std::optional<std::string> folder;
        std::optional<std::string> note;
        {
            std::lock_guard lock(m_mutex);
            if (m_released)
                return;
            m_released = true;
            folder = std::move(m_folder);
            m_folder.reset();
            note = m_noteKey;
        }
        if (folder)
            m_registry->releaseFolder(*folder);
        m_registry->unlockNote(*note);
    }

private:
    std::mutex m_mutex;
    const std::shared_ptr<WorktreeRegistry> m_registry;
    const std::string m_noteKey;
    std::optional<std::string> m_folder;
    bool m_released = false;
};

// ---- naming ------------------------------------------------------------------------------

std::string GitWorktree::sanitize(std::string_view noteId)
{
    std::string result;
    std::size_t count = 0;
    for (const std::string& cluster : text::graphemeClusters(noteId)) {
        if (count == kMaxIdCharacters)
            break;
        ++count;
        std::u32string codePoints = text::decode(cluster);
        char32_t first = codePoints.empty() ? U'\0' : codePoints.front();
        if (text::isLetter(first) || text::isNumber(first) || first == U'-' || first == U'_')
            result += cluster;
        else
            result += '-';
    }
    return result;
}

std::string GitWorktree::commitSummary(std::string_view summary)
{
    std::string_view rest = summary;
    std::string_view line;
    while (true) {
        line = text::firstLine(rest);
        if (!line.empty() || line.size() == rest.size())
            break;
        // An empty line: skip its line end (CRLF counts as one).
        std::size_t skip = (rest.size() > 1 && rest[0] == '\r' && rest[1] == '\n') ? 2 : 1;
        rest.remove_prefix(skip);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    std::string text = text::graphemeCount(line) > kMaxSummaryCharacters ? text::graphemePrefix(line, kMaxSummaryCharacters)
                                                                         : std::string(line);
    return text.empty() ? std::string("dispatch") : text;
}

// ---- preparing ---------------------------------------------------------------------------

namespace {

// Everything of prepare() once the note is this run's (`lease` holds it).
std::optional<WorktreeContext> prepareHeldWorktree(const GitRunner& git, WorktreeRegistry& registry, const fs::path& base,
                                                   const std::string& cwd, const std::string& root,
                                                   const std::string& safeId, const std::string& summary,
                                                   std::shared_ptr<WorktreeLease> lease)
{
    const std::string relative = relativePart(cwd, root);
    const std::string branch = kBranchPrefix + safeId;
    paths::ensureUserFolder(base);

    // The plain name first; when another repository (or anything else) already has that folder,
    // a name that also carries the repository's identity.
    const std::string plainName = fs::path(root).filename().string() + "-" + safeId;
    const fs::path candidates[] = {base / plainName, base / (plainName + "-" + sha256Prefix(root, 8))};

    std::optional<std::string> repoCommonDir;
    std::optional<fs::path> chosen;
    bool reused = false;
    for (const fs::path& candidate : candidates) {
        if (!registry.claimFolderForRun(candidate.string()))
            continue; // another repository's run is working there
        FolderIdentity identity;
        FolderState state = inspectFolder(git, candidate, identity);
        if (state == FolderState::gitUnavailable) {
            registry.releaseFolder(candidate.string());
            return std::nullopt;
        }
        if (state == FolderState::worktree && identity.branch == branch) {
            if (!repoCommonDir) {
                GitResult common = git.run({"-C", root, "rev-parse", "--path-format=absolute", "--git-common-dir"});
                repoCommonDir = common.ok() ? trimmed(common.output) : std::string();
            }
            if (!repoCommonDir->empty() && isSameFolder(*repoCommonDir, identity.commonDir)) {
                chosen = candidate;
                reused = true;
            }
        } else if (state == FolderState::missing) {
            chosen = candidate;
        }
        if (chosen) {
            lease->holdFolder(candidate.string());
            break;
        }
        registry.releaseFolder(candidate.string());
    }
    if (!chosen) {
        logWorktree("worktree add failed: every worktree folder for " + branch + " belongs to something else");
        return std::nullopt;
    }
    const std::string worktree = chosen->string();

    bool createdBranch = false;
    std::string repository;
    if (!reused) {
        repository = repositoryOf(git, root);
        // Each attempt looks at the branch afresh: an attempt before may have left it behind.
        GitResult add = git.retried([&] {
            RepositoryTurns::Turn turn = git.takeTurn(repository);
            GitResult branchExists = git.run({"-C", root, "show-ref", "--verify", "--quiet", "refs/heads/" + branch});
            createdBranch = !branchExists.ok();
            // The commit the new branch starts at, named exactly, so a failed add can tell its own
            // branch from one that has moved on since.
            std::string start = "HEAD";
            if (createdBranch) {
                GitResult head = git.run({"-C", root, "rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
                if (head.ok() && !trimmed(head.output).empty())
                    start = trimmed(head.output);
            }
            GitResult attempt = createdBranch ? git.run({"-C", root, "worktree", "add", "-b", branch, worktree, start})
                                              : git.run({"-C", root, "worktree", "add", worktree, branch});
            // git may have made the branch before failing (a folder it could not create). It goes
            // only while it still points at its start; a branch that existed before stays.
            if (!attempt.ok() && createdBranch && start != "HEAD")
                git.run({"-C", root, "update-ref", "-d", "refs/heads/" + branch, start});
            return attempt;
        });
        if (!add.ok()) {
            logWorktree("worktree add failed: " + add.combined());
            return std::nullopt;
        }
    }

    const fs::path runDir = relative.empty() ? *chosen : *chosen / relative;
    if (!isFolderInside(runDir, *chosen)) {
        // The run's folder is not part of the checkout: the run stays in its own folder, and a
        // worktree made just now for it goes again (it is clean; git refuses otherwise).
        if (!reused && removeWorktree(git, repository, root, worktree) && createdBranch)
            deleteBranch(git, repository, root, branch);
        return std::nullopt;
    }

    return WorktreeContext{runDir.string(), root, branch, worktree, summary, std::move(lease)};
}

} // namespace

std::uint64_t GitWorktree::takeArrivalNumber() { return m_state->registry->takeArrivalNumber(); }

void GitWorktree::prepareInTurn(const std::string& cwd, const std::optional<std::string>& noteId,
                                const std::string& summary, std::uint64_t arrival, ReadyHandler ready)
{
    // The repository is looked up before the run can know which note it waits for; a git that
    // hangs here holds up this run's thread alone.
    if (m_state->root.empty()) {
        ready(std::nullopt);
        return;
    }
    std::optional<std::string> root = topLevel(m_state->git, cwd);
    if (!root) {
        ready(std::nullopt);
        return;
    }
    const std::string id = noteId && !noteId->empty() ? *noteId : newUuidString();
    std::string safeId = sanitize(id);
    std::string key = *root + '\0' + kBranchPrefix + safeId;

    auto resume = [state = m_state, cwd, root = *root, safeId = std::move(safeId), summary, key, ready = std::move(ready)] {
        ready(prepareHeldWorktree(state->git, *state->registry, state->root, cwd, root, safeId, summary,
                                  std::make_shared<WorktreeLease>(state->registry, key)));
    };
    if (std::function<void()> now = m_state->registry->takeNoteOrWait(key, arrival, std::move(resume)))
        now();
}

std::optional<WorktreeContext> GitWorktree::prepare(const std::string& cwd, const std::optional<std::string>& noteId,
                                                    const std::string& summary)
{
    auto result = std::make_shared<std::promise<std::optional<WorktreeContext>>>();
    std::future<std::optional<WorktreeContext>> prepared = result->get_future();
    prepareInTurn(cwd, noteId, summary, takeArrivalNumber(),
                  [result](std::optional<WorktreeContext> context) { result->set_value(std::move(context)); });
    return prepared.get();
}

// ---- capturing and finalising ------------------------------------------------------------

std::string GitWorktree::capturePatch(const WorktreeContext& context)
{
    const GitRunner& git = m_state->git;
    git.run({"-C", context.worktreePath, "add", "-A", "-N"}, Discovery::thisFolderOnly);
    GitResult diff = git.run({"-c", "core.quotepath=false", "-C", context.worktreePath, "diff"}, Discovery::thisFolderOnly);
    // Warnings on the error output must not end up inside a good patch.
    return diff.ok() ? diff.output : diff.combined();
}

std::optional<std::string> GitWorktree::finalize(const WorktreeContext& context)
{
    struct ReleaseOnReturn {
        const WorktreeContext& context;
        ~ReleaseOnReturn()
        {
            if (context.lease)
                context.lease->release();
        }
    } releaseOnReturn{context};

    const GitRunner& git = m_state->git;
    const std::string& worktree = context.worktreePath;
    const std::string& root = context.repoRoot;
    const std::string& branch = context.branch;

    git.run({"-C", worktree, "add", "-A"}, Discovery::thisFolderOnly);
    GitResult commit = git.run({"-C", worktree, "commit", "-m", "tovi: " + commitSummary(context.summary)},
                               Discovery::thisFolderOnly);

    // A commit that failed (no identity, a refusing hook) leaves the run's changes only in the
    // worktree: it stays, and the user is told where they are.
    GitResult status;
    if (mayHoldChanges(git, worktree, &status)) {
        std::string reason;
        if (!commit.ok())
            reason = commit.firstErrorLine();
        else if (!status.ok())
            reason = status.firstErrorLine();
        else
            reason = "changes remained after the commit";
        return "Changes are in " + worktree + " on branch " + branch + " \u2014 Tovi could not commit them (" + reason
               + "), so it left them there.";
    }

    const std::string repository = repositoryOf(git, root);
    GitResult count = git.run({"-C", root, "rev-list", "HEAD.." + branch, "--count"});
    if (count.ok() && trimmed(count.output) == "0") {
        cleanup(git, repository, root, worktree, branch);
        return std::nullopt;
    }

    // The checks and the merge in one turn: another run's merge in between would make the
    // checkout look changed, or the merge fail.
    bool merged = false;
    {
        RepositoryTurns::Turn turn = git.takeTurn(repository);
        GitResult dirty = git.run({"-C", root, "status", "--porcelain"});
        const bool clean = dirty.ok() && trimmed(dirty.output).empty();
        const bool onBranch = git.run({"-C", root, "symbolic-ref", "--short", "-q", "HEAD"}).ok();
        const bool fastForward = isAncestor(git, root, "HEAD", branch);
        merged = clean && onBranch && fastForward && git.run({"-C", root, "merge", "--ff-only", branch}).ok();
    }
    if (merged) {
        cleanup(git, repository, root, worktree, branch);
        return std::nullopt;
    }
    return "Changes are on branch " + branch + " \u2014 your working tree wasn't clean or had moved, "
           + "so Tovi left them there. Merge when ready: git -C " + root + " merge " + branch;
}

// ---- pruning -----------------------------------------------------------------------------

namespace {

// Whether a live process of this user works in `folder` or below it (a run's tool or something it
// left running, of this process or another): such a worktree is not pruned under it.
bool folderIsALiveProcessesWorkingFolder(const fs::path& folder)
{
    std::error_code error;
    std::vector<std::string> names{folder.lexically_normal().string()};
    const fs::path canonical = fs::canonical(folder, error);
    if (!error && canonical.string() != names.front())
        names.push_back(canonical.string());
    auto within = [&names](const std::string& cwd) {
        return std::any_of(names.begin(), names.end(), [&cwd](const std::string& name) {
            return cwd == name || (cwd.size() > name.size() && cwd.starts_with(name) && cwd[name.size()] == '/');
        });
    };
    const uid_t self = ::geteuid();
    fs::directory_iterator it("/proc", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        struct stat owner {};
        if (::stat(it->path().c_str(), &owner) != 0 || owner.st_uid != self)
            continue;
        std::error_code linkError;
        const fs::path cwd = fs::read_symlink(it->path() / "cwd", linkError);
        if (!linkError && within(cwd.string()))
            return true;
    }
    return false;
}

} // namespace

void GitWorktree::pruneMerged()
{
    const GitRunner& git = m_state->git;
    WorktreeRegistry& registry = *m_state->registry;
    const fs::path& base = m_state->root;
    if (base.empty())
        return;
    std::error_code ec;
    fs::directory_iterator it(base, ec);
    if (ec)
        return;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        entries.push_back(it->path());
    }
    if (ec)
        return;

    // Without a working git, every folder would look like an orphan.
    if (!git.run({"--version"}).ok())
        return;

    for (const fs::path& entry : entries) {
        std::error_code statusError;
        if (fs::symlink_status(entry, statusError).type() != fs::file_type::directory)
            continue; // files, symbolic links and vanished entries are left alone
        FolderClaim claim(registry, entry.string(), registry.tryClaimFolderForPruning(entry.string()));
        if (!claim.held())
            continue; // a run of this process is using it
        if (folderIsALiveProcessesWorkingFolder(entry))
            continue; // a process (a run of another Tovi, or one it left behind) works there

        FolderIdentity identity;
        GitResult where;
        FolderState state = inspectFolder(git, entry, identity, &where);
        if (state == FolderState::gitUnavailable)
            return;
        if (state == FolderState::missing || where.timedOut)
            continue;

        if (state == FolderState::notAWorktree) {
            if (!where.ok() && where.started) {
                // git cannot name a repository for the folder: its repository is gone.
                std::error_code removeError;
                fs::remove_all(entry, removeError);
                logWorktree("pruned orphan worktree " + entry.string(), LineSink::Level::info);
            }
            continue; // a folder that is a checkout of something unexpected is left alone
        }

        const fs::path commonDir(identity.commonDir);
        if (commonDir.filename() != ".git")
            continue;
        const std::string root = commonDir.parent_path().string();
        const std::string repository = repositoryKey(commonDir);

        GitResult changes;
        if (mayHoldChanges(git, entry.string(), &changes)) {
            if (!changes.started)
                return;
            continue;
        }

        if (identity.branch.empty()) {
            // No current branch: nothing of a run can be on it; a clean checkout goes.
            if (removeWorktree(git, repository, root, entry.string()))
                logWorktree("pruned orphan worktree " + entry.string(), LineSink::Level::info);
            continue;
        }
        if (identity.branch.rfind(kBranchPrefix, 0) != 0)
            continue;

        GitResult merged = git.run({"-C", root, "merge-base", "--is-ancestor", identity.branch, "HEAD"});
        if (!merged.started)
            return;
        if (!merged.ok())
            continue;
        if (!removeWorktree(git, repository, root, entry.string()))
            continue;
        deleteBranch(git, repository, root, identity.branch);
        git.runInTurn(repository, {"-C", root, "worktree", "prune"});
        logWorktree("pruned merged worktree " + identity.branch, LineSink::Level::info);
    }
}

} // namespace tovi
