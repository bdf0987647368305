#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TestEnvironment.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace tovi;
using namespace tovi::testing;

namespace {

using Clock = std::chrono::system_clock;
constexpr auto kDay = std::chrono::hours(24);

std::vector<std::string> rowKeys(const std::vector<ArtifactManifestEntry>& rows)
{
    std::vector<std::string> keys;
    for (const auto& row : rows)
        keys.push_back(row.runId + "/" + row.name);
    return keys;
}

// A store whose process started an hour from now, so everything a test makes counts as older than
// this process unless the test says otherwise.
struct Maintained {
    TempDir dir;
    std::filesystem::path root = dir / "artifacts";
    ReadFaults faults;
    ArtifactStore store{root, threads::Priority::normal, faults.fault()};
    SystemTime current = Clock::now();
    Maintained()
    {
        store.setSyncBlobsForTesting(false);
        store.setProcessStartForTesting(current + std::chrono::hours(1));
    }

    void ingestAt(SystemTime time, const std::string& runId, std::map<std::string, std::string> files)
    {
        store.setClockForTesting([time] { return time; });
        const auto staging = dir / ("staging-" + runId);
        std::filesystem::create_directories(staging);
        for (const auto& [name, bytes] : files)
            writeFile(staging / name, bytes);
        store.ingest(runId, "note", staging, "", "");
        store.setClockForTesting([this] { return current; });
    }
    void maintain(std::set<std::string> known)
    {
        store.startupMaintenance([known] { return known; });
    }
    bool hasBlob(const std::string& bytes) const
    {
        return std::filesystem::exists(root / ".store/blobs" / ArtifactStore::sha256Hex(bytes));
    }
};

void setModified(const std::filesystem::path& path, SystemTime time)
{
    const auto since = time.time_since_epoch();
    const timespec times[2] = {{std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0},
                               {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace

TEST(ArtifactMaintenance, ForgetsRunsTheArchiveNoLongerKnows)
{
    Maintained m;
    m.ingestAt(m.current, "A", {{"a.txt", "a"}});
    m.ingestAt(m.current, "B", {{"b.txt", "b"}, {"shared.txt", "c"}});
    m.ingestAt(m.current, "C", {{"c.txt", "c"}});
    m.maintain({"A", "C"});
    EXPECT_EQ(rowKeys(m.store.allEntries()), (std::vector<std::string>{"A/a.txt", "C/c.txt"}));
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/B"));
    EXPECT_TRUE(m.hasBlob("b")); // rows go, blobs stay
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/C/c.txt"));
}

TEST(ArtifactMaintenance, RemovesOnlyStagingFoldersOfUnknownRuns)
{
    Maintained m;
    std::filesystem::create_directories(m.root / "KNOWN");
    std::filesystem::create_directories(m.root / "UNKNOWN/sub");
    std::filesystem::create_directories(m.root / "a_b"); // staging folder of the run "a b"
    writeFile(m.root / "plain-file", "x");
    m.maintain({"KNOWN", "a b"});
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(m.root / "KNOWN"));
    EXPECT_TRUE(std::filesystem::exists(m.root / "a_b"));
    EXPECT_TRUE(std::filesystem::exists(m.root / "plain-file"));
    EXPECT_FALSE(std::filesystem::exists(m.root / "UNKNOWN"));
}

TEST(ArtifactMaintenance, LeavesARunInProgressAlone)
{
    Maintained m;
    const SystemTime start = m.current - std::chrono::minutes(10);
    m.store.setProcessStartForTesting(start);
    // A staging folder made by this process and one left by an earlier one.
    std::filesystem::create_directories(m.root / "RUNNING");
    std::filesystem::create_directories(m.root / "STALE");
    setModified(m.root / "STALE", start - kDay);
    // Ingested by this process but not yet recorded in the archive.
    m.ingestAt(start, "JUST-INGESTED", {{"new.txt", "new"}});
    // An earlier process's unknown run whose link folder was touched since the start.
    m.ingestAt(start - kDay, "TOUCHED", {{"t.txt", "t"}});
    // An earlier process's unknown run: an orphan.
    m.ingestAt(start - kDay, "ORPHAN", {{"o.txt", "o"}});
    setModified(m.root / ".store/files/ORPHAN", start - kDay);
    m.store.setSizeCapBytes(1); // would evict everything evictable

    m.maintain({});
    EXPECT_TRUE(std::filesystem::exists(m.root / "RUNNING"));
    EXPECT_FALSE(std::filesystem::exists(m.root / "STALE"));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/JUST-INGESTED/new.txt"));
    EXPECT_EQ(rowKeys(m.store.allEntries()), (std::vector<std::string>{"JUST-INGESTED/new.txt", "TOUCHED/t.txt"}));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/TOUCHED/t.txt"));
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/ORPHAN"));
}

// An ingest killed part-way leaves copies in its run's link folder before any row names them:
// such a folder goes at the next start; a folder with rows stays, and so does one being filled now.
TEST(ArtifactMaintenance, LinkFoldersWithoutRowsAreRemoved)
{
    Maintained m;
    const SystemTime start = m.current - std::chrono::minutes(10);
    m.store.setProcessStartForTesting(start);
    m.ingestAt(start - kDay, "LISTED", {{"kept.txt", "kept"}});
    setModified(m.root / ".store/files/LISTED", start - kDay);
    writeFile(m.root / ".store/files/PARTIAL/big.bin", std::string(4096, 'p')); // no row names it
    setModified(m.root / ".store/files/PARTIAL", start - kDay);
    writeFile(m.root / ".store/files/FILLING/now.bin", "n"); // an ingest of this process
    m.maintain({"LISTED", "PARTIAL", "FILLING"});
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/PARTIAL"));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/LISTED/kept.txt"));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/FILLING/now.bin"));
    EXPECT_EQ(rowKeys(m.store.allEntries()), (std::vector<std::string>{"LISTED/kept.txt"}));
}

// An undecodable manifest is kept aside and replaced by an empty one; without a manifest that
// decodes, no link folder can be called unlisted, so every one stays.
TEST(ArtifactMaintenance, UndecodableManifestIsKeptAsideAndEveryLinkFolderStays)
{
    for (const ManifestDamage& d : undecodableManifests()) {
        SCOPED_TRACE(d.name);
        Maintained m;
        m.ingestAt(m.current - kDay, "R", {{"out.txt", "x"}});
        setModified(m.root / ".store/files/R", m.current - kDay);
        writeFile(m.root / ".store/files/PARTIAL/out.bin", "p"); // no row has ever named it
        setModified(m.root / ".store/files/PARTIAL", m.current - kDay);
        const std::string manifest = d.damage(readFile(m.root / ".store/manifest.json"));
        writeFile(m.root / ".store/manifest.json", manifest);
        ::testing::internal::CaptureStderr();
        m.maintain({"R", "PARTIAL"});
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/R/out.txt"));
        EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/PARTIAL/out.bin"));
        EXPECT_EQ(readFile(m.root / ".store/manifest.json"), "[]");
        const auto copies = corruptCopies(m.root / ".store", "manifest.json");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readFile(copies.front()), manifest);
    }
}

TEST(ArtifactMaintenance, AgeCapEvictsOnlyRowsOlderThanTheCutOff)
{
    Maintained m;
    const auto cap = std::chrono::seconds(5'184'000);
    const SystemTime now = floorToSecond(m.current);
    m.store.setClockForTesting([now] { return now; });
    m.ingestAt(now - cap - std::chrono::seconds(1), "OLD", {{"old.txt", "old"}});
    m.ingestAt(now - cap, "EDGE", {{"edge.txt", "edge"}});
    m.store.setClockForTesting([now] { return now; });
    m.store.startupMaintenance([] { return std::set<std::string>{"OLD", "EDGE"}; });
    EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"EDGE/edge.txt"});
    EXPECT_FALSE(m.hasBlob("old"));
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/OLD"));
}

TEST(ArtifactMaintenance, SizeCapEvictsOldestRowsUntilUnderTheCap)
{
    Maintained m;
    m.ingestAt(m.current - 3 * kDay, "R1", {{"f", "111111"}});
    m.ingestAt(m.current - 2 * kDay, "R2", {{"f", "222222"}});
    m.ingestAt(m.current - 1 * kDay, "R3", {{"f", "333333"}});
    m.store.setSizeCapBytes(10);
    m.maintain({"R1", "R2", "R3"});
    EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"R3/f"});
    EXPECT_FALSE(m.hasBlob("111111"));
    EXPECT_FALSE(m.hasBlob("222222"));
    EXPECT_EQ(m.store.totalStoredBytes(), 6);
}

TEST(ArtifactMaintenance, SharedContentCountsOnceWhileEvicting)
{
    Maintained m;
    m.ingestAt(m.current - 3 * kDay, "OLD", {{"f", "88888888"}});
    m.ingestAt(m.current - 2 * kDay, "MID", {{"f", "4444"}});
    m.ingestAt(m.current - 1 * kDay, "NEW", {{"f", "88888888"}});
    m.store.setSizeCapBytes(10);
    m.maintain({"OLD", "MID", "NEW"});
    EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"NEW/f"});
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/OLD"));
    EXPECT_TRUE(m.hasBlob("88888888"));
    EXPECT_FALSE(m.hasBlob("4444"));
}

TEST(ArtifactMaintenance, DuplicatePairLeavesTogether)
{
    Maintained m;
    m.ingestAt(m.current - 2 * kDay, "R", {{"notes.md", "aaaa"}, {"notes_md", "bbbb"}});
    m.ingestAt(m.current - 1 * kDay, "S", {{"keep", "cccc"}});
    m.store.setSizeCapBytes(5);
    m.maintain({"R", "S"});
    EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"S/keep"});
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/R/notes.md"));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/R/notes_md"));
    EXPECT_FALSE(m.hasBlob("aaaa"));
    EXPECT_TRUE(m.hasBlob("bbbb"));
}

// Once per store: the programs build one per process.
TEST(ArtifactMaintenance, RunsOncePerStoreAndRewritesTheManifest)
{
    Maintained m;
    m.ingestAt(m.current, "R", {{"f", "x"}});
    const auto manifest = m.root / ".store/manifest.json";
    setModified(manifest, at("2001-01-01T00:00:00Z"));
    int calls = 0;
    m.store.startupMaintenance([&] {
        ++calls;
        return std::set<std::string>{"R"};
    });
    // Rewritten although nothing changed (inode numbers may be reused, the time is not).
    EXPECT_GT(std::filesystem::last_write_time(manifest).time_since_epoch(),
              std::chrono::file_clock::from_sys(at("2002-01-01T00:00:00Z")).time_since_epoch());

    m.store.startupMaintenance([&] {
        ++calls;
        return std::set<std::string>{};
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.store.allEntries().size(), 1u);

    // Another store (another process, in the programs) maintains its own root once.
    ArtifactStore other(m.dir / "other");
    for (int i = 0; i < 2; ++i) {
        other.startupMaintenance([&] {
            ++calls;
            return std::set<std::string>{};
        });
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(std::filesystem::is_directory(m.dir / "other/.store"));
}

// Start-up maintenance rebuilds a lost or damaged index before it looks for orphans: every run
// of an intact note file keeps its artifacts (and a leftover staging folder) and is found again
// through the index; a run no note names goes.
TEST(ArtifactMaintenance, LostOrDamagedIndexIsRebuiltAndKeepsEveryRunsArtifacts)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& index)> damage;
    };
    const Case kCases[] = {
        {"lost", [](const std::filesystem::path& index) { std::filesystem::remove(index); }},
        {"damaged", [](const std::filesystem::path& index) { writeFile(index, "[{\"id\": \"n1\""); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Maintained m;
        NotificationCenter notifications;
        NoteStore notes(notifications, m.dir / "notes", &m.store);
        m.ingestAt(m.current - kDay, "R1", {{"a.txt", "a"}});
        m.ingestAt(m.current - kDay, "R2", {{"b.txt", "b"}});
        m.ingestAt(m.current - kDay, "LOST", {{"c.txt", "c"}});
        EXPECT_TRUE(notes.recordRun("n1", "", minimalRun("R1")));
        EXPECT_TRUE(notes.recordRun("n2", "", minimalRun("R2")));
        c.damage(m.dir / "notes/index.json");
        std::filesystem::create_directories(m.root / "R1"); // a leftover staging folder of a known run

        ::testing::internal::CaptureStderr();
        m.store.startupMaintenance(notes);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rowKeys(m.store.allEntries()), (std::vector<std::string>{"R1/a.txt", "R2/b.txt"}));
        EXPECT_TRUE(std::filesystem::exists(m.root / "R1"));
        EXPECT_EQ(notes.listNotes().size(), 2u);
        EXPECT_TRUE(notes.run("R1"));
        EXPECT_TRUE(notes.run("R2"));
    }
}

TEST(ArtifactMaintenance, UndecodableNoteFileSkipsTheOrphanStep)
{
    Maintained m;
    NotificationCenter notifications;
    NoteStore notes(notifications, m.dir / "notes", &m.store);
    m.ingestAt(m.current - kDay, "R1", {{"a.txt", "a"}});
    m.ingestAt(m.current - kDay, "LOST", {{"b.txt", "b"}});
    EXPECT_TRUE(notes.recordRun("n1", "", minimalRun("R1")));
    writeFile(m.dir / "notes/broken.json", "{");
    std::filesystem::create_directories(m.root / "UNKNOWN");
    m.store.setSizeCapBytes(1'000'000);

    m.store.startupMaintenance(notes);
    EXPECT_EQ(rowKeys(m.store.allEntries()), (std::vector<std::string>{"R1/a.txt", "LOST/b.txt"}));
    EXPECT_TRUE(std::filesystem::exists(m.root / "UNKNOWN"));
}

TEST(ArtifactMaintenance, AgeCapBeyondTheClockRangeKeepsEveryRow)
{
    // "Keep forever" as an infinite or huge cap must not wrap around into evicting everything.
    for (double cap : {std::numeric_limits<double>::infinity(), 1e300, 1e12}) {
        SCOPED_TRACE(cap);
        Maintained m;
        m.ingestAt(m.current - 400 * kDay, "OLD", {{"old.txt", "old"}});
        m.store.setAgeCapSeconds(cap);
        m.maintain({"OLD"});
        EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"OLD/old.txt"});
        EXPECT_TRUE(m.hasBlob("old"));
    }
}

TEST(ArtifactMaintenance, EmptyDropFromInsideTheStoreQueueReturnsAtOnce)
{
    // The run-exists answer is computed on the store's own queue; an empty drop made there must
    // not wait for that queue.
    Maintained m;
    m.ingestAt(m.current - kDay, "R", {{"f", "x"}});
    m.store.startupMaintenance([&] {
        m.store.dropArtifacts({});
        return std::set<std::string>{"R"};
    });
    EXPECT_EQ(rowKeys(m.store.allEntries()), std::vector<std::string>{"R/f"});
}

TEST(ArtifactMaintenance, FolderTimesOutsideTheClockRangeAreCompared)
{
    // Modification times are whatever the file system holds; one far in the future counts as
    // "since the start" (left alone), one far in the past as stale.
    Maintained m;
    m.store.setProcessStartForTesting(m.current);
    std::filesystem::create_directories(m.root / "FUTURE");
    std::filesystem::create_directories(m.root / "ANCIENT");
    const timespec future[2] = {{32'503'680'000, 0}, {32'503'680'000, 0}};    // year 3000
    const timespec ancient[2] = {{-11'676'096'000, 0}, {-11'676'096'000, 0}}; // year 1600
    ASSERT_EQ(::utimensat(AT_FDCWD, (m.root / "FUTURE").c_str(), future, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (m.root / "ANCIENT").c_str(), ancient, 0), 0);
    m.maintain({});
    EXPECT_TRUE(std::filesystem::exists(m.root / "FUTURE"));
    EXPECT_FALSE(std::filesystem::exists(m.root / "ANCIENT"));
}

namespace {

// The state a killed ingest leaves: a blob, and the run's link folder holding a second link to
// it, with no manifest row for the run.
void leaveInterruptedIngest(const Maintained& m, const std::string& runId, const std::string& bytes)
{
    const auto blob = m.root / ".store/blobs" / ArtifactStore::sha256Hex(bytes);
    writeFile(blob, bytes);
    ::chmod(blob.c_str(), 0400);
    std::filesystem::create_directories(m.root / ".store/files" / runId);
    std::filesystem::create_hard_link(blob, m.root / ".store/files" / runId / "out.bin");
}

} // namespace

// An ingest killed between its copies and its manifest row leaves blobs nothing names: the next
// start removes them with the run's link folder, unless something may still need them.
TEST(ArtifactMaintenance, BlobsOfAnInterruptedIngestAreRemovedWhenNothingElseNamesThem)
{
    struct Case {
        const char* name;
        std::function<void(Maintained&)> alsoOnDisk;
        bool blobStays;
        bool folderStays;
    };
    const Case kCases[] = {
        {"named by nothing", [](Maintained&) {}, false, false},
        {"named in a manifest kept aside",
         [](Maintained& m) {
             writeFile(m.root / ".store/manifest.json.corrupt-2026-01-01T00:00:00Z",
                       "[{\"sha256\": \"" + ArtifactStore::sha256Hex("lost") + "\", \"id\": ");
         },
         true, false},
        {"linked elsewhere",
         [](Maintained& m) {
             std::filesystem::create_hard_link(m.root / ".store/blobs" / ArtifactStore::sha256Hex("lost"),
                                               m.dir / "elsewhere");
         },
         true, false},
        {"undecodable manifest", [](Maintained& m) { writeFile(m.root / ".store/manifest.json", "[{\"broken\""); }, true,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Maintained m;
        m.ingestAt(m.current - kDay, "LISTED", {{"kept.txt", "kept"}});
        leaveInterruptedIngest(m, "CRASHED", "lost");
        c.alsoOnDisk(m);
        ::testing::internal::CaptureStderr();
        m.maintain({"LISTED", "CRASHED"});
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.hasBlob("lost"), c.blobStays);
        EXPECT_EQ(std::filesystem::exists(m.root / ".store/files/CRASHED"), c.folderStays);
        EXPECT_TRUE(m.hasBlob("kept"));
    }
}

// A blob the ingest found already stored and shares with a listed run stays, and so do the
// blobs of runs the orphan clean-up forgets.
TEST(ArtifactMaintenance, BlobsOfListedOrForgottenRunsStay)
{
    Maintained m;
    m.ingestAt(m.current - kDay, "LISTED", {{"shared.txt", "shared"}});
    m.ingestAt(m.current - kDay, "FORGOTTEN", {{"own.txt", "own"}});
    std::filesystem::create_directories(m.root / ".store/files/CRASHED");
    std::filesystem::create_hard_link(m.root / ".store/blobs" / ArtifactStore::sha256Hex("shared"),
                                      m.root / ".store/files/CRASHED/copy.txt");
    m.maintain({"LISTED"});
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/CRASHED"));
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/FORGOTTEN"));
    EXPECT_TRUE(m.hasBlob("shared"));
    EXPECT_TRUE(m.hasBlob("own"));
    EXPECT_EQ(readFile(m.root / ".store/files/LISTED/shared.txt"), "shared");
}

// A manifest damaged at one start is kept aside and replaced by an empty one; at the next start
// every link folder is unlisted and goes, but the blobs the kept-aside manifest names stay, so
// the archive can still be repaired from it.
TEST(ArtifactMaintenance, BlobsNamedByAManifestKeptAsideStayAcrossStarts)
{
    Maintained m;
    m.ingestAt(m.current - kDay, "R", {{"a.txt", "precious"}});
    std::string manifest = readFile(m.root / ".store/manifest.json");
    writeFile(m.root / ".store/manifest.json", manifest.substr(0, manifest.size() - 3));
    ::testing::internal::CaptureStderr();
    m.maintain({"R"});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(corruptCopies(m.root / ".store", "manifest.json").size(), 1u);

    // The next start: a new store on the same root.
    ArtifactStore restarted(m.root);
    restarted.setSyncBlobsForTesting(false);
    restarted.setProcessStartForTesting(m.current + std::chrono::hours(1));
    restarted.setClockForTesting([&m] { return m.current; });
    restarted.startupMaintenance([] { return std::set<std::string>{"R"}; });
    EXPECT_FALSE(std::filesystem::exists(m.root / ".store/files/R"));
    EXPECT_TRUE(m.hasBlob("precious"));
}

// A manifest that cannot be read is neither replaced by an empty one nor kept aside, and no link
// folder or blob is collected against it; the staging folders of unknown runs still go.
TEST(ArtifactMaintenance, UnreadableManifestIsLeftAsItIsAndNothingIsCollected)
{
    Maintained m;
    m.ingestAt(m.current - kDay, "LISTED", {{"kept.txt", "kept"}});
    leaveInterruptedIngest(m, "CRASHED", "lost");
    std::filesystem::create_directories(m.root / "UNKNOWN");
    setModified(m.root / "UNKNOWN", m.current - kDay);
    const std::string manifest = readFile(m.root / ".store/manifest.json");
    m.store.setAgeCapSeconds(1); // would evict every row
    {
        ScopedReadFault fault(m.faults, m.root / ".store/manifest.json", EACCES);
        ::testing::internal::CaptureStderr();
        m.maintain({});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot read " + (m.root / ".store/manifest.json").string() + ": Permission denied"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(readFile(m.root / ".store/manifest.json"), manifest);
    EXPECT_TRUE(corruptCopies(m.root / ".store", "manifest.json").empty());
    EXPECT_TRUE(m.hasBlob("lost"));
    EXPECT_TRUE(std::filesystem::exists(m.root / ".store/files/CRASHED/out.bin"));
    EXPECT_EQ(readFile(m.root / ".store/files/LISTED/kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(m.root / "UNKNOWN"));
}
