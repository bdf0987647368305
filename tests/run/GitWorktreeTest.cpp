/*
 * Tests GitWorktree, which moves a run from a folder inside a git repository into a worktree on a
 * per-note branch, then commits and merges or keeps its changes, and later prunes leftover
 * worktrees. Helpers call the real /usr/bin/git through Subprocess, capture LineSink lines, and
 * point GitWorktree at the run/fake-git fixture, whose state folder holds call counts and an
 * overlaps record. The GitWorktreeTest fixture gives each test a temporary folder, its own global
 * git config, and an environment with inherited git variables unset, so repositories made by
 * makeRepo behave the same everywhere. The tests follow a run's life: prepare, then capturePatch
 * and finalize, then pruneMerged, including concurrent runs, retries and a hanging git.
 */
#include "run/GitWorktree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/Config.hpp"
#include "platform/LineSink.hpp"
#include "platform/Subprocess.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovi::GitWorktree;
using tovi::LineSink;
using tovi::WorktreeContext;
using tovi::testing::readFile;
using tovi::testing::ScopedEnv;
using tovi::testing::TempDir;
using tovi::testing::writeFile;

namespace {

// Exit code of one git call, or -1 when the process could not be spawned, with standard output
// followed by standard error in one string.
struct GitOutput {
    int status = -1;
    std::string output;
};

// Puts "-C folder" before the caller's arguments, so git acts on that folder's repository whatever
// the current directory is.
GitOutput gitIn(const fs::path& folder, std::vector<std::string> arguments)
{
    tovi::Subprocess::Options options;
    options.executable = "/usr/bin/git";
    options.arguments = {"-C", folder.string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    auto result = tovi::Subprocess::run(std::move(options));
    // A spawn error maps to -1, so any check against status 0 fails; appending stderr lets an
    // assertion message show git's complaint.
    return {result.spawnError ? -1 : result.status.code, result.output + result.error};
}

// Strips only trailing newlines and spaces, so multi-line output keeps its inner newlines; for
// example "main\n" becomes "main", and a two-line log stays two lines.
std::string trimmedOutput(const GitOutput& result)
{
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// show-ref --verify needs the full ref name and exits 0 only for an exact match, so "tovi/" never
// matches "tovi/n".
bool branchExists(const fs::path& repo, const std::string& branch)
{
    return gitIn(repo, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}).status == 0;
}

// The daemon lines written while it lives, with their levels.
class CapturedLines {
public:
    // Defaulted equality lets whole lines be compared with EXPECT_EQ.
    struct Line {
        LineSink::Level level;
        std::string text;
        bool operator==(const Line&) const = default;
    };
    // Lines can arrive from GitWorktree's worker threads while the test reads them, so every
    // access goes through m_mutex.
    CapturedLines()
    {
        LineSink::install([this](LineSink::Level level, std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({level, std::string(text)});
        });
    }
    // Installs an empty sink when the object dies, so the lambda holding this is not called after
    // destruction; tests keep one instance per scope.
    ~CapturedLines() { LineSink::install({}); }
    // Returns a copy taken under the lock, so callers can iterate while the sink keeps appending.
    std::vector<Line> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that start with `prefix`.
    std::vector<Line> starting(const std::string& prefix) const
    {
        // Filters a snapshot from lines(), so a line that arrives during the scan is simply not
        // included.
        std::vector<Line> found;
        for (const Line& line : lines())
            if (line.text.starts_with(prefix))
                found.push_back(line);
        return found;
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// The stand-in git of tests/fixtures/run/fake-git, with its own state folder, and the pauses before
// retries that a GitWorktree using it asked for (none of them is waited).
class FakeGit {
public:
    // failStep and failTimes go verbatim into FAKE_GIT_FAIL and FAKE_GIT_FAIL_TIMES; the tests use
    // steps such as "add", "remove", "branch-D" and "commit", with "1" or "always".
    explicit FakeGit(const fs::path& state, std::string failStep = {}, std::string failTimes = {})
        : m_state(state)
        , m_failStep(std::move(failStep))
        , m_failTimes(std::move(failTimes))
    {
        // The state folder exists from construction, so calls() and overlaps() can test for files
        // in it before git has run.
        fs::create_directories(m_state);
    }
    GitWorktree::Options options()
    {
        // Each requested pause is appended under the lock, since runs on several threads may retry
        // at the same time.
        return {.git = tovi::testing::fixturePath("run/fake-git"), .retryPause = [this](std::chrono::milliseconds pause) {
                    std::lock_guard lock(m_mutex);
                    m_pauses.push_back(pause);
                }};
    }
    tovi::Subprocess::EnvironmentSource environment() const
    {
        // Captures copies of the state path and failure settings and builds the environment afresh
        // from processEnvironment on every call.
        return [state = m_state, step = m_failStep, times = m_failTimes] {
            tovi::Subprocess::Environment environment = tovi::processEnvironment();
            environment["FAKE_GIT_STATE"] = state.string();
            environment["FAKE_GIT_FAIL"] = step;
            environment["FAKE_GIT_FAIL_TIMES"] = times;
            return environment;
        };
    }
    // Reads calls-<step> as an integer, or 0 when no such file exists; after a step that fails
    // once and is retried, the tests expect 2.
    int calls(const std::string& step) const
    {
        std::error_code ec;
        // The error_code overload of exists keeps a filesystem error from throwing and makes it
        // count as no calls.
        return fs::exists(m_state / ("calls-" + step), ec) ? std::stoi(readFile(m_state / ("calls-" + step))) : 0;
    }
    // An absent file reads as "", the value the concurrency test expects when no repository steps
    // overlapped.
    std::string overlaps() const { return fs::exists(m_state / "overlaps") ? readFile(m_state / "overlaps") : ""; }
    std::vector<std::chrono::milliseconds> pauses() const
    {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

private:
    const fs::path m_state;
    const std::string m_failStep;
    const std::string m_failTimes;
    mutable std::mutex m_mutex;
    // Requested retry pauses, in the order they were asked for.
    std::vector<std::chrono::milliseconds> m_pauses;
};

// Every test gets its own worktrees root (m_worktrees, and any other instance it builds on base())
// and a git configuration of its own: an identity by default, none when asked.
class GitWorktreeTest : public ::testing::Test {
protected:
    enum class Identity { configured, none };

    void SetUp() override { useIdentity(Identity::configured); }

    // Rewrites the file GIT_CONFIG_GLOBAL names, so calling it mid-test affects only later git
    // calls. defaultBranch makes new repositories start on main, which later checks rely on;
    // useConfigOnly stops git from guessing an identity, so with Identity::none every commit
    // fails.
    void useIdentity(Identity identity)
    {
        std::string config = "[init]\n\tdefaultBranch = main\n[user]\n\tuseConfigOnly = true\n";
        if (identity == Identity::configured)
            config += "\tname = Test Person\n\temail = test@example.invalid\n";
        writeFile(m_dir / "gitconfig", config);
    }

    // Builds a repository with a tracked README, a nested src/deep/main.c and a .gitignore that
    // ignores build/, all in one commit.
    fs::path makeRepo(const std::string& relative)
    {
        fs::path repo = m_dir / relative;
        fs::create_directories(repo);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_EQ(gitIn(repo, {"init", "-q"}).status, 0);
        writeFile(repo / "README.md", "hello\n");
        writeFile(repo / "src" / "deep" / "main.c", "int main(void) { return 0; }\n");
        writeFile(repo / ".gitignore", "build/\n");
        commitAll(repo, "initial");
        // The canonical path resolves symbolic links, so it compares equal to repoRoot and to the
        // paths git reports.
        return fs::canonical(repo);
    }

    void commitAll(const fs::path& repo, const std::string& message)
    {
        // ASSERT here leaves only commitAll, not the calling test.
        ASSERT_EQ(gitIn(repo, {"add", "-A"}).status, 0);
        GitOutput commit = gitIn(repo, {"commit", "-q", "-m", message});
        ASSERT_EQ(commit.status, 0) << commit.output;
    }

    // rev defaults to HEAD; tests also pass branch names such as "tovi/note" to read a branch's
    // commit.
    std::string head(const fs::path& repo, const std::string& rev = "HEAD")
    {
        return trimmedOutput(gitIn(repo, {"rev-parse", rev}));
    }

    fs::path base() const { return m_worktrees.root(); }

    // The worktree a run of the note left behind when it ended without finalising.
    std::string leftWorktree(const fs::path& repo, const std::string& note)
    {
        // The context is dropped on return without finalize, which releases the note but leaves
        // the worktree and branch in place for pruning tests.
        auto context = m_worktrees.prepare(repo.string(), note, "s");
        EXPECT_TRUE(context);
        return context ? context->worktreePath : std::string();
    }

    // Declared first so it is built before m_worktrees and m_env, which both use it; members are
    // initialised in declaration order.
    TempDir m_dir;
    // Worktrees go under data/worktrees in the test's own folder, so tests never share a base.
    GitWorktree m_worktrees{m_dir / "data" / "worktrees", tovi::processEnvironment};
    // Points git at the test's config, turns off the system config and unsets (nullopt) identity
    // and repository-location variables, so the outer shell's git settings cannot reach these
    // tests.
    ScopedEnv m_env{{
        {"GIT_CONFIG_GLOBAL", (m_dir / "gitconfig").string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_AUTHOR_NAME", std::nullopt},
        {"GIT_AUTHOR_EMAIL", std::nullopt},
        {"GIT_COMMITTER_NAME", std::nullopt},
        {"GIT_COMMITTER_EMAIL", std::nullopt},
        {"EMAIL", std::nullopt},
        {"GIT_DIR", std::nullopt},
        {"GIT_WORK_TREE", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
        {"GIT_CEILING_DIRECTORIES", std::nullopt},
    }};
};

// ---- naming ------------------------------------------------------------------------------

TEST(GitWorktreeNaming, SanitizeKeepsLettersNumbersDashAndUnderscore)
{
    struct Case {
        std::string id;
        std::string expected;
    };
    // "/", " " and "." each become "-", non-ASCII letters and digits are kept, the escaped bytes
    // before "ok" become one dash, and 70 characters are cut to 60.
    const Case kCases[] = {
        {"fix-login", "fix-login"},
        {"a/b c.d", "a-b-c-d"},
        {"Ünïcode_日本語-٣", "Ünïcode_日本語-٣"},
        {"..", "--"},
        {"x.lock", "x-lock"},
        {"", ""},
        {"\xF0\x9F\x98\x80ok", "-ok"},
        {std::string(70, 'a'), std::string(60, 'a')},
    };
    for (const Case& c : kCases) {
        // Labels any failure with the input that caused it.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GitWorktree::sanitize(c.id), c.expected);
    }
}

TEST(GitWorktreeNaming, CommitSummaryIsFirstLineTrimmedAndCut)
{
    struct Case {
        std::string summary;
        std::string expected;
    };
    // Leading line breaks are skipped, while a first line of only spaces gives the fallback
    // "dispatch", as does empty input; a lone "\r" ends the line, and 100 characters are cut to
    // 72.
    const Case kCases[] = {
        {"  Fix the login flow\nand more lines", "Fix the login flow"},
        {"\r\n\n\tTabbed\t\r\nnext", "Tabbed"},
        {"", "dispatch"},
        {"   \nsecond", "dispatch"},
        {std::string(100, 'x'), std::string(72, 'x')},
        {"line\rother", "line"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(GitWorktree::commitSummary(c.summary), c.expected);
    }
}

// ---- preparing ---------------------------------------------------------------------------

TEST_F(GitWorktreeTest, Prepare_MakesWorktreeOnNoteBranch)
{
    // The worktree folder is the repository folder's last name plus the note, so "Code/shop" and
    // "fix-login" give "shop-fix-login" under base().
    fs::path repo = makeRepo("Code/shop");
    auto context = m_worktrees.prepare(repo.string(), std::string("fix-login"), "Fix it");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->repoRoot, repo.string());
    EXPECT_EQ(context->branch, "tovi/fix-login");
    EXPECT_EQ(context->worktreePath, (base() / "shop-fix-login").string());
    // Prepared from the repository root, the run's folder is the worktree root itself.
    EXPECT_EQ(context->runDir, context->worktreePath);
    EXPECT_EQ(context->summary, "Fix it");
    EXPECT_TRUE(fs::exists(fs::path(context->worktreePath) / "README.md"));
    EXPECT_TRUE(branchExists(repo, "tovi/fix-login"));
    // The new worktree starts at the repository's current commit.
    EXPECT_EQ(head(fs::path(context->worktreePath)), head(repo));
}

TEST_F(GitWorktreeTest, Prepare_SubfolderRunsBelowWorktree)
{
    fs::path repo = makeRepo("shop");
    // Started from src/deep, the run lands in the same relative folder inside the worktree.
    auto context = m_worktrees.prepare((repo / "src" / "deep").string(), std::string("n1"), "s");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->runDir, (fs::path(context->worktreePath) / "src" / "deep").string());

    // ".." in the folder is resolved before it is placed in the worktree.
    auto other = m_worktrees.prepare((repo / "src" / "deep" / ".." / "deep").string(), std::string("n2"), "s");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->runDir, (fs::path(other->worktreePath) / "src" / "deep").string());
}

TEST_F(GitWorktreeTest, Prepare_OutsideRepositoryStaysInFolder)
{
    fs::create_directories(m_dir / "plain");
    // Neither a plain folder nor a missing one gives a context, so the caller runs in the folder
    // it was given.
    EXPECT_FALSE(m_worktrees.prepare((m_dir / "plain").string(), std::string("n"), "s"));
    EXPECT_FALSE(m_worktrees.prepare((m_dir / "missing").string(), std::string("n"), "s"));
}

TEST_F(GitWorktreeTest, Prepare_WithoutRootStaysInFolder)
{
    fs::path repo = makeRepo("shop");
    GitWorktree withoutRoot{fs::path(), tovi::processEnvironment};
    // An empty root disables worktrees before any branch is made in the repository.
    EXPECT_FALSE(withoutRoot.prepare(repo.string(), std::string("n"), "s"));
    EXPECT_FALSE(branchExists(repo, "tovi/n"));
}

TEST_F(GitWorktreeTest, Prepare_UntrackedSubfolderStaysInFolderAndRemovesWorktree)
{
    fs::path repo = makeRepo("shop");
    fs::create_directories(repo / "build" / "out"); // ignored
    fs::create_directories(repo / "scratch");       // untracked
    for (const char* folder : {"build/out", "scratch"}) {
        SCOPED_TRACE(folder);
        // The ignored and untracked folders are absent from a fresh checkout, so prepare fails and
        // undoes its work; reusing note "n" each time would collide if a worktree or branch were
        // left behind.
        EXPECT_FALSE(m_worktrees.prepare((repo / folder).string(), std::string("n"), "s"));
        EXPECT_FALSE(fs::exists(base() / "shop-n"));
        EXPECT_FALSE(branchExists(repo, "tovi/n"));
    }
}

TEST_F(GitWorktreeTest, Prepare_EmptyOrAbsentNoteIdGetsFreshBranch)
{
    fs::path repo = makeRepo("shop");
    // An empty id and std::nullopt both lead to generated ids.
    auto empty = m_worktrees.prepare(repo.string(), std::string(), "s");
    auto absent = m_worktrees.prepare(repo.string(), std::nullopt, "s");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(absent);
    for (const auto* context : {&*empty, &*absent}) {
        // Five is the length of "tovi/", leaving 36 characters for the generated id.
        ASSERT_EQ(context->branch.size(), 5u + 36u) << context->branch;
        EXPECT_EQ(context->branch.substr(0, 5), "tovi/");
        std::string id = context->branch.substr(5);
        // The generated id is already in sanitized form.
        EXPECT_EQ(id, GitWorktree::sanitize(id));
        EXPECT_NE(id.find_first_of("ABCDEF0123456789"), std::string::npos);
    }
    // Two requests get different ids, and no bare "tovi/" branch is ever made.
    EXPECT_NE(empty->branch, absent->branch);
    EXPECT_FALSE(branchExists(repo, "tovi/"));
}

// A worktree add that fails after git made the note's branch (a read-only data folder) leaves no
// branch behind; a branch that moved since, or that existed before, is never touched.
TEST_F(GitWorktreeTest, Prepare_FailedAddRemovesOnlyTheBranchItMade)
{
    // existedBefore makes tovi/note at the first commit beforehand; movedSince makes the script
    // repoint the new branch at the first commit; branchAfter is whether the branch should remain.
    struct Case {
        const char* name;
        bool existedBefore;
        bool movedSince;
        bool branchAfter;
    };
    const Case kCases[] = {
        {"made and failed", false, false, false},
        {"made, moved, failed", false, true, true},
        {"existed before", true, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own repository, named from its flags, for example "repo-ns" for the
        // first.
        fs::path repo = makeRepo(std::string("repo-") + (c.existedBefore ? "e" : "n") + (c.movedSince ? "m" : "s"));
        // A new branch would start at the later "second" commit, so a branch found at this first
        // commit was either made by the test or moved by the script.
        const std::string first = head(repo);
        writeFile(repo / "second.txt", "2\n");
        commitAll(repo, "second");
        if (c.existedBefore) {
            ASSERT_EQ(gitIn(repo, {"branch", "tovi/note", first}).status, 0);
        }
        // Stands in for git on a read-only data folder: the branch is made, the folder is not.
        const fs::path fakeGit = m_dir / "fake-git";
        // The script reads GitWorktree's argument order as -C repo worktree add -b branch path
        // start; for such an add it makes the branch with the real git, optionally moves it, then
        // reports a read-only error and exits 128; every other call goes to the real git.
        writeFile(fakeGit, std::string("#!/bin/sh\n"
                                       "if [ \"$3\" = worktree ] && [ \"$4\" = add ]; then\n"
                                       "  if [ \"$5\" = -b ]; then\n"
                                       "    /usr/bin/git -C \"$2\" branch \"$6\" \"$8\" || exit 1\n")
                               + (c.movedSince ? "    /usr/bin/git -C \"$2\" update-ref refs/heads/\"$6\" " + first + "\n"
                                               : std::string())
                               + "  fi\n"
                                 "  echo \"fatal: could not create directory: Read-only file system\" >&2\n"
                                 "  exit 128\n"
                                 "fi\n"
                                 "exec /usr/bin/git \"$@\"\n");
        // owner_all includes execute permission, so the script can be run.
        fs::permissions(fakeGit, fs::perms::owner_all);
        GitWorktree worktrees(base(), tovi::processEnvironment, {.git = fakeGit});
        EXPECT_FALSE(worktrees.prepare(repo.string(), std::string("note"), "s"));
        // Only the branch prepare made and that still points where it was made gets deleted; a
        // moved or pre-existing branch stays at the first commit.
        EXPECT_EQ(branchExists(repo, "tovi/note"), c.branchAfter);
        if (c.branchAfter) {
            EXPECT_EQ(head(repo, "tovi/note"), first);
        }
    }
}

TEST_F(GitWorktreeTest, Prepare_IgnoresInheritedGitDirectory)
{
    fs::path repo = makeRepo("shop");
    fs::path other = makeRepo("other");
    // The environment git is given points at the other repository, and names the author.
    GitWorktree worktrees(base(), [&] {
        tovi::Subprocess::Environment environment = tovi::processEnvironment();
        environment["GIT_AUTHOR_NAME"] = "Given Author";
        environment["GIT_DIR"] = (other / ".git").string();
        environment["GIT_WORK_TREE"] = other.string();
        environment["GIT_INDEX_FILE"] = (other / ".git" / "index").string();
        return environment;
    });
    // The environment source's GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE do not redirect prepare,
    // capturePatch or finalize away from repo.
    std::optional<WorktreeContext> context = worktrees.prepare(repo.string(), std::string("n"), "s");
    ASSERT_TRUE(context);
    writeFile(fs::path(context->runDir) / "work.txt", "w\n");
    // capturePatch returns a diff with b/ paths that include the run's new file.
    EXPECT_NE(worktrees.capturePatch(*context).find("+++ b/work.txt"), std::string::npos);
    // std::nullopt from finalize means the changes were merged into the repository and nothing was
    // left behind.
    EXPECT_EQ(worktrees.finalize(*context), std::nullopt);
    EXPECT_EQ(context->repoRoot, repo.string());
    EXPECT_TRUE(fs::exists(repo / "work.txt"));
    // The author name from the given environment is still used for the commit.
    EXPECT_EQ(trimmedOutput(gitIn(repo, {"log", "-1", "--format=%an"})), "Given Author");
    EXPECT_FALSE(fs::exists(other / "work.txt"));
    EXPECT_EQ(trimmedOutput(gitIn(other, {"log", "--format=%s"})), "initial");
    EXPECT_FALSE(branchExists(other, "tovi/n"));
}

TEST_F(GitWorktreeTest, Prepare_SameFolderNameInTwoRepositoriesNeverShared)
{
    fs::path first = makeRepo("a/shop");
    fs::path second = makeRepo("b/shop");
    auto one = m_worktrees.prepare(first.string(), std::string("n"), "s");
    ASSERT_TRUE(one);
    writeFile(fs::path(one->runDir) / "one.txt", "1\n");
    writeFile(first / "untracked.txt", "dirty\n"); // the changes stay on the branch
    // A dirty repository makes finalize return a message and keep the worktree.
    ASSERT_TRUE(m_worktrees.finalize(*one));
    ASSERT_TRUE(fs::exists(one->worktreePath));

    // A run of the same note in the other repository, while the first worktree exists and while
    // a run of the first repository holds it.
    auto holder = m_worktrees.prepare(first.string(), std::string("n"), "s");
    ASSERT_TRUE(holder);
    // The same note in the same repository reuses the same worktree path.
    EXPECT_EQ(holder->worktreePath, one->worktreePath);
    // This prepare returns while holder still holds the first repository's note, so the second
    // repository's run of "n" is not made to wait.
    auto two = m_worktrees.prepare(second.string(), std::string("n"), "s");
    ASSERT_TRUE(two);
    EXPECT_NE(two->worktreePath, one->worktreePath);
    EXPECT_EQ(two->repoRoot, second.string());
    EXPECT_FALSE(fs::exists(fs::path(two->runDir) / "one.txt"));
    // The folder git sees as the top level is the second worktree, a checkout of the second
    // repository.
    EXPECT_EQ(trimmedOutput(gitIn(two->worktreePath, {"rev-parse", "--show-toplevel"})), two->worktreePath);

    writeFile(fs::path(two->runDir) / "two.txt", "2\n");
    // The second repository is clean, so its run merges and finalize returns no message.
    EXPECT_FALSE(m_worktrees.finalize(*two));
    EXPECT_TRUE(fs::exists(second / "two.txt"));
    EXPECT_FALSE(fs::exists(first / "two.txt"));
    EXPECT_TRUE(fs::exists(fs::path(holder->runDir) / "one.txt"));
}

TEST_F(GitWorktreeTest, Prepare_ConcurrentRunsOfOneNoteTakeTurns)
{
    fs::path repo = makeRepo("shop");
    std::promise<void> queued;
    // waitObserver is called when a prepare has to wait its turn; the promise lets the test see
    // that the second run is queued.
    GitWorktree worktrees(base(), tovi::processEnvironment, {.waitObserver = [&] { queued.set_value(); }});
    auto first = worktrees.prepare(repo.string(), std::string("n"), "first");
    ASSERT_TRUE(first);

    // launch::async runs the prepare on its own thread, since it blocks until the first run's
    // lease is released.
    auto second = std::async(std::launch::async,
                             [&] { return worktrees.prepare(repo.string(), std::string("n"), "second"); });
    // Put in line behind the first run, which still holds the worktree: it has not finished.
    ASSERT_EQ(queued.get_future().wait_for(tovi::testing::kPatience), std::future_status::ready);
    // A zero wait that times out shows the second prepare is still blocked.
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

    writeFile(fs::path(first->runDir) / "first.txt", "1\n");
    // Finalizing on a clean repository merges, removes the worktree and hands the note to the
    // waiting run.
    EXPECT_FALSE(worktrees.finalize(*first));
    auto secondContext = second.get();
    ASSERT_TRUE(secondContext);
    EXPECT_TRUE(fs::exists(fs::path(secondContext->runDir) / "first.txt")); // made after the merge
    EXPECT_FALSE(worktrees.finalize(*secondContext));
}

TEST_F(GitWorktreeTest, Prepare_WaitingRunsOfOneNoteStartInArrivalOrderOnThreadsOfTheirOwn)
{
    fs::path repo = makeRepo("shop");
    struct Started {
        int index;
        std::thread::id thread;
        bool prepared;
    };
    // Eight runs wait; each latch below is counted down once per run.
    constexpr int kWaiting = 8;
    std::mutex mutex;
    std::vector<Started> started;
    std::latch allStarted(kWaiting);
    std::latch queued(kWaiting);
    // queued counts the runs that had to wait; allStarted counts callbacks that have finished
    // their exit work.
    GitWorktree worktrees(base(), tovi::processEnvironment, {.waitObserver = [&] { queued.count_down(); }});

    // The holder keeps note "n", so every later run of it must wait.
    auto holder = worktrees.prepare(repo.string(), std::string("n"), "holder");
    ASSERT_TRUE(holder);

    // Arrival numbers are taken in request order; the starts reach the line in the opposite order.
    std::vector<std::uint64_t> arrivals;
    // Arrival numbers are taken 0 to 7 in loop order.
    for (int i = 0; i < kWaiting; ++i)
        arrivals.push_back(worktrees.takeArrivalNumber());
    for (int i = kWaiting - 1; i >= 0; --i) {
        // prepareInTurn returns without waiting and later calls the callback with the context, or
        // with std::nullopt.
        worktrees.prepareInTurn(repo.string(), std::string("n"), "run " + std::to_string(i), arrivals[i],
                                [&, i](std::optional<WorktreeContext> context) {
                                    {
                                        std::lock_guard lock(mutex);
                                        started.push_back({i, std::this_thread::get_id(), context.has_value()});
                                    }
                                    if (context) // the run's exit work, which passes the note on
                                        worktrees.finalize(*context);
                                    allStarted.count_down();
                                });
    }
    // try_wait succeeds only if all eight runs had already reached the wait by the time their
    // prepareInTurn calls returned.
    ASSERT_TRUE(queued.try_wait());
    {
        std::lock_guard lock(mutex);
        // While the holder keeps the note, no callback has run.
        EXPECT_TRUE(started.empty());
    }

    // Another note's run starts at once while the eight wait.
    auto other = std::async(std::launch::async,
                            [&] { return worktrees.prepare(repo.string(), std::string("m"), "other"); });
    // A run of note "m" finishes at once, although eight runs of "n" are waiting.
    ASSERT_EQ(other.wait_for(tovi::testing::kPatience), std::future_status::ready);
    auto otherContext = other.get();
    ASSERT_TRUE(otherContext);
    EXPECT_FALSE(worktrees.finalize(*otherContext));

    // Releasing the holder starts the lowest arrival number; each callback's finalize passes the
    // note to the next.
    EXPECT_FALSE(worktrees.finalize(*holder));
    allStarted.wait();

    std::lock_guard lock(mutex);
    ASSERT_EQ(started.size(), std::size_t(kWaiting));
    for (int i = 0; i < kWaiting; ++i) {
        SCOPED_TRACE(i);
        // Starts follow arrival numbers 0 to 7, even though the runs were submitted from 7 down to
        // 0.
        EXPECT_EQ(started[i].index, i);
        EXPECT_TRUE(started[i].prepared);
        // No start runs on the test thread.
        EXPECT_NE(started[i].thread, std::this_thread::get_id());
        // Each start runs on a new thread, not inside the exit work of the run before it (which
        // was still running on its own thread when it passed the note on).
        if (i > 0) {
            EXPECT_NE(started[i].thread, started[i - 1].thread);
        }
    }
}

TEST_F(GitWorktreeTest, Prepare_DroppedContextReleasesTheNote)
{
    fs::path repo = makeRepo("shop");
    {
        // The context goes out of scope without finalize.
        auto unused = m_worktrees.prepare(repo.string(), std::string("n"), "s");
        ASSERT_TRUE(unused);
    }
    // This second prepare of the same note finishing within kPatience shows that dropping the
    // context released the note.
    auto again = std::async(std::launch::async, [&] { return m_worktrees.prepare(repo.string(), std::string("n"), "s"); });
    ASSERT_EQ(again.wait_for(tovi::testing::kPatience), std::future_status::ready);
    EXPECT_TRUE(again.get());
}

// ---- changing a repository --------------------------------------------------------------

// A worktree add or remove or a branch deletion that fails is tried again after a short pause,
// whatever git said: once is enough when the step fails once; when it always fails the run goes on
// as it can and the failure is logged with git's first error line.
TEST_F(GitWorktreeTest, FailedStepsAreTriedAgainAndAFinalFailureIsLogged)
{
    // cleanedUp: everything merged and removed. noWorktree: add kept failing, so prepare gave
    // nothing. worktreeStays: removal kept failing, so folder and branch remain. branchStays: only
    // the branch deletion kept failing.
    enum class After { cleanedUp, noWorktree, worktreeStays, branchStays };
    struct Case {
        const char* step;
        const char* times;
        After after;
        int calls;
        std::string logged; // the failure's line, up to git's first error line ("": none)
    };
    // Every case uses a repository folder named "shop" and note "n" under the same base, so all
    // share this path.
    const std::string worktree = (base() / "shop-n").string();
    // A step failing once takes 2 calls; one that always fails takes 4, the first try plus three
    // retries.
    const Case kCases[] = {
        {"add", "1", After::cleanedUp, 2, ""},
        {"remove", "1", After::cleanedUp, 2, ""},
        {"branch-D", "1", After::cleanedUp, 2, ""},
        {"add", "always", After::noWorktree, 4, "[worktree] worktree add failed: fatal: échec simulé (add)\n"},
        {"remove", "always", After::worktreeStays, 4,
         "[worktree] could not remove worktree " + worktree + ": fatal: échec simulé (remove)"},
        {"branch-D", "always", After::branchStays, 4,
         "[worktree] could not delete branch tovi/n: fatal: échec simulé (branch-D)"},
    };
    int index = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.step) + " fails " + c.times);
        // A new repository per case, always named shop, keeps branches of earlier cases out of the
        // way.
        fs::path repo = makeRepo("repo" + std::to_string(index) + "/shop");
        // A new state folder per case, so call counts start at zero.
        FakeGit fake(m_dir / ("fake" + std::to_string(index++)), c.step, c.times);
        GitWorktree worktrees(base(), fake.environment(), fake.options());
        CapturedLines captured;

        auto context = worktrees.prepare(repo.string(), std::string("n"), "s");
        // Only a failing add leaves the run without a worktree.
        ASSERT_EQ(context.has_value(), c.after != After::noWorktree);
        if (context) {
            ASSERT_EQ(context->worktreePath, worktree);
            writeFile(fs::path(context->runDir) / "work.txt", "w\n");
            // finalize still returns no message when removal or branch deletion fails, because the
            // merge into the repository has already happened.
            EXPECT_EQ(worktrees.finalize(*context), std::nullopt);
            EXPECT_EQ(readFile(repo / "work.txt"), "w\n");
        }
        EXPECT_EQ(fake.calls(c.step), c.calls);
        // One pause comes before each retry, so there is one fewer pause than calls.
        EXPECT_EQ(fake.pauses().size(), std::size_t(c.calls - 1));
        for (std::chrono::milliseconds pause : fake.pauses()) {
            // Each requested pause is between 50 ms and 250 ms.
            EXPECT_GE(pause, 50ms);
            EXPECT_LE(pause, 250ms);
        }
        EXPECT_EQ(fs::exists(worktree), c.after == After::worktreeStays);
        EXPECT_EQ(branchExists(repo, "tovi/n"), c.after == After::worktreeStays || c.after == After::branchStays);

        std::vector<CapturedLines::Line> failures = captured.starting("[worktree]");
        // A step that succeeds on its retry logs nothing.
        if (c.logged.empty()) {
            EXPECT_TRUE(failures.empty()) << failures.front().text;
        } else {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].level, LineSink::Level::warn);
            // For a failed add only the start is compared, as the line may go on after git's first
            // error line.
            EXPECT_EQ(failures[0].text.substr(0, c.logged.size()), c.logged);
            if (c.after != After::noWorktree) { // the clean-up lines end with git's first line
                EXPECT_EQ(failures[0].text, c.logged);
            }
        }
        if (c.after == After::worktreeStays) { // leave the base to the next case
            // Removes the leftover worktree with the real git so the next case can make shop-n
            // again.
            ASSERT_EQ(gitIn(repo, {"worktree", "remove", worktree}).status, 0);
        }
    }
}

TEST_F(GitWorktreeTest, AFailedCommitIsNotTriedAgain)
{
    fs::path repo = makeRepo("shop");
    FakeGit fake(m_dir / "fake", "commit", "1");
    GitWorktree worktrees(base(), fake.environment(), fake.options());
    auto context = worktrees.prepare(repo.string(), std::string("n"), "s");
    ASSERT_TRUE(context);
    writeFile(fs::path(context->runDir) / "work.txt", "w\n");
    auto message = worktrees.finalize(*context);
    ASSERT_TRUE(message);
    // The message carries git's error line in the parentheses after "could not commit them".
    EXPECT_NE(message->find("could not commit them (fatal: échec simulé (commit))"), std::string::npos) << *message;
    // A failed commit gets a single call, with no pause and no retry.
    EXPECT_EQ(fake.calls("commit"), 1);
    EXPECT_TRUE(fake.pauses().empty());
    // The uncommitted work stays in the worktree.
    EXPECT_EQ(readFile(fs::path(context->worktreePath) / "work.txt"), "w\n");
}

// Concurrent runs of different notes in one repository, with the start-up pruning among them: the
// steps that change the repository never overlap, and every run ends either merged and cleaned up
// or with its changes left on its branch and a message saying so.
TEST_F(GitWorktreeTest, ConcurrentRunsChangeTheRepositoryOneStepAtATime)
{
    fs::path repo = makeRepo("shop");
    // Merged leftovers of an earlier start, for the pruning to remove while the runs go on.
    for (const char* note : {"old1", "old2"})
        leftWorktree(repo, note);
    // No failure is set; the fixture is used here to record overlapping steps.
    FakeGit fake(m_dir / "fake");
    GitWorktree worktrees(base(), fake.environment(), fake.options());

    constexpr int kRuns = 12;
    struct Outcome {
        std::optional<WorktreeContext> context;
        std::optional<std::string> message;
    };
    std::vector<Outcome> outcomes(kRuns);
    // kRuns + 1 counts the pruning thread too, so all thirteen threads are released together.
    std::latch start(kRuns + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            Outcome& outcome = outcomes[i];
            // Each run has its own note, so no run waits for another's lease.
            outcome.context = worktrees.prepare(repo.string(), "note" + std::to_string(i), "run " + std::to_string(i));
            if (!outcome.context)
                return;
            if (i % 2 == 0) // the odd ones change nothing
                writeFile(fs::path(outcome.context->runDir) / ("file" + std::to_string(i)), "x\n");
            outcome.message = worktrees.finalize(*outcome.context);
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // Pruning runs at the same time as the runs' repository steps.
        worktrees.pruneMerged();
    });
    for (std::thread& thread : threads)
        thread.join();

    // An empty overlaps record is taken as proof that no two repository-changing steps ran at
    // once.
    EXPECT_EQ(fake.overlaps(), "");
    EXPECT_GT(fake.calls("add"), 0);
    EXPECT_GT(fake.calls("remove"), 0);
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        const Outcome& outcome = outcomes[i];
        ASSERT_TRUE(outcome.context);
        const std::string branch = "tovi/note" + std::to_string(i);
        // A branch and worktree remain exactly when finalize returned a message.
        EXPECT_EQ(branchExists(repo, branch), outcome.message.has_value());
        EXPECT_EQ(fs::exists(outcome.context->worktreePath), outcome.message.has_value());
        if (!outcome.message && i % 2 == 0) {
            // An even run that merged has put its file into the repository.
            EXPECT_EQ(readFile(repo / ("file" + std::to_string(i))), "x\n");
        }
        if (i % 2 == 1) {
            // Odd runs changed nothing, so finalize never has a message for them.
            EXPECT_FALSE(outcome.message) << *outcome.message;
        }
    }
    for (const char* branch : {"tovi/old1", "tovi/old2"}) {
        // Pruning removed both leftover branches while the runs went on.
        EXPECT_FALSE(branchExists(repo, branch)) << branch;
    }
}

// ---- finalising --------------------------------------------------------------------------

TEST_F(GitWorktreeTest, Finalize_FastForwardsChangesAndRemovesWorktree)
{
    fs::path repo = makeRepo("shop");
    // Prepared from src, with a summary that has leading spaces and a second line.
    auto context = m_worktrees.prepare((repo / "src").string(), std::string("n"), "  Add notes\nbody");
    ASSERT_TRUE(context);
    writeFile(fs::path(context->runDir) / "notes.txt", "new file\n");
    // A change at the worktree root, outside the run's folder, is also part of the patch.
    writeFile(fs::path(context->worktreePath) / "README.md", "changed\n");

    std::string patch = m_worktrees.capturePatch(*context);
    // The patch's paths are relative to the repository root, so the file shows as src/notes.txt.
    EXPECT_NE(patch.find("+++ b/src/notes.txt"), std::string::npos) << patch;
    EXPECT_NE(patch.find("+changed"), std::string::npos) << patch;

    EXPECT_EQ(m_worktrees.finalize(*context), std::nullopt);
    EXPECT_EQ(readFile(repo / "src" / "notes.txt"), "new file\n");
    EXPECT_EQ(readFile(repo / "README.md"), "changed\n");
    // The commit subject is "tovi: " followed by commitSummary of the given summary.
    EXPECT_EQ(trimmedOutput(gitIn(repo, {"log", "-1", "--format=%s"})), "tovi: Add notes");
    EXPECT_FALSE(fs::exists(context->worktreePath));
    EXPECT_FALSE(branchExists(repo, context->branch));
}

TEST_F(GitWorktreeTest, Finalize_NoChangesRemovesWorktreeAndBranch)
{
    fs::path repo = makeRepo("shop");
    std::string before = head(repo);
    auto context = m_worktrees.prepare(repo.string(), std::string("n"), "s");
    ASSERT_TRUE(context);
    fs::create_directories(fs::path(context->worktreePath) / "build");
    writeFile(fs::path(context->worktreePath) / "build" / "ignored.o", "x"); // ignored output does not count
    // With no changes except ignored files, the patch is empty.
    EXPECT_EQ(m_worktrees.capturePatch(*context), "");
    EXPECT_EQ(m_worktrees.finalize(*context), std::nullopt);
    EXPECT_FALSE(fs::exists(context->worktreePath));
    EXPECT_FALSE(branchExists(repo, "tovi/n"));
    // No empty commit is made, so HEAD stays where it was.
    EXPECT_EQ(head(repo), before);
}

TEST_F(GitWorktreeTest, Finalize_DirtyOrMovedRepositoryKeepsChangesOnBranch)
{
    enum class Obstacle { untrackedFile, movedHead, detachedHead };
    for (Obstacle obstacle : {Obstacle::untrackedFile, Obstacle::movedHead, Obstacle::detachedHead}) {
        SCOPED_TRACE(static_cast<int>(obstacle));
        // Each obstacle gets its own temporary root and GitWorktree, so leftovers from one case
        // cannot meet the next.
        TempDir scratch;
        GitWorktree worktrees(scratch / "worktrees", tovi::processEnvironment);
        fs::path repo = makeRepo("shop" + std::to_string(static_cast<int>(obstacle)));
        auto context = worktrees.prepare(repo.string(), std::string("n"), "s");
        ASSERT_TRUE(context);
        writeFile(fs::path(context->runDir) / "work.txt", "run's work\n");
        switch (obstacle) {
        case Obstacle::untrackedFile:
            writeFile(repo / "mine.txt", "user's\n");
            break;
        case Obstacle::movedHead:
            writeFile(repo / "mine.txt", "user's\n");
            // A new commit after prepare moves HEAD away from the commit the worktree started
            // from.
            commitAll(repo, "user's own commit");
            break;
        case Obstacle::detachedHead:
            ASSERT_EQ(gitIn(repo, {"checkout", "-q", "--detach"}).status, 0);
            break;
        }
        std::string before = head(repo);
        auto message = worktrees.finalize(*context);
        ASSERT_TRUE(message);
        // The message names the branch and gives the exact merge command for the repository.
        EXPECT_EQ(*message, "Changes are on branch tovi/n \u2014 your working tree wasn't clean or had moved, "
                            "so Tovi left them there. Merge when ready: git -C "
                                + repo.string() + " merge tovi/n");
        // The repository's HEAD stays where it was.
        EXPECT_EQ(head(repo), before);
        EXPECT_TRUE(fs::exists(fs::path(context->worktreePath) / "work.txt"));
        // The run's work was committed on the branch, even though it was not merged.
        EXPECT_EQ(trimmedOutput(gitIn(repo, {"show", "tovi/n:work.txt"})), "run's work");
    }
}

TEST_F(GitWorktreeTest, Finalize_SecondRunReusesWorktreeAndAddsToBranch)
{
    fs::path repo = makeRepo("shop");
    writeFile(repo / "mine.txt", "user's\n"); // keeps the repository dirty
    auto first = m_worktrees.prepare(repo.string(), std::string("n"), "first");
    ASSERT_TRUE(first);
    writeFile(fs::path(first->runDir) / "a.txt", "a\n");
    // The dirty repository makes this run keep its commit on the branch.
    ASSERT_TRUE(m_worktrees.finalize(*first));

    auto second = m_worktrees.prepare(repo.string(), std::string("n"), "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->worktreePath, first->worktreePath);
    // The second run starts in the same worktree, with the first run's file already there.
    EXPECT_TRUE(fs::exists(fs::path(second->runDir) / "a.txt"));
    writeFile(fs::path(second->runDir) / "b.txt", "b\n");
    ASSERT_TRUE(m_worktrees.finalize(*second));
    // Both runs' commits are on the branch, newest first, each subject being "tovi: " plus its
    // summary.
    EXPECT_EQ(trimmedOutput(gitIn(repo, {"log", "--format=%s", "main..tovi/n"})), "tovi: second\ntovi: first");
}

TEST_F(GitWorktreeTest, Finalize_WithoutIdentityLeavesChangesInWorktree)
{
    fs::path repo = makeRepo("shop");
    // The identity is removed after makeRepo's commit, so only finalize's commit lacks one.
    useIdentity(Identity::none);
    auto context = m_worktrees.prepare(repo.string(), std::string("n"), "s");
    ASSERT_TRUE(context);
    writeFile(fs::path(context->runDir) / "work.txt", "precious\n");

    auto message = m_worktrees.finalize(*context);
    ASSERT_TRUE(message);
    const std::string opening = "Changes are in " + context->worktreePath
                                + " on branch tovi/n \u2014 Tovi could not commit them (";
    EXPECT_EQ(message->substr(0, opening.size()), opening) << *message;
    EXPECT_TRUE(message->ends_with("), so it left them there.")) << *message;
    std::string reason = message->substr(opening.size(), message->size() - opening.size() - 26);
    EXPECT_FALSE(reason.empty());
    // The reason quoted from git stays on a single line.
    EXPECT_EQ(reason.find('\n'), std::string::npos);

    EXPECT_EQ(readFile(fs::path(context->worktreePath) / "work.txt"), "precious\n");
    // The branch exists although nothing was committed to it.
    EXPECT_TRUE(branchExists(repo, "tovi/n"));

    // Nor does the start-up pruning take them, although the branch has nothing the repository lacks.
    m_worktrees.pruneMerged();
    // The uncommitted work is still there after pruning.
    EXPECT_EQ(readFile(fs::path(context->worktreePath) / "work.txt"), "precious\n");
}

TEST_F(GitWorktreeTest, Finalize_HangingGitIsKilledAndCountsAsFailure)
{
    fs::path repo = makeRepo("shop");
    // A pre-commit hook that sleeps for 60 s; mode 0755 makes it executable, and worktrees of this
    // repository use this hook too.
    writeFile(repo / ".git" / "hooks" / "pre-commit", "#!/bin/sh\nexec sleep 60\n", 0755);
    auto context = m_worktrees.prepare(repo.string(), std::string("n"), "s");
    ASSERT_TRUE(context);
    writeFile(fs::path(context->runDir) / "work.txt", "w\n");
    // The same root with a short time-out: the context's lease still goes back to m_worktrees.
    GitWorktree impatient(base(), tovi::processEnvironment, {.timeout = 1s});
    auto started = std::chrono::steady_clock::now();
    auto message = impatient.finalize(*context);
    // Finishing well under 30 s shows git was stopped near the 1 s limit rather than after the
    // hook's 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    ASSERT_TRUE(message);
    // The timeout reason names the limit in seconds.
    EXPECT_NE(message->find("could not commit them (git did not finish within 1 s)"), std::string::npos) << *message;
    EXPECT_TRUE(fs::exists(fs::path(context->worktreePath) / "work.txt"));
}

// ---- pruning -----------------------------------------------------------------------------

TEST_F(GitWorktreeTest, Prune_RemovesMergedAndOrphanedKeepsTheRest)
{
    fs::path repo = makeRepo("shop");

    // Merged: the user merged the branch the run left.
    writeFile(repo / "mine.txt", "dirty\n");
    // A dirty repository makes finalize keep the branch, which the test then fast-forwards into
    // main once the repository is clean.
    auto merged = m_worktrees.prepare(repo.string(), std::string("merged"), "s");
    ASSERT_TRUE(merged);
    writeFile(fs::path(merged->runDir) / "m.txt", "m\n");
    ASSERT_TRUE(m_worktrees.finalize(*merged));
    fs::remove(repo / "mine.txt");
    ASSERT_EQ(gitIn(repo, {"merge", "-q", "--ff-only", "tovi/merged"}).status, 0);

    // Unmerged: commits the repository lacks.
    writeFile(repo / "mine.txt", "dirty\n");
    // The same dirty setup, but this branch is never merged, so it keeps a commit main lacks.
    auto unmerged = m_worktrees.prepare(repo.string(), std::string("unmerged"), "s");
    ASSERT_TRUE(unmerged);
    writeFile(fs::path(unmerged->runDir) / "u.txt", "u\n");
    ASSERT_TRUE(m_worktrees.finalize(*unmerged));
    fs::remove(repo / "mine.txt");

    // Interrupted: no commit of its own, but uncommitted work.
    auto interrupted = m_worktrees.prepare(repo.string(), std::string("interrupted"), "s");
    ASSERT_TRUE(interrupted);
    writeFile(fs::path(interrupted->runDir) / "half.txt", "half\n");
    std::string interruptedPath = interrupted->worktreePath;
    // Dropping the context releases the note, leaving the uncommitted file in the worktree.
    interrupted.reset();

    // A worktree the user made on a branch of their own.
    fs::path userWorktree = base() / "users-own";
    // A worktree inside the base on a branch not made by GitWorktree.
    ASSERT_EQ(gitIn(repo, {"worktree", "add", "-q", "-b", "feature", userWorktree.string(), "HEAD"}).status, 0);

    // Orphan: its repository was deleted.
    fs::path gone = makeRepo("gone");
    auto orphan = m_worktrees.prepare(gone.string(), std::string("o"), "s");
    ASSERT_TRUE(orphan);
    std::string orphanPath = orphan->worktreePath;
    orphan.reset();
    // Deleting the repository leaves its worktree with no repository behind it.
    fs::remove_all(gone);

    // A plain folder that is no repository, and a symbolic link to a folder that must survive.
    fs::create_directories(base() / "stray" / "inner");
    fs::path outside = m_dir / "outside";
    writeFile(outside / "keep.txt", "keep\n");
    fs::create_directory_symlink(outside, base() / "link");

    // In use by a run of this process, and merged (it has no commit of its own).
    auto inUse = m_worktrees.prepare(repo.string(), std::string("busy"), "s");
    // Its note is still held by a live context.
    ASSERT_TRUE(inUse);

    m_worktrees.pruneMerged();

    EXPECT_FALSE(fs::exists(merged->worktreePath));
    // Only the merged worktree and branch are gone; the unmerged, interrupted, user-made and
    // in-use ones stay.
    EXPECT_FALSE(branchExists(repo, "tovi/merged"));
    EXPECT_TRUE(fs::exists(fs::path(unmerged->worktreePath) / "u.txt"));
    EXPECT_TRUE(branchExists(repo, "tovi/unmerged"));
    EXPECT_EQ(readFile(fs::path(interruptedPath) / "half.txt"), "half\n");
    EXPECT_TRUE(fs::exists(userWorktree / "README.md"));
    EXPECT_TRUE(branchExists(repo, "feature"));
    EXPECT_FALSE(fs::exists(orphanPath));
    // The stray folder is deleted, while the symbolic link and the folder it points to remain.
    EXPECT_FALSE(fs::exists(base() / "stray"));
    EXPECT_TRUE(fs::is_symlink(base() / "link"));
    EXPECT_EQ(readFile(outside / "keep.txt"), "keep\n");
    EXPECT_TRUE(fs::exists(inUse->worktreePath));
    EXPECT_TRUE(branchExists(repo, "tovi/busy"));

    // A worktree that pruning kept because it was in use still finalizes and is removed as usual.
    EXPECT_EQ(m_worktrees.finalize(*inUse), std::nullopt);
    EXPECT_FALSE(fs::exists(inUse->worktreePath));
}

// What the pruning removed is reported as information; a removal git refused stays a warning.
TEST_F(GitWorktreeTest, Prune_ReportsRemovalsAtInfoAndFailuresAtWarn)
{
    fs::path repo = makeRepo("shop");
    const std::string mergedPath = leftWorktree(repo, "merged");
    const std::string lockedPath = leftWorktree(repo, "locked");
    // git refuses to remove a locked worktree, so its removal keeps failing.
    ASSERT_EQ(gitIn(repo, {"worktree", "lock", lockedPath}).status, 0);
    fs::path gone = makeRepo("gone");
    const std::string orphanPath = leftWorktree(gone, "o");
    fs::remove_all(gone);

    // The fixture counts the removal calls.
    FakeGit fake(m_dir / "fake");
    GitWorktree worktrees(base(), fake.environment(), fake.options());
    CapturedLines captured;
    worktrees.pruneMerged();

    struct Case {
        LineSink::Level level;
        std::string start;
    };
    const Case kCases[] = {
        {LineSink::Level::info, "[worktree] pruned merged worktree tovi/merged"},
        {LineSink::Level::info, "[worktree] pruned orphan worktree " + orphanPath},
        {LineSink::Level::warn, "[worktree] could not remove worktree " + lockedPath + ": "},
    };
    const std::vector<CapturedLines::Line> lines = captured.starting("[worktree]");
    // Exactly three lines, one per case.
    EXPECT_EQ(lines.size(), std::size(kCases));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.start);
        // The lines are matched by their start, in any order.
        auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](const CapturedLines::Line& line) { return line.text.starts_with(c.start); });
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(found->level, c.level);
    }
    EXPECT_FALSE(fs::exists(mergedPath));
    EXPECT_TRUE(fs::exists(lockedPath));
    EXPECT_TRUE(branchExists(repo, "tovi/locked"));
    // One removal for the merged worktree and four for the locked one: the first try plus three
    // retries.
    EXPECT_EQ(fake.calls("remove"), 1 + 4);
}

TEST_F(GitWorktreeTest, Prune_KeepsWorktreesThatALiveProcessWorksIn)
{
    // A worktree with nothing of its own (it counts as merged) and an orphan whose repository is
    // gone, each the working folder of a live process (a run of another Tovi, or a process such a
    // run left): neither is pruned under it. Once the process has gone, both are.
    fs::path repo = makeRepo("shop");
    const fs::path mergedPath = leftWorktree(repo, "elsewhere");
    fs::path gone = makeRepo("gone");
    const fs::path orphanPath = leftWorktree(gone, "o");
    fs::remove_all(gone);
    // The orphan's process works in a subfolder, so only the worktree above its working folder can
    // tell it is in use.
    fs::create_directories(orphanPath / "deeper");

    std::vector<std::unique_ptr<tovi::Subprocess>> workers;
    for (const fs::path& folder : {mergedPath, orphanPath / "deeper"}) {
        tovi::Subprocess::Options options;
        options.executable = "/bin/sleep";
        options.arguments = {"300"};
        options.workingDirectory = folder;
        // The sleeping processes' output is discarded.
        options.output = options.error = tovi::Subprocess::Output::null;
        workers.push_back(std::make_unique<tovi::Subprocess>(std::move(options)));
        // Each process must start, or the test would pass for the wrong reason.
        ASSERT_TRUE(workers.back()->start());
    }
    m_worktrees.pruneMerged();
    EXPECT_TRUE(fs::exists(mergedPath));
    EXPECT_TRUE(branchExists(repo, "tovi/elsewhere"));
    EXPECT_TRUE(fs::exists(orphanPath / "deeper"));

    for (auto& worker : workers)
        worker->terminate(0ms);
    m_worktrees.pruneMerged();
    // With the processes gone, the merged worktree, its branch and the orphan are all removed.
    EXPECT_FALSE(fs::exists(mergedPath));
    EXPECT_FALSE(branchExists(repo, "tovi/elsewhere"));
    EXPECT_FALSE(fs::exists(orphanPath));
}

TEST_F(GitWorktreeTest, Prune_DeletesNothingWhenGitCannotStart)
{
    fs::path gone = makeRepo("gone");
    auto orphan = m_worktrees.prepare(gone.string(), std::string("o"), "s");
    ASSERT_TRUE(orphan);
    std::string orphanPath = orphan->worktreePath;
    orphan.reset();
    fs::remove_all(gone);
    fs::create_directories(base() / "stray");

    // A git path that does not exist, so no git call can start.
    GitWorktree withoutGit(base(), tovi::processEnvironment, {.git = m_dir / "no-such-git"});
    withoutGit.pruneMerged();
    // When git cannot run, pruning removes neither the orphan nor the plain folder.
    EXPECT_TRUE(fs::exists(orphanPath));
    EXPECT_TRUE(fs::exists(base() / "stray"));

    // And a run cannot be moved into a worktree either: it stays in its folder.
    fs::path repo = makeRepo("shop");
    EXPECT_FALSE(withoutGit.prepare(repo.string(), std::string("n"), "s"));
}

TEST_F(GitWorktreeTest, Prune_IgnoresEnclosingRepositoryOfDataFolder)
{
    // The data folder lives inside a repository (a home folder kept under git): a plain folder in
    // the worktrees base must not be taken for that repository's checkout.
    fs::path home = makeRepo("home");
    // The worktree root lies inside another repository's working tree.
    GitWorktree worktrees(home / "data" / "worktrees", tovi::processEnvironment);
    fs::create_directories(worktrees.root() / "stray");
    worktrees.pruneMerged();
    // The plain folder is removed as a stray, not treated as part of the enclosing repository.
    EXPECT_FALSE(fs::exists(worktrees.root() / "stray"));
    EXPECT_TRUE(branchExists(home, "main"));
    // The enclosing repository keeps its main branch, and HEAD still points to main.
    EXPECT_EQ(trimmedOutput(gitIn(home, {"symbolic-ref", "--short", "HEAD"})), "main");
}

} // namespace
