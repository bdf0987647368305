/*
 * Tests for NoteStore's pure helpers (title derivation, id sanitizing) and for the archive it
 * keeps on disk: a folder of per-note JSON files plus an index.json of rows. Each test builds its
 * own store over a TempDir, records and deletes through the public calls, then checks rows, note
 * files, run look-ups, usage, notifications, logs and file modes. The small helpers build runs
 * with predictable prompts, costs and projects, and flatten results into id or cost lists so an
 * ordering can be compared as one vector. The failure cases swap in a file writer that fails for
 * one chosen file name and read what the store logged on stderr.
 */
#include "store/NoteStore.hpp"
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"
#include "store/ArtifactStore.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TestEnvironment.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace tovi;
using namespace tovi::testing;

namespace {

// Builds a minimal run whose prompt is "prompt of <id>", so a note recorded with an empty title is
// expected to take that text as its derived title. The project defaults to "p".
NoteRun runAt(const std::string& id, const char* startedAt, std::string project = "p")
{
    NoteRun run = minimalRun(id, at(startedAt));
    run.prompt = "prompt of " + id;
    run.project = std::move(project);
    return run;
}

// Keeps the order of the pairs, so ordering assertions on allRuns and recentRuns compare plain id
// vectors.
std::vector<std::string> runIds(const std::vector<NoteRunPair>& pairs)
{
    std::vector<std::string> ids;
    for (const auto& pair : pairs)
        ids.push_back(pair.run.id);
    return ids;
}

// The reference that usageRuns() is checked against: each run of allRuns() mapped through
// RunUsage::of, in the same order.
std::vector<RunUsage> usageOf(const std::vector<NoteRunPair>& pairs)
{
    std::vector<RunUsage> usage;
    for (const auto& pair : pairs)
        usage.push_back(RunUsage::of(pair.run));
    return usage;
}

// Same as runAt with a cost, so a usage test can tell runs apart by their cost alone.
NoteRun costRun(const std::string& id, const char* startedAt, double cost)
{
    NoteRun run = runAt(id, startedAt);
    run.costUsd = cost;
    return run;
}

// Optional because RunUsage carries the cost as an optional value; the tests only ever set one.
std::vector<std::optional<double>> costs(const std::vector<RunUsage>& usage)
{
    std::vector<std::optional<double>> list;
    for (const auto& run : usage)
        list.push_back(run.costUsd);
    return list;
}

// Counts "tovi.notes.changed" posts to one center and the thread they arrive on.
struct ChangeObserver {
    // The center is held by reference, so it must outlive the observer; the destructor uses it to
    // remove the token.
    NotificationCenter& center;
    // Atomic because the callback may run on whatever thread posts; the tests then compare the
    // recorded thread with their own.
    std::atomic<int> count{0};
    std::thread::id thread;
    NotificationCenter::Token token;
    // Called before count is bumped, so a test can reenter the store from inside a post and see
    // the count change only after that call returns.
    std::function<void()> onPost;
    explicit ChangeObserver(NotificationCenter& c)
        : center(c)
    {
        // The callback captures this, so the observer has to stay at one address until the
        // destructor removes it.
        token = center.addObserver(kNotesChangedNotification, [this](const std::string&) {
            thread = std::this_thread::get_id();
            if (onPost)
                onPost();
            ++count;
        });
    }
    ~ChangeObserver() { center.removeObserver(token); }
};

// Fixture with an ArtifactStore wired into the note store. Member order matters: dir comes first
// because both stores take paths under it, and artifacts precedes store because the store is given
// its address.
struct Archive {
    TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore store{notifications, dir / "notes", &artifacts};
    // Applies to every test that uses this fixture.
    Archive() { artifacts.setSyncBlobsForTesting(false); }
};

} // namespace

TEST(DeriveTitle, FirstNonBlankLineTrimmedAndCut)
{
    struct Case {
        const char* name;
        std::string prompt;
        std::string title;
    };
    // Titles keep at most 60 characters: 61 characters become 57 plus an ellipsis, exactly 60 stay
    // whole. A character is a grapheme cluster, so the joined family emoji counts once. Trimming
    // covers Unicode spaces, but not control characters or a zero-width space; a space just before
    // the cut is kept rather than trimmed.
    const Case kCases[] = {
        {"empty lines then padded text", "\n\n   Hello world \t\nsecond", "Hello world"},
        {"only spaces tabs and line feeds", " \t\n  \n\t", "Untitled note"},
        {"empty prompt", "", "Untitled note"},
        {"61 characters", repeat("a", 61), repeat("a", 57) + "\u2026"},
        {"exactly 60 characters", repeat("b", 60), repeat("b", 60)},
        {"bare carriage return ends the line", "first\rsecond", "first"},
        {"CR LF ends the line once", "\r\n\r\nfirst\r\nsecond", "first"},
        {"cut right after a space keeps it", repeat("a", 56) + " " + repeat("c", 10), repeat("a", 56) + " \u2026"},
        {"emoji count as one character each", repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 61),
         repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 57) + "\u2026"},
        {"Unicode spaces are trimmed", "\u00A0\u3000Title\u2003", "Title"},
        {"control characters are not spaces", "\vTitle", "\vTitle"},
        {"zero-width space is not blank", "\u200B\nnext", "\u200B"},
        {"blank line of Unicode spaces skipped", "\u2003\u00A0\nReal", "Real"},
    };
    // SCOPED_TRACE names the failing case in the assertion output.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteStore::deriveTitle(c.prompt), c.title);
    }
}

TEST(SanitizeId, KeepsLettersAndNumbersOfAnyScriptWithinLimits)
{
    // "a" plus 150 three-byte marks is 1 + 450 = 451 bytes in a single cluster. Cutting at a code
    // point keeps 66 marks: 1 + 198 = 199 bytes, while a 67th would reach 202, over the 200-byte
    // limit.
    const std::string longMarkCluster = "a" + repeat("\u093F", 150); // one cluster of 451 bytes
    struct Case {
        const char* name;
        std::string id;
        std::string expected;
    };
    // Two limits apply: 80 characters and 200 bytes. 100 two-byte letters hit the character limit
    // first (80 × 2 = 160 bytes); 100 three-byte letters hit the byte limit at 66 (198 bytes, 67
    // would be 201). Each dot or slash of "../../etc" becomes its own underscore, giving six.
    const Case kCases[] = {
        {"plain ASCII", "abc-DEF_123", "abc-DEF_123"},
        {"UUID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"space slash full stop", "a b/c.d", "a_b_c_d"},
        {"path traversal", "../../etc", "______etc"},
        {"accented letters", "caf\u00E9", "caf\u00E9"},
        {"non-ASCII numbers", "\u0663\u0664\u216B\u00BD", "\u0663\u0664\u216B\u00BD"},
        {"combining mark that is not alphabetic", "e\u0301", "e_"},
        {"emoji", "\U0001F600", "_"},
        {"control and NUL", std::string("a\tb\0c", 5), "a_b_c"},
        {"invalid UTF-8",
         "a\xFF"
         "b",
         "a_b"},
        {"100 letters keep 80", repeat("x", 100), repeat("x", 80)},
        {"80 two-byte letters fit in 200 bytes", repeat("\u00E9", 100), repeat("\u00E9", 80)},
        {"three-byte letters cut at 200 bytes", repeat("\u5B57", 100), repeat("\u5B57", 66)},
        {"one cluster over 200 bytes cut at a code point", longMarkCluster, "a" + repeat("\u093F", 66)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Besides the expected text, every result is checked against the invariants the store
        // relies on for file names: at most 200 bytes, valid UTF-8, one plain path component, and
        // unchanged by a second pass.
        const std::string result = NoteStore::sanitizeId(c.id);
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(result.size(), 200u);
        EXPECT_TRUE(text::isValidUtf8(result));
        EXPECT_TRUE(files::isPlainPathComponent(result));
        EXPECT_EQ(NoteStore::sanitizeId(result), result) << "not idempotent";
    }
}

TEST(SanitizeId, RandomMixedScriptIdsStayOneStableComponent)
{
    // Letters, combining and spacing marks, jamo that join into long clusters, digits, emoji with
    // joiners, regional indicators, line breaks and punctuation.
    const char32_t kPool[] = {U'a',          U'Z',          U'7',      U'-',      U'_',      U'.',      U'/',
                              U' ',          U'\r',         U'\n',     U'\u00E9', U'\u0301', U'\u093F', U'\u0915',
                              U'\u1100',     U'\u1161',     U'\u11A8', U'\u5B57', U'\u0663', U'\u200D', U'\U0001F468',
                              U'\U0001F1E6', U'\U0001F1E8', U'\uFFFD', U'\u2028'};
    // A fixed seed makes the 2000 generated ids the same on every run, so a failure can be
    // reproduced from the traced input.
    std::mt19937 random(12345);
    for (int i = 0; i < 2000; ++i) {
        std::u32string id;
        // Lengths of up to 300 code points let many inputs exceed both the 80-character and the
        // 200-byte limit.
        const int length = std::uniform_int_distribution<int>(1, 300)(random);
        for (int k = 0; k < length; ++k)
            id.push_back(kPool[std::uniform_int_distribution<std::size_t>(0, std::size(kPool) - 1)(random)]);
        const std::string input = text::encode(id);
        SCOPED_TRACE(input);
        const std::string result = NoteStore::sanitizeId(input);
        // A non-empty input never sanitizes to an empty string; only an empty input produces a
        // fresh UUID.
        ASSERT_FALSE(result.empty());
        ASSERT_LE(result.size(), 200u);
        ASSERT_LE(text::graphemeCount(result), 80u);
        ASSERT_TRUE(text::isValidUtf8(result));
        ASSERT_TRUE(files::isPlainPathComponent(result));
        // With no full stop allowed, no result can be "." or "..".
        ASSERT_EQ(result.find('.'), std::string::npos);
        ASSERT_EQ(NoteStore::sanitizeId(result), result);
    }
}

// An empty id yields a new canonical UUID on each call, written with upper-case hex digits only.
TEST(SanitizeId, EmptyIdGivesAFreshUpperCaseUuid)
{
    const std::string first = NoteStore::sanitizeId("");
    const std::string second = NoteStore::sanitizeId("");
    EXPECT_TRUE(isCanonicalUuid(first));
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(first, second);
}

// Reads on a folder that does not exist yet give empty results, allRunIds gives an empty set
// rather than nullopt, and no read creates the folder.
TEST(NoteStore, EmptyArchiveReadsEmptyAndCreatesNothing)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.listNotes().empty());
    EXPECT_TRUE(store.recentRuns(10).empty());
    EXPECT_TRUE(store.allRuns().empty());
    EXPECT_FALSE(store.loadNote("x"));
    EXPECT_FALSE(store.run("x"));
    EXPECT_EQ(store.allRunIds(), std::set<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "notes"));
}

// Worked row for note a after two recordings: the title comes from the first run's prompt, the
// project and cwd from the latest run, createdAt is the first run's startedAt, updatedAt is the
// clock at the latest recording, runCount is 2 and the last exit code is 3. Recording into a moves
// its row ahead of b.
TEST(NoteStore, RecordTwoRunsAppendsAndMovesRowToFront)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    store.setClockForTesting([] { return at("2026-03-01T00:00:00Z"); });
    EXPECT_TRUE(store.recordRun("a", "", runAt("a1", "2026-02-01T00:00:00Z", "first")));
    EXPECT_TRUE(store.recordRun("b", "Note B", runAt("b1", "2026-02-02T00:00:00Z")));
    store.setClockForTesting([] { return at("2026-03-02T00:00:00Z"); });
    NoteRun second = runAt("a2", "2026-02-03T00:00:00Z", "second");
    second.cwd = "/second";
    second.exitCode = 3;
    EXPECT_TRUE(store.recordRun("a", "", second));

    const auto rows = store.listNotes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (NoteRecord{"a", "prompt of a1", "second", "/second", at("2026-02-01T00:00:00Z"),
                                   at("2026-03-02T00:00:00Z"), 2, 3}));
    EXPECT_EQ(rows[1].id, "b");
    auto note = store.loadNote("a");
    ASSERT_TRUE(note);
    ASSERT_EQ(note->runs.size(), 2u);
    EXPECT_EQ(note->runs[0].id, "a1");
    EXPECT_EQ(note->runs[1].id, "a2");
    EXPECT_EQ(store.allRunIds(), (std::set<std::string>{"a1", "a2", "b1"}));
}

// "my note/1" is sanitized to "my_note_1" for both the file name and the row id; loadNote
// sanitizes its argument the same way, so the original id still finds the note.
TEST(NoteStore, NoteIdIsStoredSanitizedAndFoundByTheOriginal)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("my note/1", "", runAt("r", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes/my_note_1.json"));
    ASSERT_EQ(store.listNotes().size(), 1u);
    EXPECT_EQ(store.listNotes()[0].id, "my_note_1");
    auto note = store.loadNote("my note/1");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->id, "my_note_1");
}

// Each empty note id is replaced by a fresh UUID, so two recordings make two notes, each with its
// own file.
TEST(NoteStore, EmptyNoteIdStartsANewNoteEveryTime)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("", "", runAt("r1", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(store.recordRun("", "", runAt("r2", "2026-02-01T00:00:00Z")));
    const auto rows = store.listNotes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_TRUE(isCanonicalUuid(rows[0].id));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes" / (rows[1].id + ".json")));
}

// An empty title keeps whatever the note already has, deriving one from the prompt only on the
// first recording. A non-empty title replaces it verbatim, even one made only of spaces; the row's
// title follows the note's.
TEST(NoteStore, TitleDerivedThenReplacedThenKept)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("n", "", runAt("r1", "2026-02-01T00:00:00Z")));
    EXPECT_EQ(store.loadNote("n")->title, "prompt of r1");
    EXPECT_TRUE(store.recordRun("n", "  ", runAt("r2", "2026-02-01T00:00:00Z")));
    EXPECT_EQ(store.loadNote("n")->title, "  ");
    EXPECT_TRUE(store.recordRun("n", "Named", runAt("r3", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(store.recordRun("n", "", runAt("r4", "2026-02-01T00:00:00Z")));
    EXPECT_EQ(store.loadNote("n")->title, "Named");
    EXPECT_EQ(store.listNotes()[0].title, "Named");
}

// Worked order: n3 has the latest start. n1, n2 and o1 tie at the same second; "new" was recorded
// last, so its runs come first, n1 before n2 as in the file, then o1. o2 starts earliest. A count
// of zero or less gives nothing, and a count past the total gives every run.
TEST(NoteStore, RecentRunsLatestFirstWithStableTies)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("old", "", runAt("o1", "2026-02-01T00:00:05Z")));
    EXPECT_TRUE(store.recordRun("old", "", runAt("o2", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(store.recordRun("new", "", runAt("n1", "2026-02-01T00:00:05Z")));
    EXPECT_TRUE(store.recordRun("new", "", runAt("n2", "2026-02-01T00:00:05Z")));
    EXPECT_TRUE(store.recordRun("new", "", runAt("n3", "2026-02-03T00:00:00Z")));
    // Ties keep index order (most recently recorded note first), then file order.
    const std::vector<std::string> expected{"n3", "n1", "n2", "o1", "o2"};
    EXPECT_EQ(runIds(store.allRuns()), expected);
    EXPECT_EQ(runIds(store.recentRuns(2)), (std::vector<std::string>{"n3", "n1"}));
    EXPECT_TRUE(store.recentRuns(0).empty());
    EXPECT_TRUE(store.recentRuns(-1).empty());
    EXPECT_EQ(runIds(store.recentRuns(100)), expected);
    auto found = store.run("o2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->note.id, "old");
    EXPECT_EQ(found->note.runCount, 2);
}

// The first usage row belongs to fullRun, which starts latest; the expected literal restates that
// run's fields. A store over a folder that does not exist yields no usage.
TEST(NoteStore, UsageRunsComeInTheOrderOfAllRuns)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("old", "", costRun("o1", "2026-02-01T00:00:05Z", 0.1)));
    EXPECT_TRUE(store.recordRun("old", "", costRun("o2", "2026-02-01T00:00:00Z", 0.2)));
    EXPECT_TRUE(store.recordRun("new", "", costRun("n1", "2026-02-01T00:00:05Z", 0.3)));
    EXPECT_TRUE(store.recordRun("new", "", costRun("n2", "2026-02-01T00:00:05Z", 0.4)));
    NoteRun full = fullRun();
    full.startedAt = at("2026-02-03T00:00:00Z");
    EXPECT_TRUE(store.recordRun("new", "", full));
    EXPECT_EQ(store.usageRuns(), usageOf(store.allRuns()));
    EXPECT_EQ(store.usageRuns()[0], (RunUsage{full.startedAt, 0.0421, 1500, "claude-sonnet", "tovi", 10, 20, 30, 40}));
    EXPECT_TRUE(NoteStore(notifications, dir / "empty", nullptr).usageRuns().empty());
}

// usageDecodesForTesting counts note files decoded for usage, so the test can show that unchanged
// notes are served from cache and changed ones are decoded again.
TEST(NoteStore, UsageRunsDecodeOnlyNotesThatChangedAndForgetRemovedOnes)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("a", "", costRun("a1", "2026-02-01T00:00:00Z", 0.25)));
    EXPECT_TRUE(store.recordRun("b", "", costRun("b1", "2026-02-02T00:00:00Z", 0.5)));
    EXPECT_TRUE(store.recordRun("c", "", costRun("c1", "2026-02-03T00:00:00Z", 1.0)));
    using Costs = std::vector<std::optional<double>>;
    EXPECT_EQ(costs(store.usageRuns()), (Costs{1.0, 0.5, 0.25}));
    EXPECT_EQ(store.usageDecodesForTesting(), 3u);

    // Nothing changed: nothing is decoded again.
    EXPECT_EQ(costs(store.usageRuns()), (Costs{1.0, 0.5, 0.25}));
    EXPECT_EQ(store.usageDecodesForTesting(), 3u);

    // A run recorded through the store: only its note is read again.
    EXPECT_TRUE(store.recordRun("b", "", costRun("b2", "2026-02-04T00:00:00Z", 2.0)));
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 1.0, 0.5, 0.25}));
    // 4 rather than 6: only b was decoded again after its new run.
    EXPECT_EQ(store.usageDecodesForTesting(), 4u);

    // Another process replacing a note file, or writing into it in place.
    std::string note = readFile(dir / "notes/a.json");
    // The cost text appears once in a.json, so this edits only a1's cost.
    note.replace(note.find("0.25"), 4, "0.75");
    ASSERT_TRUE(files::atomicWrite(dir / "notes/a.json", note));
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 1.0, 0.5, 0.75}));
    note.replace(note.find("0.75"), 4, "0.125");
    writeFile(dir / "notes/a.json", note);
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 1.0, 0.5, 0.125}));
    // Both the atomic replacement and the in-place write were noticed, each costing one decode: 4
    // + 2 = 6.
    EXPECT_EQ(store.usageDecodesForTesting(), 6u);

    // An undecodable file has no runs until it is mended.
    const std::string good = readFile(dir / "notes/c.json");
    writeFile(dir / "notes/c.json", "{ not json");
    // The undecodable c.json contributes no runs but leaves the others; once an intact file is
    // atomically written back, its cost returns.
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 0.5, 0.125}));
    ASSERT_TRUE(files::atomicWrite(dir / "notes/c.json", good));
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 1.0, 0.5, 0.125}));

    // A deleted note and a note file gone from under its index row drop out.
    EXPECT_TRUE(store.deleteNote("c"));
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 0.5, 0.125}));
    // Removing the file while its index row stays drops a's runs just as the deletion of c did.
    std::filesystem::remove(dir / "notes/a.json");
    EXPECT_EQ(costs(store.usageRuns()), (Costs{2.0, 0.5}));
    EXPECT_EQ(store.usageRuns(), usageOf(store.allRuns()));

    // A note that comes back under the same name is read afresh, not taken from before.
    EXPECT_TRUE(store.recordRun("c", "", costRun("c9", "2026-02-05T00:00:00Z", 4.0)));
    EXPECT_EQ(costs(store.usageRuns()), (Costs{4.0, 2.0, 0.5}));
}

// The row outlives its missing file in listNotes (two rows), but that note contributes no runs and
// its run cannot be found.
TEST(NoteStore, RowWithoutNoteFileContributesNoRuns)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("a", "", runAt("a1", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(store.recordRun("b", "", runAt("b1", "2026-02-01T00:00:00Z")));
    std::filesystem::remove(dir / "notes/a.json");
    EXPECT_EQ(store.listNotes().size(), 2u);
    EXPECT_EQ(runIds(store.allRuns()), std::vector<std::string>{"b1"});
    EXPECT_FALSE(store.run("a1"));
}

// The post arrives on the calling thread, and deleting a note that does not exist still succeeds
// and posts a change.
TEST(NoteStore, RecordAndDeletePostToTheirCenterOnCallerThreadOutsideTheQueue)
{
    Archive archive;
    ChangeObserver observer(archive.notifications);
    NotificationCenter otherCenter;
    ChangeObserver other(otherCenter);
    // Reading the store from the observer would deadlock if the post came from inside the queue.
    observer.onPost = [&] { archive.store.listNotes(); };
    EXPECT_TRUE(archive.store.recordRun("n", "", runAt("r", "2026-02-01T00:00:00Z")));
    EXPECT_EQ(observer.count, 1);
    EXPECT_EQ(observer.thread, std::this_thread::get_id());
    EXPECT_TRUE(archive.store.deleteNote("unknown"));
    EXPECT_EQ(observer.count, 2);
    EXPECT_EQ(other.count, 0); // only the center the store was given hears it
}

// A write that fails (a full disk) is reported to the caller with its reason and logged once;
// the archive keeps what it had: a note file never goes without its index row or the reverse
// kept stale by a half-done write.
TEST(NoteStore, FailedWritesAreReportedAndLogged)
{
    // failing is the file name whose write is made to fail; noteFileAfter says whether n.json
    // exists afterwards. A record writes the note file before the index, so a failed index write
    // leaves the new note file behind. A delete removes the note file before writing the index, so
    // it is already gone.
    struct Case {
        const char* name;
        const char* failing; // the file name whose write fails
        bool deleting;
        bool noteFileAfter;
    };
    const Case kCases[] = {
        {"note file of a record", "n.json", false, false},
        {"index of a record", "index.json", false, true},
        {"index of a delete", "index.json", true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Archive archive;
        if (c.deleting) {
            ASSERT_TRUE(archive.store.recordRun("n", "", runAt("r0", "2026-02-01T00:00:00Z")));
        }
        // Setting errno before returning false is what lets the store's message carry "No space
        // left on device".
        archive.store.setFileWriterForTesting([&](const std::filesystem::path& path, std::string_view bytes) {
            if (path.filename() == c.failing) {
                errno = ENOSPC;
                return false;
            }
            return tovi::files::atomicWrite(path, bytes);
        });
        ::testing::internal::CaptureStderr();
        const tovi::ArchiveWriteResult result = c.deleting
                                                    ? archive.store.deleteNote("n")
                                                    : archive.store.recordRun("n", "", runAt("r1", "2026-02-01T00:00:00Z"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.failing), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("No space left on device"), std::string::npos) << result.error();
        // Exactly one log line, and it contains the error text returned to the caller.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(result.error()), std::string::npos) << err;
        EXPECT_EQ(std::filesystem::exists(archive.dir / "notes/n.json"), c.noteFileAfter);
    }
}

// Deleting an unknown note still writes an index, here the empty JSON array, creating the notes
// folder; the artifacts folder is never created.
TEST(NoteStore, DeleteUnknownNoteWritesEmptyIndexAndTouchesNoArtifacts)
{
    Archive archive;
    EXPECT_TRUE(archive.store.deleteNote("nothing"));
    EXPECT_EQ(readFile(archive.dir / "notes/index.json"), "[]");
    EXPECT_FALSE(std::filesystem::exists(archive.dir / "artifacts"));
}

TEST(NoteStore, DeleteRemovesNoteRowAndItsArtifacts)
{
    Archive archive;
    writeFile(archive.dir / "artifacts/R1/out.txt", "one");
    writeFile(archive.dir / "artifacts/R3/out.txt", "three");
    // R1 belongs to the note that is deleted and R3 to one that stays; R2 has no artifacts, so the
    // deletion must cope with a run that has none.
    archive.artifacts.ingest("R1", "gone", archive.dir / "artifacts/R1", "", "");
    archive.artifacts.ingest("R3", "kept", archive.dir / "artifacts/R3", "", "");
    EXPECT_TRUE(archive.store.recordRun("kept", "", runAt("R3", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(archive.store.recordRun("gone", "", runAt("R1", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(archive.store.recordRun("gone", "", runAt("R2", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(archive.store.recordRun("last", "", runAt("R4", "2026-02-01T00:00:00Z")));

    // The deletion removes the note file, its row and R1's artifacts, including R1's folder under
    // .store/files, while R3's stay. The remaining rows keep recency order: last, then kept.
    EXPECT_TRUE(archive.store.deleteNote("gone"));
    const auto rows = archive.store.listNotes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "last");
    EXPECT_EQ(rows[1].id, "kept");
    EXPECT_FALSE(std::filesystem::exists(archive.dir / "notes/gone.json"));
    EXPECT_FALSE(archive.artifacts.fileURL("R1", "out-txt"));
    EXPECT_FALSE(std::filesystem::exists(archive.dir / "artifacts/.store/files/R1"));
    EXPECT_TRUE(archive.artifacts.fileURL("R3", "out-txt"));
    ASSERT_EQ(archive.artifacts.allEntries().size(), 1u);
}

TEST(NoteStore, CorruptFilesAreKeptAsideBeforeBeingReplaced)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    writeFile(dir / "notes/n.json", "{\"id\": \"n\", truncated");
    // This index is valid JSON, but its row lacks the other fields, so it counts as damaged too
    // and is copied aside like the truncated note.
    writeFile(dir / "notes/index.json", "[{\"id\": \"x\"}]");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store.recordRun("n", "", runAt("r", "2026-02-01T00:00:00Z")));
    const std::string log = ::testing::internal::GetCapturedStderr();

    const auto noteCopies = corruptCopies(dir / "notes", "n.json");
    const auto indexCopies = corruptCopies(dir / "notes", "index.json");
    ASSERT_EQ(noteCopies.size(), 1u);
    ASSERT_EQ(indexCopies.size(), 1u);
    EXPECT_EQ(readFile(noteCopies[0]), "{\"id\": \"n\", truncated");
    EXPECT_EQ(readFile(indexCopies[0]), "[{\"id\": \"x\"}]");
    EXPECT_NE(log.find("tovi-daemon: "), std::string::npos);
    EXPECT_EQ(store.loadNote("n")->runs.size(), 1u);
    // The row for x is not kept; the written index holds only the rebuilt note n.
    EXPECT_EQ(store.listNotes().size(), 1u);

    // A delete also keeps an undecodable index aside before writing its own.
    writeFile(dir / "notes/index.json", "not json");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store.deleteNote("other"));
    ::testing::internal::GetCapturedStderr();
    // A second copy is added next to the first rather than overwriting it, so there are now two.
    EXPECT_EQ(corruptCopies(dir / "notes", "index.json").size(), 2u);
}

// A damaged index (a truncated write, a hand edit) must not hide the notes whose files are intact:
// the next write keeps a copy aside and rebuilds the rows from the note files.
TEST(NoteStore, DamagedIndexIsRebuiltFromTheNoteFiles)
{
    struct Case {
        const char* name;
        bool deleting;
    };
    const Case kCases[] = {{"record", false}, {"delete", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Archive archive;
        SystemTime now = at("2026-03-01T10:00:00Z");
        archive.store.setClockForTesting([&] { return now; });
        ASSERT_TRUE(archive.store.recordRun("b", "B", runAt("b1", "2026-02-01T00:00:00Z", "pb")));
        ASSERT_TRUE(archive.store.recordRun("a", "A", runAt("a1", "2026-02-01T00:00:00Z", "pa")));
        now = at("2026-03-01T11:00:00Z");
        NoteRun failed = runAt("c2", "2026-02-02T00:00:00Z", "pc");
        failed.exitCode = 3;
        ASSERT_TRUE(archive.store.recordRun("c", "C", runAt("c1", "2026-02-01T00:00:00Z")));
        ASSERT_TRUE(archive.store.recordRun("c", "", failed));
        // An undecodable note file beside the intact ones: the rebuild skips it and leaves it
        // untouched.
        writeFile(archive.dir / "notes/broken.json", "{\"id\": ");
        const std::string index = readFile(archive.dir / "notes/index.json");
        // Cutting the index to half its length leaves JSON that does not parse.
        const std::string damaged = index.substr(0, index.size() / 2);
        writeFile(archive.dir / "notes/index.json", damaged);

        now = at("2026-03-01T12:00:00Z");
        ::testing::internal::CaptureStderr();
        const auto written = c.deleting ? archive.store.deleteNote("gone")
                                        : archive.store.recordRun("d", "D", runAt("d1", "2026-02-03T00:00:00Z"));
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(written) << written.error();

        std::vector<std::string> ids;
        for (const auto& row : archive.store.listNotes())
            ids.push_back(row.id);
        // Newest updatedAt first; a and b were recorded in the same second and tie by id.
        const std::vector<std::string> expected = c.deleting ? std::vector<std::string>{"c", "a", "b"}
                                                             : std::vector<std::string>{"d", "c", "a", "b"};
        EXPECT_EQ(ids, expected);
        // Worked row for c: title "C" survives the second recording's empty title, the project
        // comes from the failed latest run, runCount is 2, lastExitCode is 3, createdAt is c1's
        // start and updatedAt is the clock at c's last recording.
        const NoteRecord row = archive.store.listNotes()[c.deleting ? 0 : 1];
        EXPECT_EQ(row.title, "C");
        EXPECT_EQ(row.project, "pc");
        EXPECT_EQ(row.runCount, 2);
        EXPECT_EQ(row.lastExitCode, 3);
        EXPECT_EQ(row.createdAt, at("2026-02-01T00:00:00Z"));
        EXPECT_EQ(row.updatedAt, at("2026-03-01T11:00:00Z"));
        EXPECT_TRUE(archive.store.run("a1"));

        const auto copies = corruptCopies(archive.dir / "notes", "index.json");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readFile(copies[0]), damaged);
        EXPECT_EQ(readFile(archive.dir / "notes/broken.json"), "{\"id\": ");
        // The rebuild is logged on one line that mentions it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("rebuilt"), std::string::npos) << log;
    }
}

// When the rebuilt index cannot be written, the damaged one stays where it was (no copy is left
// behind), so the next write finds it damaged again instead of taking it for an empty archive.
TEST(NoteStore, DamagedIndexStaysWhenTheRebuildCannotBeWritten)
{
    Archive archive;
    ASSERT_TRUE(archive.store.recordRun("a", "", runAt("a1", "2026-02-01T00:00:00Z")));
    // "[" does not parse, so the index is damaged while a.json stays intact.
    writeFile(archive.dir / "notes/index.json", "[");
    archive.store.setFileWriterForTesting([](const std::filesystem::path& path, std::string_view bytes) {
        if (path.filename() == "index.json") {
            errno = ENOSPC;
            return false;
        }
        return tovi::files::atomicWrite(path, bytes);
    });
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(archive.store.recordRun("b", "", runAt("b1", "2026-02-01T00:00:00Z")));
    // With the index damaged and not rewritten, the set of run ids is unknown (nullopt) rather
    // than partial.
    EXPECT_EQ(archive.store.allRunIds(), std::nullopt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(archive.dir / "notes/index.json"), "[");
    EXPECT_TRUE(corruptCopies(archive.dir / "notes", "index.json").empty());

    archive.store.setFileWriterForTesting(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(archive.store.deleteNote("none"));
    ::testing::internal::GetCapturedStderr();
    // Two rows: the rebuild also finds b.json, which the failed recording had already written
    // before its index write failed.
    EXPECT_EQ(archive.store.listNotes().size(), 2u);
}

TEST(NoteStore, UndecodableFilesReadAsAbsentWithoutBeingMoved)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("n", "", runAt("r", "2026-02-01T00:00:00Z")));
    std::string note = readFile(dir / "notes/n.json");
    // 35 is the length of the matched "startedAt" text. A start time with a fractional second is
    // enough to make the file fail to decode.
    note.replace(note.find("\"startedAt\": \"2026-02-01T00:00:00Z\""), 35, "\"startedAt\": \"2026-02-01T00:00:00.5Z\"");
    writeFile(dir / "notes/n.json", note);
    // Reads treat the undecodable file as absent: no note, no runs, and an unknown run-id set.
    // Unlike a write, a read moves nothing aside.
    EXPECT_FALSE(store.loadNote("n"));
    EXPECT_TRUE(store.allRuns().empty());
    EXPECT_EQ(store.allRunIds(), std::nullopt);
    EXPECT_TRUE(corruptCopies(dir / "notes", "n.json").empty());
}

TEST(NoteStore, NoteNamedIndexNeverReplacesTheIndex)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("a", "", runAt("a1", "2026-02-01T00:00:00Z")));
    // "index" sanitizes to "index_", so this note's file cannot collide with index.json, and
    // loadNote("index") finds it through the same sanitizing.
    EXPECT_TRUE(store.recordRun("index", "", runAt("i1", "2026-02-01T00:00:00Z")));
    EXPECT_TRUE(store.recordRun("index", "", runAt("i2", "2026-02-01T00:00:00Z")));
    const auto rows = store.listNotes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "index_");
    EXPECT_EQ(rows[0].runCount, 2);
    EXPECT_EQ(store.loadNote("index")->runs.size(), 2u);
    EXPECT_TRUE(corruptCopies(dir / "notes", "index.json").empty());
}

TEST(NoteStore, ArchiveIsPrivateToTheUser)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    EXPECT_TRUE(store.recordRun("n", "", runAt("r", "2026-02-01T00:00:00Z")));
    // The folder is owner-only (0700) and each file, note and index alike, is owner read-write
    // (0600).
    EXPECT_EQ(modeOf(dir / "notes"), 0700u);
    EXPECT_EQ(modeOf(dir / "notes/n.json"), 0600u);
    EXPECT_EQ(modeOf(dir / "notes/index.json"), 0600u);
}
