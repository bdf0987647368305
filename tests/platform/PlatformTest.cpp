/*
 * Exercises the platform layer against the real Linux system rather than mocks. File and folder
 * helpers run inside a fresh TempDir, and path lookups run under ScopedEnv. Results are checked
 * through permission bits, directory entries and errno, and internal order is checked through
 * callbacks that the helpers accept. Concurrency tests hold workers on promises, latches and
 * shared futures, so each claim about ordering or waiting is forced, and bounded waits turn a hang
 * into a failure. The settings tests feed damaged JSON and check what survives, what is written
 * back and what is kept aside.
 */
#include "platform/DataFolders.hpp"
#include "platform/Files.hpp"
#include "platform/Iso8601.hpp"
#include "platform/JsonText.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "platform/WorkerPool.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/ThreadSleep.hpp"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tovi;
using tovi::testing::ScopedEnv;
using tovi::testing::TempDir;

namespace {

// Reduces a stat result to the permission bits, including setuid, setgid and sticky, and drops the
// file-type bits, so a folder or a file compares against plain values such as 0700.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(Paths, FollowXdgVariablesAndFallBackToHome)
{
    // HOME's trailing slash is dropped. The unset data variable and the relative state variable
    // both fall back below HOME, and only the absolute config variable is used as given.
    ScopedEnv env({{"HOME", "/h/me/"},
                   {"XDG_DATA_HOME", std::nullopt},
                   {"XDG_STATE_HOME", "relative/ignored"},
                   {"XDG_CONFIG_HOME", "/cfg"}});
    EXPECT_EQ(paths::homeFolder(), "/h/me");
    EXPECT_EQ(paths::dataFolder(), "/h/me/.local/share/Tovi");
    EXPECT_EQ(paths::stateFolder(), "/h/me/.local/state/Tovi");
    EXPECT_EQ(paths::configFolder(), "/cfg/Tovi");
}

// Archives written by earlier versions live at these names: they never move.
TEST(DataFolders, NamesEachPartBelowTheRoot)
{
    const DataFolders folders = DataFolders::under("/data/Tovi");
    EXPECT_EQ(folders.notes, "/data/Tovi/notes");
    EXPECT_EQ(folders.artifacts, "/data/Tovi/artifacts");
    EXPECT_EQ(folders.uploads, "/data/Tovi/uploads");
    EXPECT_EQ(folders.worktrees, "/data/Tovi/worktrees");
    EXPECT_EQ(folders.sessionsCache, "/data/Tovi/sessions-cache.json");
}

// What goes on the wire never fails on text that is not UTF-8: each bad sequence becomes U+FFFD.
TEST(CompactJSON, WritesNoSpacesAndReplacesInvalidUtf8)
{
    const nlohmann::json value = {{"a", {1, 2}}, {"b", std::string("ok\xff\xc3")}, {"c", "\u00e9"}};
    // Both trailing bytes of the "b" value are bad on their own, so two replacement sequences
    // appear, one for each. The valid non-ASCII text in "c" passes through without escaping.
    EXPECT_EQ(compactJSON(value), "{\"a\":[1,2],\"b\":\"ok\xef\xbf\xbd\xef\xbf\xbd\",\"c\":\"\u00e9\"}");
}

TEST(Paths, EnsureUserFolderCreatesPrivateFolders)
{
    TempDir dir;
    const auto folder = dir / "a/b/c";
    // Every missing level is created, and the check on "a" shows that the intermediate folders get
    // 0700 too, not only the last one.
    ASSERT_TRUE(paths::ensureUserFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
}

TEST(AtomicWrite, ReplacesWholeFileWithModeAndLeavesNoTemporary)
{
    TempDir dir;
    const auto target = dir / "index.json";
    ASSERT_TRUE(files::atomicWrite(target, "first"));
    // The second write replaces the file rather than adding to it.
    ASSERT_TRUE(files::atomicWrite(target, "second, longer"));
    EXPECT_EQ(tovi::testing::readFile(target), "second, longer");
    // 0600 is the mode used when none is passed.
    EXPECT_EQ(modeOf(target), 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // A single entry shows that the temporary file used before the rename is gone.
    EXPECT_EQ(entries, 1);
    // A missing parent folder makes the write fail; the folder is not created.
    EXPECT_FALSE(files::atomicWrite(dir / "missing-folder/x.json", "x"));
}

// The content is flushed before the rename makes the name point at it, and the rename is flushed
// after; a write that fails says why.
TEST(AtomicWrite, FlushesTheContentBeforeTheRenameAndTheFolderAfter)
{
    TempDir dir;
    std::vector<std::string> steps;
    // The observer is called with the name of each step as it happens, so the recorded list is the
    // real order of the steps.
    const auto observe = [&](std::string_view step) {
        steps.emplace_back(step);
        if (step == "rename") { // the content must already be in place under the temporary name
            // This is the first write of n.json, so at the rename step the target name must not
            // exist yet.
            EXPECT_FALSE(std::filesystem::exists(dir / "n.json"));
        }
    };
    ASSERT_TRUE(files::atomicWrite(dir / "n.json", "content", 0600, observe));
    EXPECT_EQ(steps, (std::vector<std::string>{"write", "fsync", "rename", "fsync folder"}));

    // errno is cleared first, so an ENOENT afterwards can only come from the failed write.
    errno = 0;
    EXPECT_FALSE(files::atomicWrite(dir / "missing-folder/x.json", "x"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ReadRegularFile, RefusesFifoWithoutBlockingAndHonoursLimit)
{
    TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading would block until a writer appears, so this test finishing shows
    // the type is checked without waiting.
    auto fifoRead = files::readRegularFile(fifo);
    EXPECT_FALSE(fifoRead.bytes);
    EXPECT_EQ(fifoRead.error, files::ReadError::notRegular);
    EXPECT_EQ(files::openRegularFileForReading(fifo), -1);

    tovi::testing::writeFile(dir / "f", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10, and the same file fails with 9.
    EXPECT_EQ(files::readRegularFile(dir / "f", 10).bytes.value_or(""), "0123456789");
    EXPECT_EQ(files::readRegularFile(dir / "f", 9).error, files::ReadError::tooLarge);
    EXPECT_EQ(files::readRegularFile(dir / "nope").error, files::ReadError::missing);
    // A folder counts as not regular, like the FIFO, rather than as missing.
    EXPECT_EQ(files::readRegularFile(dir.path()).error, files::ReadError::notRegular);
}

// A failed read says why, for log lines, and a file that exists but cannot be read never passes
// for a missing one; passing shortages of descriptors or memory are tried again.
TEST(ReadRegularFile, TellsWhyAReadFailedAndRetriesPassingErrors)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    tovi::testing::writeFile(dir / "f", "0123456789");
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::uint64_t maxBytes;
        int fault;
        files::ReadError error;
        const char* reason;
    };
    // A fault of 0 lets the real filesystem decide the outcome, while a nonzero fault is the errno
    // the hook injects instead of the open. ENOTDIR from a path below a file is classed as
    // missing, but its reason keeps the system's text.
    const Case kCases[] = {
        {"missing", dir / "nope", UINT64_MAX, 0, files::ReadError::missing, "No such file or directory"},
        {"below a file", dir / "f/below", UINT64_MAX, 0, files::ReadError::missing, "Not a directory"},
        {"pipe", dir / "pipe", UINT64_MAX, 0, files::ReadError::notRegular, "not a regular file"},
        {"folder", dir.path(), UINT64_MAX, 0, files::ReadError::notRegular, "Is a directory"},
        {"too large", dir / "f", 9, 0, files::ReadError::tooLarge, "larger than 9 bytes"},
        {"no permission", dir / "f", UINT64_MAX, EACCES, files::ReadError::failed, "Permission denied"},
        {"lasting shortage", dir / "f", UINT64_MAX, EMFILE, files::ReadError::failed, "Too many open files"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The hook is asked once per attempt. EACCES and an EMFILE that never clears are not cured
        // by retrying, so both end as failed with the system's reason text.
        const auto read = files::readRegularFile(c.path, c.maxBytes, [&](const std::filesystem::path&) { return c.fault; });
        EXPECT_FALSE(read.bytes);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(files::readFailureReason(read, c.maxBytes), c.reason);
        EXPECT_EQ(files::describeReadFailure(c.path, read, c.maxBytes), "cannot read " + c.path.string() + ": " + c.reason);
    }

    // The hook fails the first two attempts and lets the third through. Each of these errors is
    // therefore retried, and the read returns the whole file after exactly three attempts.
    for (int error : {EINTR, EMFILE, ENFILE, ENOMEM}) {
        SCOPED_TRACE(error);
        int attempts = 0;
        const auto read = files::readRegularFile(dir / "f", UINT64_MAX,
                                                 [&](const std::filesystem::path&) { return ++attempts < 3 ? error : 0; });
        EXPECT_EQ(read.bytes.value_or(""), "0123456789");
        EXPECT_EQ(attempts, 3);
    }
}

TEST(PlainPathComponent, AcceptsOnlyOneComponent)
{
    struct Case {
        std::string name;
        bool ok;
    };
    // Among dot names only exact "." and ".." are refused, so "..." and "..a" pass. The NUL case
    // is built with an explicit length of 3, so the zero byte really is in the string and must be
    // refused.
    const Case kCases[] = {{"abc-1", true}, {"", false},     {".", false},  {"..", false},
                           {"a/b", false},  {"/abs", false}, {"...", true}, {std::string("a\0b", 3), false},
                           {"..a", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files::isPlainPathComponent(c.name), c.ok);
    }
}

TEST(Iso8601, WholeSecondsOnlyBothWays)
{
    using namespace std::chrono;
    const SystemTime t = sys_days{2026y / 1 / 31} + 9h + 5min + 7s + 999ms;
    // Formatting floors rather than rounds: 07 plus 999 ms prints as 07, not 08.
    EXPECT_EQ(formatIso8601(t), "2026-01-31T09:05:07Z");
    // Parsing yields whole seconds, so the round trip equals the floored time, not t.
    EXPECT_EQ(parseIso8601("2026-01-31T09:05:07Z"), floorToSecond(t));
    // Rejected in turn: a fraction of a second, a numeric offset instead of Z, a date that does
    // not exist, a space instead of T, empty text, and hour 24.
    for (const char* bad : {"2026-01-31T09:05:07.5Z", "2026-01-31T09:05:07+00:00", "2026-02-30T00:00:00Z",
                            "2026-01-31 09:05:07Z", "", "2026-01-31T24:00:00Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseIso8601(bad));
    }
    // Before the epoch still floors toward the past.
    EXPECT_EQ(formatIso8601(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59Z");
}

TEST(Uuid, CanonicalUpperCaseAndFresh)
{
    const std::string a = newUuidString(), b = newUuidString();
    // Two calls never return the same value here.
    EXPECT_NE(a, b);
    EXPECT_TRUE(isCanonicalUuid(a));
    // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, the version digit,
    // which is 4 for random UUIDs.
    EXPECT_EQ(a[14], '4');
    for (char c : a)
        EXPECT_FALSE(c >= 'a' && c <= 'f');
}

TEST(Text, GraphemesFirstLineAndUtf8)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one cluster
    // The first escaped sequence and the family each count as one cluster, followed by a and b,
    // giving 4.
    EXPECT_EQ(text::graphemeCount("e\xCC\x81" + family + "ab"), 4u);
    // A two-cluster prefix keeps both multi-byte clusters whole, however many bytes they take.
    EXPECT_EQ(text::graphemePrefix("e\xCC\x81" + family + "ab", 2), "e\xCC\x81" + family);
    // Asking for more clusters than exist returns the whole text.
    EXPECT_EQ(text::graphemePrefix("ab", 5), "ab");
    // The family does not fit in the 3 bytes left after "ab", so it is left out whole rather than
    // cut.
    EXPECT_EQ(text::prefixWithinBytes("ab" + family, 5), "ab");
    // When not even one cluster fits, the cut falls back to whole code points, and 5 bytes allow
    // only the first four bytes.
    EXPECT_EQ(text::prefixWithinBytes(family, 5), "\xF0\x9F\x91\xA8"); // cut inside one long cluster
    // Both CRLF and a lone CR end the first line.
    EXPECT_EQ(text::firstLine("one\r\ntwo"), "one");
    EXPECT_EQ(text::firstLine("one\rtwo"), "one");
    EXPECT_EQ(text::firstLine("only"), "only");
    EXPECT_EQ(text::sanitizeUtf8("a\xFF"
                                 "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_TRUE(text::isValidUtf8("h\xC3\xA9"));
    // A trailing sequence that is still incomplete is left out of the count; once its last byte
    // arrives, all 5 bytes count.
    EXPECT_EQ(text::completeUtf8Prefix("ab\xE2\x82"), 2u);
    EXPECT_EQ(text::completeUtf8Prefix("ab\xE2\x82\xAC"), 5u);
    // Classification follows Unicode properties, not ASCII ranges: a non-ASCII letter and a
    // non-ASCII decimal digit are both recognised.
    EXPECT_TRUE(text::isLetter(U'\u00E9'));
    EXPECT_TRUE(text::isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(text::isLetter(U'-'));
    // Lowercasing covers non-ASCII letters as well.
    EXPECT_EQ(text::toLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

// A queue's worker never outlives it, also when it had nothing to run or had not started yet: a
// worker ending while the process runs its exit handlers raced the libraries' own clean-up there
// (a double free at the exit of a test program).
TEST(SerialQueue, DestructionEndsItsWorker)
{
    // Counts this process's threads whose kernel name equals the queue label. Linux keeps at most
    // 15 characters of a thread name, so the labels here are shorter than that.
    const auto workersNamed = [](const std::string& name) {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            count += comm == name;
        }
        return count;
    };
    struct Case {
        const char* name;
        bool started; // the worker has run its start before the queue goes
    };
    for (const Case c : {Case{"tovi.test.run", true}, Case{"tovi.test.new", false}}) {
        SCOPED_TRACE(c.name);
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The third argument runs on the worker before it takes any task. Here it reports that the
        // worker has begun and then blocks until released.
        auto queue = std::make_unique<SerialQueue>(c.name, threads::Priority::background, [&started, released] {
            started.set_value();
            released.wait();
        });
        // From here on the worker exists and is held inside its start.
        started.get_future().wait();
        if (c.started) {
            release.set_value();
            // An empty sync returns only after the worker has finished its start and run a task,
            // so the worker is fully running when counted.
            queue->sync([] {});
            ASSERT_EQ(workersNamed(c.name), 1);
            queue.reset();
        } else {
            // The release comes from another thread, so the reset below begins while the worker is
            // still blocked in its start and has to wait for it.
            std::thread later([&release] { release.set_value(); });
            queue.reset(); // waits for the worker to start and end
            later.join();
        }
        EXPECT_EQ(workersNamed(c.name), 0) << "the worker outlived its queue";
    }
}

TEST(SerialQueue, RunsInOrderAndSyncReturnsValue)
{
    SerialQueue queue("tovi.test");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        queue.async([&seen, i] { seen.push_back(i); });
    // The sync task queues behind all 100 async tasks, so it sees every push. Reading seen
    // afterwards without a lock relies on that ordering.
    EXPECT_EQ(queue.sync([&] { return static_cast<int>(seen.size()); }), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(queue.isCurrent());
    // isCurrent is true only on the queue's own worker.
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
}

#ifndef NDEBUG
TEST(SerialQueueDeathTest, SyncFromOwnThreadIsCaught)
{
    // The threadsafe style re-runs the test binary for the death statement, which suits a process
    // that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sync issued from inside the queue's own task could never run. Debug builds stop there with
    // this message instead of hanging.
    EXPECT_DEATH(
        {
            SerialQueue queue("tovi.test");
            queue.sync([&] { queue.sync([] {}); });
        },
        "from its own thread");
}
#endif

TEST(WorkerPool, RunsTasksConcurrently)
{
    WorkerPool pool("tovi.testpool", 2);
    std::latch both(2);
    std::promise<void> done;
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i) {
        pool.async([&] {
            both.arrive_and_wait(); // deadlocks unless two workers run at once
            if (++finished == 2)
                done.set_value();
        });
    }
    // The bounded wait turns a deadlock into a failed expectation.
    EXPECT_EQ(done.get_future().wait_for(tovi::testing::kPatience), std::future_status::ready);
}

TEST(WorkerPool, WaitIdleReturnsOnlyAfterQueuedAndRunningTasksFinish)
{
    WorkerPool pool("tovi.testpool", 2);
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 6; ++i) { // two run and wait, four are queued behind them
        pool.async([&finished, released] {
            released.wait();
            ++finished;
        });
    }
    std::atomic<pid_t> waiterId{0};
    std::atomic<bool> returned{false};
    int finishedAtReturn = -1;
    std::thread waiter([&] {
        // The waiter publishes its kernel thread id so the main thread can watch it.
        waiterId = tovi::testing::currentThreadId();
        pool.waitIdle();
        finishedAtReturn = finished.load();
        returned = true;
    });
    while (waiterId.load() == 0)
        std::this_thread::yield();
    // Passes when the waiter is seen asleep while returned is still false, meaning it is blocked
    // in waitIdle while all six tasks are held.
    EXPECT_TRUE(tovi::testing::waitUntilThreadSleeps(waiterId.load(), returned))
        << "waitIdle() returned while tasks were running";
    release.set_value();
    // Joining makes the waiter's write to the plain int visible here.
    waiter.join();
    // All six tasks, including the four that were still queued, finished before waitIdle returned.
    EXPECT_EQ(finishedAtReturn, 6);
    pool.waitIdle(); // nothing queued: returns at once
}

TEST(NotificationCenter, PostsToObserversOfThatNameOnly)
{
    NotificationCenter center;
    int notes = 0, other = 0;
    // The token is kept so this observer can be removed later; the second observer's token is
    // dropped, and that observer stays registered.
    auto token = center.addObserver("tovi.notes.changed", [&](const std::string&) { ++notes; });
    center.addObserver("tovi.other", [&](const std::string&) { ++other; });
    center.post("tovi.notes.changed");
    center.removeObserver(token);
    center.post("tovi.notes.changed");
    // The count is one because the second post came after removal.
    EXPECT_EQ(notes, 1);
    // A post never reaches observers of another name.
    EXPECT_EQ(other, 0);
}

TEST(UserDefaults, KeepsKindsAndWritesThroughPrivately)
{
    TempDir dir;
    const auto file = dir / "cfg/Tovi/defaults.json";
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.value("tovi.daemon.port"));
        defaults.set("tovi.daemon.port", "9876"); // text stays text
        defaults.set("tovi.keepAwake", false);
        defaults.set("tovi.daemon.scanDepth", 4);
    }
    // The file and the parent folders created for it are private: 0600 for the file and 0700 for
    // the folders.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    UserDefaults again(file);
    EXPECT_EQ(again.stringValue("tovi.daemon.port"), "9876");
    // Kinds are not converted: a stored string does not read as an integer, even when its text is
    // digits.
    EXPECT_FALSE(again.integerValue("tovi.daemon.port"));
    EXPECT_EQ(again.boolValue("tovi.keepAwake"), false);
    EXPECT_EQ(again.integerValue("tovi.daemon.scanDepth"), 4);
    again.remove("tovi.keepAwake");
    // A fresh instance, opened while again is still alive, no longer sees the key, so remove
    // reaches the file at once rather than at destruction.
    EXPECT_FALSE(UserDefaults(file).value("tovi.keepAwake"));
}

TEST(UserDefaults, CorruptFileIsKeptAsideBeforeAnythingIsWritten)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    // A readable first member is followed by a broken tail.
    tovi::testing::writeFile(file, "{\"tovi.daemon.token\": \"abc\",,");
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.stringValue("tovi.daemon.token"), "abc"); // what can be read is kept
        // damagedCopy gives the path of the copy kept aside when the file could not be read whole.
        ASSERT_TRUE(defaults.damagedCopy());
        defaults.set("tovi.keepAwake", true);
    }
    int corrupt = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        // Copies are named after the file plus a "corrupt-" suffix; only that prefix is fixed.
        if (name.rfind("defaults.json.corrupt-", 0) == 0) {
            ++corrupt;
            EXPECT_EQ(tovi::testing::readFile(entry.path()), "{\"tovi.daemon.token\": \"abc\",,");
        }
    }
    // There is one copy, made on opening; the later set does not make another.
    EXPECT_EQ(corrupt, 1);
    // The new value lands in a file that parses whole.
    EXPECT_EQ(UserDefaults(file).boolValue("tovi.keepAwake"), true);
}

// A hand edit that breaks the file (the README invites editing it) must not cost the token, the
// port and everything else that can still be read: each readable member is kept, written back at
// once (the next start finds them), and the damaged file is kept aside as it was.
TEST(UserDefaults, DamagedFileKeepsEveryMemberThatCanStillBeRead)
{
    struct Case {
        const char* name;
        const char* text;
        nlohmann::json kept;
    };
    // Each case pairs damaged text with the members expected to survive. A member whose value is
    // broken or cut off is dropped on its own, while commas, braces and escaped quotes inside
    // strings or nested values do not end a member early. Text that is not an object keeps nothing
    // and is rewritten as an empty object.
    const Case kCases[] = {
        {"trailing comma",
         "{\n  \"tovi.daemon.token\": \"tok\",\n  \"tovi.daemon.port\": 9900,\n}\n",
         {{"tovi.daemon.token", "tok"}, {"tovi.daemon.port", 9900}}},
        {"one broken member",
         "{\"a\": 1, \"b\": tru, \"c\": {\"x\": [1, \",\"]}, \"d\": \"}\"}",
         {{"a", 1}, {"c", {{"x", {1, ","}}}}, {"d", "}"}}},
        {"cut off",
         "{\"tovi.daemon.token\": \"tok\", \"tovi.daemon.scanRoots\": [\"/a\", \"/b",
         {{"tovi.daemon.token", "tok"}}},
        {"escaped quote", "{\"k\": \"a\\\",b\",, \"n\": null,}", {{"k", "a\",b"}, {"n", nullptr}}},
        {"not an object", "[1, 2", nlohmann::json::object()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        tovi::testing::writeFile(file, c.text);
        ::testing::internal::CaptureStderr();
        UserDefaults defaults(file);
        const auto copy = defaults.damagedCopy();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(copy);
        // The copy keeps the damaged text byte for byte.
        EXPECT_EQ(tovi::testing::readFile(*copy), c.text);
        for (auto& [key, value] : c.kept.items())
            EXPECT_EQ(defaults.value(key), value) << key;
        // The rewritten file holds exactly the kept members and nothing else.
        EXPECT_EQ(nlohmann::json::parse(tovi::testing::readFile(file)), c.kept);
        EXPECT_FALSE(UserDefaults(file).damagedCopy()); // the next start reads it whole
    }
}

TEST(MoveAsideCorrupt, NeverOverwritesAnEarlierCopy)
{
    TempDir dir;
    const auto file = dir / "index.json";
    tovi::testing::writeFile(file, "one");
    ASSERT_TRUE(files::moveAsideCorrupt(file));
    tovi::testing::writeFile(file, "two");
    auto second = files::moveAsideCorrupt(file);
    ASSERT_TRUE(second);
    // Moving aside frees the original name, so a new file can be written there.
    EXPECT_FALSE(std::filesystem::exists(file));
    int copies = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++copies;
    }
    // Two copies exist: the second got a name of its own instead of replacing the first.
    EXPECT_EQ(copies, 2);
    // With nothing to move, the result is empty.
    EXPECT_FALSE(files::moveAsideCorrupt(dir / "missing.json"));
}
