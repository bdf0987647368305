/*
 * Tests how ProjectIndex walks its scan roots: which folders it records, how depth, repositories,
 * noise names and symbolic links shape the walk, what it reads from package.json and README files,
 * how it orders and publishes results, how Project converts to and from JSON, how watchers
 * debounce changes into rebuilds, and how snapshots behave while rebuilds overlap. Most tests
 * build an index with a ManualTimer, so a debounced rebuild runs only when the test advances time.
 * They then sync on the index's work queue so that scheduled work has finished before they check
 * anything. Test hooks hold a rebuild after its scan or just before it publishes, which puts the
 * concurrent cases in a fixed order.
 */
#include "index/ProjectIndex.hpp"
#include "platform/ThreadTimer.hpp"
#include "support/ManualTimer.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using tovi::Config;
using tovi::Project;
using tovi::ProjectIndex;
using tovi::ThreadTimer;
namespace fs = std::filesystem;
using namespace tovi::testing;
using namespace std::chrono_literals;

namespace {

// Tests of what watchers do (debounce, which changes count, publication order) rebuild at normal
// priority: in the background class a fully busy machine starves their scans for minutes. The class
// itself is pinned by RebuildsRunInTheBackgroundClass.
constexpr tovi::threads::Priority kWatchTest = tovi::threads::Priority::normal;

// Builds the Config that every test hands to ProjectIndex; depth defaults to 3 levels below each
// root.
Config configFor(std::vector<std::string> roots, std::int64_t depth = 3)
{
    Config config;
    config.scanRoots = std::move(roots);
    config.scanDepth = depth;
    return config;
}

void mkdirs(const fs::path& path) { fs::create_directories(path); }

// Sets both the access and the modification time to whole seconds. With followLink false,
// AT_SYMLINK_NOFOLLOW changes the link itself rather than its target.
void setMtime(const fs::path& path, std::int64_t seconds, bool followLink = true)
{
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs one direct rebuild on a fresh index and returns the published list. The ManualTimer is
// never advanced, so no watcher rebuild can run. Stdout is captured and dropped to hide the
// "Indexed" line.
std::vector<Project> scan(const std::vector<std::string>& roots, std::int64_t depth = 3)
{
    ManualTimer timer;
    ProjectIndex index(configFor(roots, depth), timer);
    ::testing::internal::CaptureStdout();
    index.rebuild();
    ::testing::internal::GetCapturedStdout();
    return index.snapshot().list();
}

// Returns a set, so comparisons ignore order and duplicates collapse; tests that care about
// duplicates also check the list's size.
std::set<std::string> pathsOf(const std::vector<Project>& projects)
{
    std::set<std::string> paths;
    for (const auto& p : projects)
        paths.insert(p.path);
    return paths;
}

// Returns the first project with that name, or nullptr. The pointer points into the vector and is
// valid only while the vector lives.
const Project* byName(const std::vector<Project>& projects, const std::string& name)
{
    for (const auto& p : projects)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Polls every 2 ms until pred holds or the limit passes. It returns true at once, without
// sleeping, if pred already holds, and returns false on timeout.
template<typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = tovi::testing::kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Counts this process's open descriptors through the Linux /proc listing. The iteration's own
// descriptor is counted in every call, so only differences between calls matter.
std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

TEST(ProjectIndexWalk, RecordsEveryFolderDownToTheDepthButNotInsideRepositories)
{
    TempDir dir;
    const std::string root = (dir / "Code").string();
    mkdirs(dir / "Code/app/.git");
    mkdirs(dir / "Code/app/sub");
    mkdirs(dir / "Code/plain/d1/d2/d3");
    mkdirs(dir / "Code/gitfile/inner");
    writeFile(dir / "Code/gitfile/.git", "gitdir: /elsewhere\n");
    for (const char* noise : {"node_modules/x", "build/y", "Library/z", ".hidden/w", "target", "venv", ".vscode"})
        mkdirs(dir / "Code" / noise);
    mkdirs(dir / "Code/Build");
    writeFile(dir / "Code/file.txt", "x");
    // Only a .git directory stops the descent: app/sub is absent, but gitfile/inner, below a .git
    // file, is listed. plain/d1/d2 is at depth 3, so d3 is not. Noise names match
    // case-sensitively, so Build is kept. Files and the root itself are never listed.
    const std::set<std::string> expected = {root + "/app",         root + "/plain",   root + "/plain/d1",
                                            root + "/plain/d1/d2", root + "/gitfile", root + "/gitfile/inner",
                                            root + "/Build"};
    EXPECT_EQ(pathsOf(scan({root})), expected);
}

TEST(ProjectIndexWalk, RootsAndDepth)
{
    TempDir dir;
    const std::string repo = (dir / "repo").string(), plain = (dir / "plain").string();
    mkdirs(dir / "repo/.git");
    mkdirs(dir / "repo/inside");
    mkdirs(dir / "plain/a/b");
    writeFile(dir / "f", "x");
    struct Case {
        const char* name;
        std::vector<std::string> roots;
        std::int64_t depth;
        std::set<std::string> paths;
    };
    // Depth counts levels below the root, so depth 1 gives only the root's children. A repository
    // root is listed even at depth 0. A negative depth gives nothing at all, not even a repository
    // root. A missing root or a file as root gives nothing, and the other roots are still walked.
    const Case kCases[] = {
        {"a repository root is the only project", {repo}, 3, {repo}},
        {"depth 0 keeps a repository root", {repo}, 0, {repo}},
        {"depth 0 gives nothing for a plain root", {plain}, 0, {}},
        {"depth 1", {plain}, 1, {plain + "/a"}},
        {"negative depth", {repo, plain}, -1, {}},
        {"missing root", {(dir / "missing").string(), plain}, 3, {plain + "/a", plain + "/a/b"}},
        {"a file as root", {(dir / "f").string()}, 3, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathsOf(scan(c.roots, c.depth)), c.paths);
    }
}

TEST(ProjectIndexWalk, OverlappingRootsAreWalkedOnce)
{
    TempDir dir;
    const std::string code = (dir / "Code").string(), work = code + "/work";
    mkdirs(dir / "Code/work/x");
    mkdirs(dir / "Code/other");
    // With the outer root first, its walk already covers work, so the later root adds nothing; a
    // size of 3 shows that no entry is doubled.
    auto outerFirst = scan({code, work});
    EXPECT_EQ(outerFirst.size(), 3u);
    EXPECT_EQ(pathsOf(outerFirst), (std::set<std::string>{work, work + "/x", code + "/other"}));
    // With the inner root first, work itself is not listed: a root is never recorded as a project,
    // and the later walk of Code skips the subtree already walked.
    auto innerFirst = scan({work, code});
    EXPECT_EQ(innerFirst.size(), 2u);
    EXPECT_EQ(pathsOf(innerFirst), (std::set<std::string>{work + "/x", code + "/other"}));
}

TEST(ProjectIndexWalk, NoiseNamedRootIsStillWalked)
{
    TempDir dir;
    mkdirs(dir / "build/proj");
    // A noise name is skipped only below a root, not as the root itself. The size pins the noise
    // list at 30 names.
    EXPECT_EQ(pathsOf(scan({(dir / "build").string()})), (std::set<std::string>{(dir / "build/proj").string()}));
    EXPECT_EQ(ProjectIndex::noiseDirs().size(), 30u);
}

TEST(ProjectIndexWalk, SymbolicLinks)
{
    TempDir dir;
    mkdirs(dir / "elsewhere/target");
    writeFile(dir / "elsewhere/target/package.json", R"({"name":"linked"})");
    mkdirs(dir / "Code/a");
    fs::create_directory_symlink(dir / "elsewhere/target", dir / "Code/link");
    fs::create_directory_symlink("..", dir / "Code/a/loop");
    fs::create_symlink(dir / "elsewhere/target/package.json", dir / "Code/filelink");
    fs::create_directory_symlink(dir / "nowhere", dir / "Code/dangling");
    setMtime(dir / "elsewhere/target", 1'000);
    setMtime(dir / "Code/link", 2'000, false);

    // The directory link is followed and listed under its own name, although its target is named
    // "target", a noise name. The file link and the dangling link are not listed. Through a/loop
    // the walk sees Code's entries again at depth 3, which gives a/loop/a and a/loop/link.
    const std::string root = (dir / "Code").string();
    auto projects = scan({root});
    // a/loop leads back to the root: the cycle ends at the depth limit.
    EXPECT_EQ(pathsOf(projects), (std::set<std::string>{root + "/link", root + "/a", root + "/a/loop", root + "/a/loop/a",
                                                        root + "/a/loop/link"}));
    const Project* link = byName(projects, "link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->pkgName, "linked");
    // mtime is in milliseconds: 2,000 seconds becomes 2,000,000.
    EXPECT_EQ(link->mtime, 2'000'000.0); // the link's own time, not its target's
}

TEST(ProjectIndexCapture, PackageName)
{
    struct Case {
        const char* name;
        std::optional<std::string> json;
        std::optional<std::string> pkgName;
    };
    // Only a string name counts, and an empty string stays an empty string. Any other type, a
    // top-level array, invalid JSON, a missing key or a missing file gives no name.
    const Case kCases[] = {
        {"name", R"({"name":"@scope/pkg","version":"1.0.0"})", "@scope/pkg"},
        {"empty name", R"({"name":""})", ""},
        {"number", R"({"name":42})", std::nullopt},
        {"array", R"([{"name":"x"}])", std::nullopt},
        {"invalid", R"({"name":"x",)", std::nullopt},
        {"no name", R"({"version":"1"})", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.json)
            writeFile(dir / "package.json", *c.json);
        EXPECT_EQ(ProjectIndex::captureRepo(dir.path().string()).pkgName, c.pkgName);
    }
}

TEST(ProjectIndexCapture, ReadmeLine)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<std::string> line;
    };
    // The line is the first one that is neither blank nor an HTML comment, trimmed of ASCII and
    // Unicode spaces. Names are tried in the order README.md, Readme.md, readme.md, README. The
    // first file found decides even if it yields no line, except that invalid UTF-8 passes on to
    // the next name. The unclosed "<!-- x" line is skipped on its own, and the search goes on
    // below it.
    const Case kCases[] = {
        {"heading keeps its mark", {{"README.md", "\n \t # My Project \t\nmore"}}, "# My Project"},
        {"comments and blanks skipped", {{"README.md", "<!-- badge -->\n   \n  <!-- x\n\nReal line\n"}}, "Real line"},
        {"empty first README decides", {{"README.md", ""}, {"README", "fallback"}}, std::nullopt},
        {"only comments decide", {{"README.md", "<!-- a -->\n\n"}, {"readme.md", "fallback"}}, std::nullopt},
        {"order of names", {{"Readme.md", "second"}, {"readme.md", "third"}, {"README", "fourth"}}, "second"},
        {"plain README", {{"README", "fourth"}}, "fourth"},
        {"invalid UTF-8 tries the next", {{"README.md", "bad \xff byte"}, {"readme.md", "valid"}}, "valid"},
        {"CRLF lines", {{"README.md", "\r\n\r\nHello there\r\nWorld\r\n"}}, "Hello there"},
        {"unicode spaces trimmed", {{"README.md", "\u3000\u00a0Wide\u2003"}}, "Wide"},
        {"no README", {}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, bytes] : c.files)
            writeFile(dir / "p" / name, bytes);
        // Makes sure p exists in the case that writes no files.
        mkdirs(dir / "p");
        EXPECT_EQ(ProjectIndex::captureRepo((dir / "p").string()).readmeLine, c.line);
        // The walk reads the same files.
        auto projects = scan({dir.path().string()}, 1);
        ASSERT_EQ(projects.size(), 1u);
        EXPECT_EQ(projects[0].readmeLine, c.line);
    }
}

TEST(ProjectIndexCapture, FifosAndFoldersAreNotRead)
{
    TempDir dir;
    mkdirs(dir / "p");
    ASSERT_EQ(::mkfifo((dir / "p/package.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "p/README.md").c_str(), 0600), 0);
    mkdirs(dir / "p/Readme.md");
    writeFile(dir / "p/README", "from README");
    // Opening a FIFO for reading would block until some writer opened it. The capture skips FIFOs
    // and the Readme.md folder as if they were absent, unlike an empty README.md, which ends the
    // search.
    auto projects = scan({dir.path().string()}, 1); // must not block on the FIFOs
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].pkgName, std::nullopt);
    EXPECT_EQ(projects[0].readmeLine, "from README");
}

TEST(ProjectIndexRebuild, NewestFirstAndEqualTimesKeepWalkOrder)
{
    TempDir dir;
    mkdirs(dir / "Code/chain/b/c");
    mkdirs(dir / "Code/newest");
    setMtime(dir / "Code/newest", 5'000);
    for (const char* p : {"Code/chain", "Code/chain/b", "Code/chain/b/c"})
        setMtime(dir / p, 3'000);
    auto projects = scan({(dir / "Code").string()});
    ASSERT_EQ(projects.size(), 4u);
    std::vector<std::string> names;
    for (const auto& p : projects)
        names.push_back(p.name);
    // Newest comes first. The chain folders share one time and keep the walk's order, parent
    // before child, so the sort keeps equal elements in place.
    EXPECT_EQ(names, (std::vector<std::string>{"newest", "chain", "b", "c"}));
    EXPECT_EQ(projects[0].mtime, 5'000'000.0);
}

TEST(ProjectIndexRebuild, PrintsItsLineAndPublishesListWithTime)
{
    TempDir dir;
    mkdirs(dir / "Code/one");
    mkdirs(dir / "Code/two");
    const std::string code = (dir / "Code").string(), missing = (dir / "Missing").string();
    ManualTimer timer;
    ProjectIndex index(configFor({code, missing}), timer);
    // Before the first rebuild the index counts 0 and its snapshot carries time 0.
    EXPECT_EQ(index.count(), 0u);
    EXPECT_EQ(index.snapshot().indexedAt, 0);
    const double before = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                              .count();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(index.rebuild(), 2u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const double after = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The log line names every configured root, the missing one too, joined by ", ". indexedAt is
    // wall-clock milliseconds since the epoch, taken during the rebuild, so it lies between before
    // and after.
    EXPECT_TRUE(std::regex_match(out, std::regex("  Indexed 2 repos in [0-9]+ms across " + code + ", " + missing + "\n")))
        << out;
    auto snapshot = index.snapshot();
    EXPECT_EQ(snapshot.count(), 2u);
    EXPECT_EQ(index.count(), 2u);
    EXPECT_GE(snapshot.indexedAt, before);
    EXPECT_LE(snapshot.indexedAt, after);

    fs::remove_all(dir / "Code");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(index.rebuild(), 0u);
    // A rebuild with nothing to find still prints its line and publishes an empty list.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("  Indexed 0 repos in ", 0), 0u);
    EXPECT_EQ(snapshot.count(), 2u); // an earlier snapshot is a value
}

TEST(ProjectJson, EncodesAndDecodes)
{
    Project full{"app", "/c/app", "pkg", "# App", 1234.5};
    EXPECT_EQ(
        full.jsonObject(),
        nlohmann::json::parse(R"({"name":"app","path":"/c/app","pkgName":"pkg","readmeLine":"# App","mtime":1234.5})"));
    Project bare{"app", "/c/app", std::nullopt, std::nullopt, 0};
    // Absent optional fields are left out of the object, and mtime is always written.
    EXPECT_EQ(bare.jsonObject(), nlohmann::json::parse(R"({"name":"app","path":"/c/app","mtime":0.0})"));
    EXPECT_EQ(Project::fromJson(full.jsonObject()), full);
    // An integer mtime is accepted as a number, and a null pkgName reads as absent.
    EXPECT_EQ(Project::fromJson(nlohmann::json::parse(R"({"name":"app","path":"/c/app","mtime":0,"pkgName":null})")), bare);
    // These are rejected: no name, no mtime, mtime as a string, pkgName as a number, and a
    // non-object.
    for (const char* bad :
         {R"({"path":"/c","mtime":1})", R"({"name":"a","path":"/c"})", R"({"name":"a","path":"/c","mtime":"1"})",
          R"({"name":"a","path":"/c","mtime":1,"pkgName":3})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Project::fromJson(nlohmann::json::parse(bad)), std::nullopt);
    }
}

TEST(ProjectIndexWatchers, BurstOfChangesGivesOneRebuild)
{
    TempDir dir;
    mkdirs(dir / "Code");
    ManualTimer timer;
    // A 50 ms wait, and watcher rebuilds at normal priority.
    ProjectIndex index(configFor({(dir / "Code").string()}), timer, 50ms, kWatchTest);
    index.installWatchers();
    ASSERT_EQ(index.watchCountForTesting(), 1u);

    for (int i = 0; i < 10; ++i)
        mkdirs(dir / "Code" / ("p" + std::to_string(i)));
    // Each change restarts the wait; time stands still meanwhile.
    ASSERT_TRUE(waitFor([&] { return timer.scheduledCount() >= 10; }));
    // Syncing on the queue lets every queued event finish rescheduling before pendingCount is
    // read. Ten scheduling calls leave one pending, because each call replaces the one before it.
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(timer.pendingCount(), 1u);
    // Time moves only when advance is called: 49 ms fire nothing, and the 50th ms fires the single
    // rebuild.
    EXPECT_EQ(timer.advance(49ms), 0u);
    EXPECT_TRUE(index.hasPendingRebuildForTesting());
    EXPECT_EQ(timer.advance(1ms), 1u);
    EXPECT_FALSE(index.hasPendingRebuildForTesting()); // waits for the queue: the rebuild has run
    EXPECT_EQ(index.rebuildCountForTesting(), 1u);
    EXPECT_EQ(index.count(), 10u);

    // Nothing else is waiting: no stray second rebuild, however long.
    EXPECT_EQ(timer.advance(1h), 0u);
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(index.rebuildCountForTesting(), 1u);
}

TEST(ProjectIndexWatchers, RebuildWaitsForTheLastChange)
{
    TempDir dir;
    mkdirs(dir / "Code");
    ManualTimer timer;
    // Timeline: the first change schedules for t=1000 ms. At t=900 the second change moves the
    // deadline to t=1900, so advancing to t=1899 fires nothing and one more ms fires the rebuild.
    ProjectIndex index(configFor({(dir / "Code").string()}), timer, 1s, kWatchTest);
    index.installWatchers();
    mkdirs(dir / "Code/first");
    ASSERT_TRUE(waitFor([&] { return timer.scheduledCount() >= 1; }));
    EXPECT_TRUE(index.hasPendingRebuildForTesting());
    EXPECT_EQ(timer.advance(900ms), 0u);
    mkdirs(dir / "Code/second");
    ASSERT_TRUE(waitFor([&] { return timer.scheduledCount() >= 2; }));
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(timer.advance(999ms), 0u); // the wait began again at the second change
    EXPECT_EQ(index.rebuildCountForTesting(), 0u);
    EXPECT_EQ(timer.advance(1ms), 1u);
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(index.rebuildCountForTesting(), 1u);
    EXPECT_EQ(index.count(), 2u); // the one rebuild came after the second change
}

TEST(ProjectIndexWatchers, OnlyTheRootsOwnEntriesCount)
{
    TempDir dir;
    mkdirs(dir / "Code/sub");
    writeFile(dir / "Code/notes.txt", "a");
    ManualTimer timer;
    // The 10 s wait keeps any rebuild from running during the test; only the event counter is
    // checked.
    ProjectIndex index(configFor({(dir / "Code").string()}), timer, 10s);
    index.installWatchers();
    mkdirs(dir / "Code/sub/deeper");                 // below the root
    writeFile(dir / "Code/sub/file", "x");           // below the root
    writeFile(dir / "Code/notes.txt", "edited");     // a file edit
    ::chmod((dir / "Code/notes.txt").c_str(), 0600); // an attribute change
    mkdirs(dir / "Code/marker");                     // the root's own entry: counts
    ASSERT_TRUE(waitFor([&] { return index.watchEventsForTesting() >= 1; }));
    // The marker is counted first and alone. Since events arrive in order, none of the earlier
    // changes below the root, file edits or attribute changes counted.
    EXPECT_EQ(index.watchEventsForTesting(), 1u); // events arrive in order: nothing came before the marker
    fs::rename(dir / "Code/marker", dir / "Code/renamed");
    fs::remove(dir / "Code/notes.txt");
    // The rename counts twice and the deletion once, bringing the total to 4.
    ASSERT_TRUE(waitFor([&] { return index.watchEventsForTesting() >= 4; })); // moved from, moved to, deleted
}

// A change under a root of 20,000 folders rescans all of them: watcher rebuilds run in the
// background class (batch, lowest nice value), where an event loop that wakes takes the
// processor at once.
TEST(ProjectIndexWatchers, RebuildsRunInTheBackgroundClass)
{
    TempDir dir;
    ManualTimer timer;
    ProjectIndex index(configFor({dir.path().string()}), timer);
    // sync returns the value of the lambda it runs on the queue's thread. The thread id comes from
    // SYS_gettid because on Linux getpriority with PRIO_PROCESS and a thread id reads that one
    // thread's nice value.
    const auto [policy, nice] = index.workQueueForTesting().sync([] {
        return std::pair(::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
    });
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(nice, tovi::threads::kBackgroundNice);
}

TEST(ProjectIndexWatchers, RootMovedAwayTriggersRebuild)
{
    TempDir dir;
    mkdirs(dir / "Code/p");
    ManualTimer timer;
    ProjectIndex index(configFor({(dir / "Code").string()}), timer, 20ms, kWatchTest);
    // The direct rebuild counts too, so the watcher's rebuild brings the total to 2.
    index.rebuild();
    ASSERT_EQ(index.count(), 1u);
    index.installWatchers();
    // Moving the root away is an event on the watched root. The rebuild then finds no root and
    // publishes an empty list.
    fs::rename(dir / "Code", dir / "Gone");
    ASSERT_TRUE(waitFor([&] { return timer.scheduledCount() >= 1; }));
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(timer.advance(20ms), 1u);
    index.workQueueForTesting().sync([] {});
    EXPECT_EQ(index.rebuildCountForTesting(), 2u);
    EXPECT_EQ(index.count(), 0u);
}

TEST(ProjectIndexWatchers, OnlyExistingFolderRootsAreWatched)
{
    TempDir dir;
    mkdirs(dir / "a");
    mkdirs(dir / "b");
    writeFile(dir / "file", "x");
    ManualTimer timer;
    ProjectIndex index(configFor({(dir / "a").string(), (dir / "missing").string(), (dir / "file").string(),
                                  (dir / "b").string()}),
                       timer);
    index.installWatchers();
    // Only a and b are watched; the missing path and the file get no watcher.
    EXPECT_EQ(index.watchCountForTesting(), 2u);
    ProjectIndex none(configFor({(dir / "missing").string()}), timer);
    none.installWatchers();
    EXPECT_EQ(none.watchCountForTesting(), 0u);
}

TEST(ProjectIndexWatchers, DestructionClosesWatchersAndDropsThePendingRebuild)
{
    TempDir dir;
    mkdirs(dir / "Code");
    const std::size_t before = openDescriptors();
    ManualTimer timer;
    ::testing::internal::CaptureStdout();
    {
        // A one-hour wait keeps the scheduled rebuild pending until the index is destroyed.
        ProjectIndex index(configFor({(dir / "Code").string()}), timer, 1h);
        index.installWatchers();
        EXPECT_GT(openDescriptors(), before);
        mkdirs(dir / "Code/p");
        ASSERT_TRUE(waitFor([&] { return timer.scheduledCount() >= 1; }));
        ASSERT_TRUE(index.hasPendingRebuildForTesting());
        EXPECT_EQ(timer.pendingCount(), 1u);
    }
    EXPECT_EQ(timer.pendingCount(), 0u); // cancelled, not left to run on an index that is gone
    EXPECT_EQ(timer.advance(2h), 0u);
    // No rebuild ran, so nothing was printed, and every watcher descriptor has been closed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(openDescriptors(), before);
}

// Readers never wait for the index and always see one whole publication: eight threads read while
// rebuilds (called directly and triggered by the watcher) publish lists of different sizes.
TEST(ProjectIndexSnapshot, ReadersSeeWholePublicationsWhileRebuildsRun)
{
    TempDir dir;
    const fs::path root = dir / "root";
    mkdirs(root);
    // Depth 1 and a 1 ms wait let watcher rebuilds really overlap the direct ones, and only the p
    // folders are ever listed.
    ThreadTimer timer; // real time: watcher rebuilds overlap the direct ones
    ProjectIndex index(configFor({root.string()}, 1), timer, 1ms, kWatchTest);
    ::testing::internal::CaptureStdout();
    index.installWatchers();

    std::atomic<bool> done{false};
    struct Seen {
        double indexedAt;
        std::size_t count;
    };
    std::vector<std::vector<Seen>> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < seen.size(); ++r) {
        readers.emplace_back([&, r] {
            while (!done.load()) {
                const tovi::ProjectIndexSnapshot snapshot = index.snapshot();
                // The list is whole: every entry is a folder of the root, and count() agrees.
                for (const Project& project : snapshot.list())
                    ASSERT_EQ(project.path.rfind(root.string(), 0), 0u);
                seen[r].push_back({snapshot.indexedAt, snapshot.count()});
                (void)index.count();
            }
        });
    }
    // Each round adds one folder and rebuilds directly, so the final list has 40 entries whichever
    // rebuild publishes last.
    for (int round = 0; round < 40; ++round) {
        mkdirs(root / ("p" + std::to_string(round))); // also wakes the watcher
        index.rebuild();
    }
    // The last direct rebuild started after the last folder was made: a watcher rebuild that
    // started earlier and finishes later must not bring back a shorter list.
    EXPECT_EQ(index.snapshot().count(), 40u);
    done = true;
    for (auto& reader : readers)
        reader.join();
    ::testing::internal::GetCapturedStdout();

    // One time belongs to one list: a reader never mixes the list of one rebuild with the time of
    // another. Before the first publication both are zero.
    std::map<double, std::size_t> countAt;
    std::size_t reads = 0;
    for (const auto& perReader : seen) {
        for (const Seen& s : perReader) {
            ++reads;
            if (s.indexedAt == 0) {
                EXPECT_EQ(s.count, 0u);
                continue;
            }
            // The first reader to see a time records its count. Any later read of that time must
            // show the same count, or some snapshot paired one rebuild's list with another's time.
            auto [it, inserted] = countAt.emplace(s.indexedAt, s.count);
            if (!inserted) {
                EXPECT_EQ(it->second, s.count) << "time " << s.indexedAt;
            }
        }
    }
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(index.snapshot().count(), 40u);
}

// Two rebuilds overlap and the one that started first finishes last (a watcher rebuild starved in
// the background class while a reindex request runs): the newer list stays, the older scan logs
// nothing, and its rebuild answers the count of the list that is published when it returns.
TEST(ProjectIndexSnapshot, AnOlderScanFinishingLastIsDropped)
{
    TempDir dir;
    const fs::path root = dir / "root";
    mkdirs(root / "a");
    ManualTimer timer;
    ProjectIndex index(configFor({root.string()}, 1), timer);
    std::promise<void> olderScanned;
    std::promise<void> releaseOlder;
    std::shared_future<void> released = releaseOlder.get_future().share();
    std::atomic<int> scans{0};
    // The first scan to finish blocks in this hook until it is released; later scans pass straight
    // through.
    index.setScanFinishedHookForTesting([&] {
        if (scans.fetch_add(1) == 0) {
            olderScanned.set_value();
            released.wait();
        }
    });
    ::testing::internal::CaptureStdout();
    std::future<std::size_t> older = std::async(std::launch::async, [&] { return index.rebuild(); });
    // Releases the older scan exactly once: std::exchange makes the second call do nothing. It is
    // declared after older, so its destructor runs first. Otherwise an early return would leave
    // the std::async future's destructor waiting forever on a scan that is still blocked.
    struct Release { // also when an assertion below ends the test early
        std::promise<void>& release;
        bool done = false;
        void operator()()
        {
            if (!std::exchange(done, true))
                release.set_value();
        }
        ~Release() { (*this)(); }
    } releaseOlderScan{releaseOlder};
    olderScanned.get_future().wait(); // the older scan has seen only "a"
    mkdirs(root / "b");
    // The newer rebuild sees a and b, publishes 2, and prints the only log line.
    EXPECT_EQ(index.rebuild(), 2u);
    releaseOlderScan();
    // The older rebuild, which saw only a, drops its list and returns the count already published.
    EXPECT_EQ(older.get(), 2u);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(pathsOf(index.snapshot().list()), (std::set<std::string>{(root / "a").string(), (root / "b").string()}));
    // Both calls count as rebuilds, and regex_match over the whole output shows exactly one line
    // was printed.
    EXPECT_EQ(index.rebuildCountForTesting(), 2u);
    EXPECT_TRUE(std::regex_match(out, std::regex("  Indexed 2 repos in [0-9]+ms across .*\n"))) << out;
}

// A rebuild held just before it publishes does not hold up a reader.
TEST(ProjectIndexSnapshot, ReadersDoNotWaitForAPublicationInProgress)
{
    TempDir dir;
    mkdirs(dir / "root/a");
    ManualTimer timer;
    ProjectIndex index(configFor({(dir / "root").string()}, 1), timer);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook holds the rebuild inside publication until the test releases it.
    index.setPublishHookForTesting([&] {
        entered.set_value();
        released.wait();
    });
    ::testing::internal::CaptureStdout();
    std::thread rebuild([&] { index.rebuild(); });
    entered.get_future().wait();
    // Both reads return at once with the earlier, empty publication while the new one is held.
    EXPECT_EQ(index.snapshot().count(), 0u); // read while the publication is held
    EXPECT_EQ(index.count(), 0u);
    release.set_value();
    rebuild.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(index.count(), 1u);
}
