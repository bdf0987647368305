/*
 * Tests ArtifactStore end to end: the pure naming rules (slugs, kinds, media types, the
 * substantial-answer threshold, run ordering), then ingesting a run's staging folder into
 * content-addressed blobs that are hard-linked into per-run folders and listed in a manifest, and
 * deleting or dropping them again. Each test builds its own `Store` fixture, so no state is shared
 * between tests. `CountingDisk` replaces the store's disk writes and free-space query to count and
 * fail them, and `ReadFaults`/`ScopedReadFault` make manifest reads fail. The later tests cover
 * full disks, growing and sparse files, symbolic links in and around staging, and manifests that
 * cannot be read or decoded.
 */
#include "store/ArtifactStore.hpp"
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace tovi;
using namespace tovi::testing;

namespace {

// Keeps the artifacts' order, so comparing the result against a list checks both membership and
// order.
std::vector<std::string> names(const std::vector<Artifact>& artifacts)
{
    std::vector<std::string> out;
    for (const auto& a : artifacts)
        out.push_back(a.name);
    return out;
}

// Same as above for manifest rows, which tests compare after `allEntries()`.
std::vector<std::string> names(const std::vector<ArtifactManifestEntry>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.name);
    return out;
}

// Zero-initialised, and the result of ::stat is not checked, so a missing path gives all-zero
// fields rather than an error.
struct stat statOf(const std::filesystem::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Counts the entries of `.store/blobs`, one per distinct content. directory_iterator throws if
// that folder does not exist yet.
std::size_t blobCount(const std::filesystem::path& root)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / ".store/blobs")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A store on a temporary root with its staging folders beside ".store".
struct Store {
    // Removed with the fixture, so every test starts from an empty root.
    TempDir dir;
    // Staging folders are created as `root/<runId>`, beside the store's own `.store` folder.
    std::filesystem::path root = dir / "artifacts";
    // Declared before `store` on purpose: members are built in declaration order, and the store is
    // handed `faults.fault()` when it is constructed.
    ReadFaults faults;
    ArtifactStore store{root, threads::Priority::normal, faults.fault()};
    Store()
    {
        // Set before any ingest so that every blob written by a test goes through the same
        // setting.
        store.setSyncBlobsForTesting(false);
        // A fixed clock makes every row's createdAt predictable. The ingest test checks it, and
        // the ordering test moves it forward between ingests.
        store.setClockForTesting([] { return at("2026-02-01T10:00:00Z"); });
    }
    // Writes each name/bytes pair into `root/runId`, creating the folder even when `files` is
    // empty, and returns the folder for ingest to consume.
    std::filesystem::path stage(const std::string& runId, std::map<std::string, std::string> files)
    {
        const auto folder = root / runId;
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files)
            writeFile(folder / name, bytes);
        return folder;
    }
    // Stages and ingests in one call with the note "note". The diff and answer default to empty,
    // so no diff row and no answer.md are produced unless asked for.
    std::vector<Artifact> ingest(const std::string& runId, std::map<std::string, std::string> files,
                                 std::string_view diff = "", std::string_view answer = "")
    {
        return store.ingest(runId, "note", stage(runId, std::move(files)), diff, answer);
    }
};

const std::string kSubstantial = repeat("x", 701);

} // namespace

TEST(ArtifactNaming, SlugsFromFileNames)
{
    // Runs of characters that are neither letters nor digits collapse to one hyphen and are
    // trimmed from both ends. A name left empty becomes "file". Letters are lower-cased, Unicode
    // letters included. Emoji are dropped, and an invalid byte separates words like punctuation
    // does.
    const std::pair<const char*, const char*> kCases[] = {
        {"index.html", "index-html"},
        {"My Report (final).PDF", "my-report-final-pdf"},
        {"--a__b--", "a-b"},
        {"...", "file"},
        {"", "file"},
        {"\u00DCn\u00EFcode \u00C6.md", "\u00FCn\u00EFcode-\u00E6-md"},
        {"build 1.0.2.log", "build-1-0-2-log"},
        {"e\u0301t\u00E9.txt", "e\u0301t\u00E9-txt"}, // a letter keeps its combining mark
        {"\U0001F600 smile", "smile"},
        {"bad\xFFname", "bad-name"},
    };
    for (const auto& [name, slug] : kCases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ArtifactStore::slug(name), slug);
    }
}

TEST(ArtifactNaming, AsciiNamesSlugAsTheUnicodeRulesDo)
{
    // A trailing no-break space sends a name down the Unicode path without changing its slug.
    std::mt19937 random(7);
    // From 1 rather than 0, so no name holds a NUL byte.
    std::uniform_int_distribution<int> ascii(1, 127);
    for (int i = 0; i < 3000; ++i) {
        // Lengths 0 to 24 include the empty name, which must slug to "file" on both paths.
        std::string name(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 24)(random)), ' ');
        for (char& c : name)
            c = static_cast<char>(ascii(random));
        SCOPED_TRACE(::testing::PrintToString(name));
        // ASSERT stops at the first mismatch, so the trace shows the single name that split the
        // two paths.
        ASSERT_EQ(ArtifactStore::slug(name), ArtifactStore::slug(name + "\u00A0"));
    }
}

TEST(ArtifactNaming, KindsAndMediaTypesByLowerCasedExtension)
{
    struct Case {
        const char* name;
        const char* kind;
        const char* mime;
    };
    // Only the last extension counts, compared in lower case: "archive.tar.gz" is judged by "gz",
    // and "svgz" is not "svg". A name that is only a leading dot, or that ends in a dot, has no
    // extension. Only HTML and image extensions change the kind from "file".
    const Case kCases[] = {
        {"Photo.JPG", "image", "image/jpeg"},
        {"page.HTM", "html", "text/html; charset=utf-8"},
        {"index.html", "html", "text/html; charset=utf-8"},
        {"drawing.svgz", "file", "application/octet-stream"},
        {"logo.svg", "image", "image/svg+xml"},
        {"anim.gif", "image", "image/gif"},
        {"pic.webp", "image", "image/webp"},
        {"README", "file", "application/octet-stream"},
        {"App.TS", "file", "text/plain; charset=utf-8"},
        {"archive.tar.gz", "file", "application/octet-stream"},
        {"data.JSON", "file", "application/json"},
        {"notes.md", "file", "text/markdown; charset=utf-8"},
        {"doc.mdx", "file", "text/markdown; charset=utf-8"},
        {"style.scss", "file", "text/css; charset=utf-8"},
        {"conf.yml", "file", "application/yaml"},
        {"Cargo.toml", "file", "application/toml"},
        {"feed.xml", "file", "application/xml"},
        {"table.csv", "file", "text/csv"},
        {"paper.pdf", "file", "application/pdf"},
        {"bundle.zip", "file", "application/zip"},
        {"query.graphql", "file", "text/plain; charset=utf-8"},
        {"x.env", "file", "text/plain; charset=utf-8"},
        {".env", "file", "application/octet-stream"}, // a hidden name alone has no extension
        {"dir.d/noext", "file", "application/octet-stream"},
        {"trailing.", "file", "application/octet-stream"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactStore::kindForName(c.name), c.kind);
        EXPECT_EQ(ArtifactStore::mimeForPath(c.name), c.mime);
    }
    // Only the final path component is looked at; the ".md" of the folder does not make this file
    // markdown.
    EXPECT_EQ(ArtifactStore::mimeForPath("/some/folder.md/file.PNG"), "image/png");
}

TEST(ArtifactNaming, SubstantialAnswerThreshold)
{
    struct Case {
        const char* name;
        std::string text;
        bool substantial;
    };
    // The limit counts characters, not bytes: 700 emoji are 2800 bytes and still not substantial.
    // Three paragraphs separated by blank lines also count, even short ones. Paragraphs of only
    // ASCII or Unicode spaces do not. Per the expected values, "\r\n\r\n" does not separate
    // paragraphs.
    const Case kCases[] = {
        {"700 characters", repeat("a", 700), false},
        {"701 characters", repeat("a", 701), true},
        {"700 emoji", repeat("\U0001F600", 700), false},
        {"701 emoji", repeat("\U0001F600", 701), true},
        {"three paragraphs", "one\n\ntwo\n\nthree", true},
        {"two paragraphs and spaces", "one\n\ntwo\n\n  \t ", false},
        {"three line feeds between", "one\n\n\ntwo\n\n\nthree", true},
        {"CR LF CR LF is one paragraph", "one\r\n\r\ntwo\r\n\r\nthree", false},
        {"empty", "", false},
        {"blank paragraphs of Unicode space", "one\n\n\u2028\u00A0\n\ntwo", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactStore::isSubstantialAnswer(c.text), c.substantial);
    }
}

TEST(ArtifactNaming, RunArtifactsOrderedFilesThenDiffThenAnswer)
{
    // Builds a row positionally; the run defaults to "R", and the size, hash and time are the same
    // for every row, so only the kind, name and run vary.
    auto row = [](std::string id, std::string kind, std::string name, std::string run = "R") {
        return ArtifactManifestEntry{id, run, "n", kind, name, "m", 1, std::string(64, 'a'), at("2026-01-01T00:00:00Z")};
    };
    // Stored out of the expected order on purpose: the diff comes first, and a row of another run
    // sits between R's rows.
    const std::vector<ArtifactManifestEntry> manifest{row("diff", "diff", "changes.diff"), row("b-png", "image", "b.png"),
                                                      row("x", "file", "x", "other"), row("a-html", "html", "a.html")};
    // R's file rows keep their manifest order, the diff moves after them, the other run's row is
    // left out, and answer.md comes last only when the answer is substantial.
    EXPECT_EQ(names(ArtifactStore::artifactsFor("R", manifest, kSubstantial)),
              (std::vector<std::string>{"b.png", "a.html", "changes.diff", "answer.md"}));
    EXPECT_EQ(names(ArtifactStore::artifactsFor("R", manifest, "short")),
              (std::vector<std::string>{"b.png", "a.html", "changes.diff"}));
    // The size is in bytes: "h" plus the two-byte UTF-8 "é" gives 3. The type carries no charset,
    // unlike the markdown type chosen for files.
    EXPECT_EQ(ArtifactStore::answerArtifact("h\u00E9"), (Artifact{"answer", "answer.md", "answer", "text/markdown", 3}));
}

TEST(ArtifactStore, IngestFilesRegularFilesInNameOrderThenDiffAndRemovesStaging)
{
    Store s;
    // The staging folder mixes a hidden file, an upper-case name and a staged "changes.diff" whose
    // content the ingest's own diff text replaces.
    const auto staging = s.stage("R", {{"b.txt", "b"}, {"A.txt", "A"}, {".notes", "n"}, {"changes.diff", "old"}});
    std::filesystem::create_directories(staging / "sub");
    writeFile(staging / "sub/inner.txt", "inner");
    const auto result = s.store.ingest("R", "note", staging, "diff --git\n", kSubstantial);

    // Byte order of names: '.' sorts before 'A', and 'A' sorts before 'b'. The file in "sub" is
    // not listed, because only the top level of the staging folder is taken.
    EXPECT_EQ(names(result), (std::vector<std::string>{".notes", "A.txt", "b.txt", "changes.diff", "answer.md"}));
    // The manifest holds four rows; answer.md is only added to the returned list and never stored.
    EXPECT_EQ(names(s.store.allEntries()), (std::vector<std::string>{".notes", "A.txt", "b.txt", "changes.diff"}));
    EXPECT_FALSE(std::filesystem::exists(staging));
    auto diff = s.store.entry("R", "diff");
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->mime, "text/x-patch");
    // "diff --git\n" is 11 bytes.
    EXPECT_EQ(diff->size, 11);
    EXPECT_EQ(diff->sha256, ArtifactStore::sha256Hex("diff --git\n"));
    EXPECT_EQ(readFile(*s.store.fileURL("R", "diff")), "diff --git\n");
    // The leading dot of ".notes" is trimmed, so its id is "notes".
    EXPECT_EQ(readFile(*s.store.fileURL("R", "notes")), "n");
    EXPECT_EQ(s.store.entry("R", "a-txt")->createdAt, at("2026-02-01T10:00:00Z"));
}

TEST(ArtifactStore, SameContentSharesOneReadOnlyBlob)
{
    Store s;
    s.ingest("R1", {{"same.txt", "shared bytes"}});
    s.ingest("R2", {{"copy.txt", "shared bytes"}, {"own.txt", "own"}});
    // The run folders keep the original file names, not the slugs.
    const auto first = *s.store.fileURL("R1", "same-txt");
    const auto second = *s.store.fileURL("R2", "copy-txt");
    const auto blob = s.root / ".store/blobs" / ArtifactStore::sha256Hex("shared bytes");
    // Equal inodes show the two run files are hard links to one blob rather than copies.
    EXPECT_EQ(statOf(first).st_ino, statOf(second).st_ino);
    EXPECT_EQ(statOf(first).st_ino, statOf(blob).st_ino);
    // Three links: the blob itself plus one in each run's folder.
    EXPECT_EQ(statOf(blob).st_nlink, 3u);
    // The blob is read-only, so a write through any run's link cannot change another run's file.
    EXPECT_EQ(modeOf(blob), 0400u);
    EXPECT_EQ(blobCount(s.root), 2u);
    // Each blob is counted once, so the total is 12 + 3 = 15 rather than 12 + 12 + 3.
    EXPECT_EQ(s.store.totalStoredBytes(), 12 + 3);
    std::set<std::string> runFiles;
    for (const auto& entry : std::filesystem::directory_iterator(s.root / ".store/files/R2"))
        runFiles.insert(entry.path().filename().string());
    EXPECT_EQ(runFiles, (std::set<std::string>{"copy.txt", "own.txt"}));

    // After this delete the blob still has R2's link, so it stays, while R1's folder, now empty,
    // is removed.
    s.store.deleteArtifact("R1", "same-txt");
    EXPECT_TRUE(std::filesystem::exists(blob));
    EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R1")); // its last link went
    // This removes the last run link, so the blob itself goes and only "own" is counted.
    s.store.deleteArtifact("R2", "copy-txt");
    EXPECT_FALSE(std::filesystem::exists(blob));
    EXPECT_EQ(s.store.totalStoredBytes(), 3);
}

TEST(ArtifactStore, SecondIngestOfARunStoresNothing)
{
    Store s;
    s.ingest("R", {{"a.txt", "a"}}, "d");
    const auto again = s.stage("R", {{"new.txt", "new"}});
    // The run already has rows, so nothing new is stored and the new staging folder is left as it
    // is. The listing is rebuilt from the stored rows, and answer.md appears because this call's
    // answer is substantial.
    const auto result = s.store.ingest("R", "note", again, "other diff", kSubstantial);
    EXPECT_EQ(names(result), (std::vector<std::string>{"a.txt", "changes.diff", "answer.md"}));
    EXPECT_TRUE(std::filesystem::exists(again / "new.txt"));
    // Still only a.txt and the first diff.
    EXPECT_EQ(s.store.allEntries().size(), 2u);
}

TEST(ArtifactStore, EmptyRunWritesNoRowAndMayBeIngestedLater)
{
    Store s;
    const auto staging = s.stage("R", {});
    // An empty staging folder stores nothing, yet a substantial answer is still listed.
    EXPECT_EQ(names(s.store.ingest("R", "n", staging, "", kSubstantial)), std::vector<std::string>{"answer.md"});
    // Without a staging folder or an answer the result is empty.
    EXPECT_TRUE(s.store.ingest("R", "n", std::nullopt, "", "").empty());
    EXPECT_FALSE(std::filesystem::exists(staging));
    // The manifest is written as an empty array rather than being left out.
    EXPECT_EQ(readFile(s.root / ".store/manifest.json"), "[]");
    // No row was written for R, so a later ingest of the same run is stored in full.
    EXPECT_EQ(names(s.ingest("R", {{"late.txt", "x"}})), std::vector<std::string>{"late.txt"});
}

TEST(ArtifactStore, SlugCollisionsReachTheFirstNameOnly)
{
    Store s;
    // "notes.md" and "notes_md" both slug to "notes-md", and the staged file "diff" takes the id
    // that the run's diff would have.
    s.ingest("R", {{"notes.md", "md"}, {"notes_md", "plain"}, {"diff", "staged"}}, "real diff");
    // A lookup by id finds the first matching row; '.' sorts before '_', so that is notes.md.
    EXPECT_EQ(s.store.entry("R", "notes-md")->name, "notes.md");
    EXPECT_EQ(readFile(*s.store.fileURL("R", "notes-md")), "md");
    // The staged file is stored before the diff row, so the lookup of "diff" finds it first.
    EXPECT_EQ(readFile(*s.store.fileURL("R", "diff")), "staged");
    s.store.deleteArtifact("R", "notes-md");
    // With the first row gone, the next row with the same id is found.
    EXPECT_EQ(s.store.entry("R", "notes-md")->name, "notes_md");
}

TEST(ArtifactStore, MissingLinkAndUnknownIdsFindNothingAndChangeNothing)
{
    Store s;
    s.ingest("R", {{"a.txt", "a"}, {"b.txt", "b"}});
    std::filesystem::remove(s.root / ".store/files/R/a.txt");
    // The row remains, but without its link there is no file to hand out.
    EXPECT_FALSE(s.store.fileURL("R", "a-txt"));
    EXPECT_TRUE(s.store.entry("R", "a-txt"));
    EXPECT_FALSE(s.store.fileURL("R", "zzz"));
    // A run id with ".." is refused, not resolved to a path.
    EXPECT_FALSE(s.store.fileURL("../R", "a-txt"));

    // An old modification time shows whether the manifest was rewritten.
    const auto manifest = s.root / ".store/manifest.json";
    // Far enough from the present that any rewrite of the manifest would change the time.
    const auto old = std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 31));
    std::filesystem::last_write_time(manifest, old);
    const auto before = statOf(manifest);
    s.store.deleteArtifact("R", "zzz");
    s.store.dropArtifacts({"other"});
    s.store.dropArtifacts({});
    const auto after = statOf(manifest);
    // The same inode shows the manifest was not replaced by a new file, and the unchanged time
    // shows it was not rewritten in place. Calls that match no row must leave it alone.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(std::filesystem::last_write_time(manifest), old);
}

TEST(ArtifactStore, DropArtifactsOnlyWhenTheRunHasRows)
{
    Store s;
    s.ingest("R1", {{"a.txt", "a"}});
    s.ingest("R2", {{"b.txt", "a"}});
    s.stage("R3", {{"pending.txt", "p"}});
    // This call changes nothing at all, so even the staging folder of R3 is left alone.
    s.store.dropArtifacts({"R3"}); // no rows: its staging folder stays
    EXPECT_TRUE(std::filesystem::exists(s.root / "R3/pending.txt"));

    s.stage("R1", {{"leftover", "x"}});
    // R1 has rows, so its run folder and its leftover staging folder go; R3's staging folder goes
    // too when it is dropped together with a run that has rows.
    s.store.dropArtifacts({"R1", "R3"});
    EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R1"));
    EXPECT_FALSE(std::filesystem::exists(s.root / "R1"));
    EXPECT_FALSE(std::filesystem::exists(s.root / "R3"));
    EXPECT_EQ(names(s.store.allEntries()), std::vector<std::string>{"b.txt"});
    // R1 and R2 both stored "a", so they share one blob, which R2's row keeps alive.
    EXPECT_EQ(blobCount(s.root), 1u); // still named by R2's row
}

TEST(ArtifactStore, UnsafeRunIdsNeverBecomePaths)
{
    Store s;
    const auto staging = s.stage("stage", {{"a.txt", "a"}});
    // Each id would name a folder outside the root or the store's own folder. The ingest returns
    // nothing and leaves the staging folder in place.
    for (const char* runId : {"../escape", ".store", "..", ""}) {
        SCOPED_TRACE(runId);
        EXPECT_TRUE(s.store.ingest(runId, "n", staging, "diff", "").empty());
        EXPECT_TRUE(std::filesystem::exists(staging / "a.txt"));
    }
    s.ingest("R", {{"a.txt", "a"}});
    // Dropping the same unsafe ids must not remove the store or the temporary root, while R is
    // dropped as usual.
    s.store.dropArtifacts({".store", "..", "R"});
    EXPECT_TRUE(std::filesystem::exists(s.root / ".store/manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(s.dir.path()));
}

TEST(ArtifactStore, StagingFifoIsSkippedWithoutBlockingTheQueue)
{
    Store s;
    const auto staging = s.stage("R", {{"a.txt", "a"}});
    // Opening a FIFO for reading blocks until a writer appears, so an ingest that opened it would
    // hang.
    ASSERT_EQ(::mkfifo((staging / "pipe").c_str(), 0600), 0);
    ::symlink((staging / "a.txt").c_str(), (staging / "link.txt").c_str());
    ::symlink((staging / "missing").c_str(), (staging / "broken").c_str());
    // Run on another thread so the wait below can bound how long the test waits for it.
    auto result = std::async(std::launch::async, [&] { return s.store.ingest("R", "n", staging, "", ""); });
    ASSERT_EQ(result.wait_for(tovi::testing::kPatience), std::future_status::ready);
    // The link to a regular file is followed and stored under its own name. The FIFO and the
    // broken link are skipped.
    EXPECT_EQ(names(result.get()), (std::vector<std::string>{"a.txt", "link.txt"}));
}

TEST(ArtifactStore, NonUtf8NamesAreFiledUnderTheirRepairedForm)
{
    Store s;
    // 0xE9 alone is not valid UTF-8.
    s.ingest("R", {{"r\xE9sum\xE9.txt", "cv"}});
    const auto rows = s.store.allEntries();
    ASSERT_EQ(rows.size(), 1u);
    // Each invalid byte is replaced by the UTF-8 replacement character (EF BF BD), and the row is
    // filed under that name.
    EXPECT_EQ(rows[0].name, "r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt");
    // The id is taken from the row itself, which also checks the file can be reached under the
    // repaired name.
    EXPECT_EQ(readFile(*s.store.fileURL("R", rows[0].id)), "cv");
}

// The store's own reads and the next write; start-up maintenance meets the same damage in
// ArtifactMaintenanceTest.
TEST(ArtifactStore, UndecodableManifestReadsEmptyAndIsKeptAside)
{
    // A fresh store for each kind of damage, so no corrupt copy from an earlier case is counted.
    for (const ManifestDamage& d : undecodableManifests()) {
        SCOPED_TRACE(d.name);
        Store s;
        s.ingest("R", {{"a.txt", "a"}});
        const std::string manifest = d.damage(readFile(s.root / ".store/manifest.json"));
        writeFile(s.root / ".store/manifest.json", manifest);
        // A manifest that does not decode reads as no rows, and nothing counts toward the stored
        // bytes.
        EXPECT_TRUE(s.store.allEntries().empty());
        EXPECT_EQ(s.store.totalStoredBytes(), 0);

        ::testing::internal::CaptureStderr();
        // This write is what sets the damaged manifest aside and logs it.
        s.ingest("R2", {{"b.txt", "b"}});
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("tovi-daemon: "), std::string::npos);
        // The new manifest starts empty, so only the new row is listed.
        EXPECT_EQ(names(s.store.allEntries()), std::vector<std::string>{"b.txt"});
        const auto copies = corruptCopies(s.root / ".store", "manifest.json");
        ASSERT_EQ(copies.size(), 1u);
        // Exactly one copy is kept, holding the damaged bytes unchanged.
        EXPECT_EQ(readFile(copies.front()), manifest);
    }
}

TEST(ArtifactStore, AllEntriesNewestFirstKeepingIngestOrder)
{
    Store s;
    s.ingest("OLD", {{"z.txt", "1"}});
    // Moved forward after OLD's ingest, so NEW's rows are the newer ones.
    s.store.setClockForTesting([] { return at("2026-02-02T00:00:00Z"); });
    s.ingest("NEW", {{"b.txt", "2"}, {"a.txt", "3"}});
    // Newest run first; within NEW, rows keep the name order in which they were ingested.
    EXPECT_EQ(names(s.store.allEntries()), (std::vector<std::string>{"a.txt", "b.txt", "z.txt"}));
}

TEST(ArtifactStore, StoreIsPrivateToTheUser)
{
    Store s;
    s.ingest("R", {{"a.txt", "a"}}, "diff");
    // Folders 0700 and the manifest 0600 keep the store to its owner, and the run's files are
    // read-only links to blobs.
    EXPECT_EQ(modeOf(s.root / ".store"), 0700u);
    EXPECT_EQ(modeOf(s.root / ".store/blobs"), 0700u);
    EXPECT_EQ(modeOf(s.root / ".store/files"), 0700u);
    EXPECT_EQ(modeOf(s.root / ".store/files/R"), 0700u);
    EXPECT_EQ(modeOf(s.root / ".store/manifest.json"), 0600u);
    EXPECT_EQ(modeOf(s.root / ".store/files/R/changes.diff"), 0400u);
    // No temporary files are left beside the blobs.
    for (const auto& entry : std::filesystem::directory_iterator(s.root / ".store/blobs"))
        EXPECT_EQ(entry.path().filename().string().size(), 64u) << entry.path();
}

TEST(ArtifactStore, LargeContentIsHashedAndCopiedWhole)
{
    Store s;
    // The extra 17 bytes make the length odd, so it is not a multiple of any power-of-two chunk.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 7);
    s.ingest("R", {{"big.bin", big}});
    const auto row = s.store.entry("R", "big-bin");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size, static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(row->sha256, ArtifactStore::sha256Hex(big));
    EXPECT_EQ(readFile(*s.store.fileURL("R", "big-bin")), big);
}

// A full disk (here: a file-size limit the copy runs into): a deliverable whose copy could not be
// written is left out of the run's list and logged, and its only copy stays in the staging folder;
// what could be stored is listed as usual.
TEST(ArtifactStore, DeliverableThatCouldNotBeStoredIsLeftOutAndKeptInStaging)
{
    Store s;
    const auto staging = s.stage("R", {{"big.bin", std::string(256 * 1024, 'b')}, {"small.txt", "s"}});
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG ("File too large") instead of
    // ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // 64 KiB: big.bin's 256 KiB cannot be written, while small.txt's single byte can.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    const auto result = s.store.ingest("R", "note", staging, "", "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The limit and the handler are restored before any expectation, so later tests run without
    // them.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(names(result), (std::vector<std::string>{"small.txt"}));
    EXPECT_EQ(names(s.store.allEntries()), (std::vector<std::string>{"small.txt"}));
    EXPECT_NE(err.find("tovi-daemon: deliverable big.bin of run R was not stored: File too large"), std::string::npos)
        << err;
    // big.bin remains only in staging, while small.txt was moved out.
    EXPECT_EQ(readFile(staging / "big.bin"), std::string(256 * 1024, 'b'));
    EXPECT_FALSE(std::filesystem::exists(staging / "small.txt"));
    EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R/big.bin"));
}

namespace {

// Every regular file under `folder` with its bytes, found without following links.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> found;
    // recursive_directory_iterator does not descend through links to folders by default.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so links to files are ruled out separately; only real
        // files are compared.
        if (entry.is_regular_file() && !entry.is_symlink())
            found[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return found;
}

// Unlike std::filesystem::exists, lstat does not follow a link, so a dangling link still counts as
// present.
bool existsOrDangles(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

// The disk as the store's copies see it: the free space it tells (nullopt: it cannot tell; or
// the real file system's), and writes that go to the file and are counted, the `failingWrite`-th
// failing with ENOSPC. A write after it, or more than `writeLimit` bytes in all (a guard that
// keeps a copy that should never have started from filling the test machine's disk), fails too.
struct CountingDisk {
    // The free space the store is told, in bytes; nullopt when the disk cannot tell it.
    std::optional<std::uint64_t> freeBytes;
    // When true, `freeBytes` is not installed, so the store measures the real file system.
    bool realFreeBytes = false;
    int failingWrite = 0; // counting from 1; 0: none fails
    std::uint64_t writeLimit = 256 * kMiB;
    // Called with the 1-based number of each write before anything else is done with it; one test
    // grows a file here.
    std::function<void(int call)> beforeWrite;
    // All write calls, the failing one included.
    int writes = 0;
    // Writes attempted after the failing one; a copy that stops at the failure leaves this at 0.
    int writesAfterFailure = 0;
    // Bytes handed to all writes, failed ones included.
    std::uint64_t written = 0;

    // The returned functions refer to this object, so it must stay alive while the store uses
    // them.
    BlobWriter::Disk disk()
    {
        BlobWriter::Disk disk;
        if (!realFreeBytes)
            disk.freeBytes = [this](int) { return freeBytes; };
        disk.write = [this](int fd, std::string_view bytes) {
            ++writes;
            if (beforeWrite)
                beforeWrite(writes);
            if (failingWrite && writes > failingWrite)
                ++writesAfterFailure;
            // Counted before the check, so the limit includes the bytes of this write.
            written += bytes.size();
            // With `failingWrite` 3, the third call fails with ENOSPC and any later call is
            // counted in `writesAfterFailure`.
            if (writes == failingWrite || written > writeLimit) {
                errno = ENOSPC;
                return false;
            }
            // Writes the bytes when nothing has failed.
            return files::writeAll(fd, bytes);
        };
        return disk;
    }
};

// A file of `size` bytes that takes no room on the disk; false when the file system cannot hold
// one that large.
bool makeSparse(const std::filesystem::path& path, std::uint64_t size)
{
    writeFile(path, "");
    // Extending an empty file with truncate allocates no blocks. It fails when the size is past
    // what the file system allows for one file.
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

std::uint64_t realFreeBytes(const std::filesystem::path& folder)
{
    struct statvfs st {};
    EXPECT_EQ(::statvfs(folder.c_str(), &st), 0);
    // f_bavail is the number of blocks free to an unprivileged user; multiplied by the fragment
    // size it gives bytes.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

} // namespace

// A deliverable whose size at opening and the reserve exceed the free space is not copied at all
// (no write, nothing in the store); it is named with the space it lacked and stays in the staging
// folder. A disk that cannot tell its free space refuses nothing.
TEST(ArtifactStore, DeliverableThatDoesNotFitIsNotCopied)
{
    // The expected messages put the reserve at 8 MiB: half of it prints as "4.0 MiB".
    const std::uint64_t reserve = BlobWriter::kReserveBytes;
    struct Case {
        const char* name;
        std::optional<std::uint64_t> freeBytes;
        bool stored;
        const char* reason;
    };
    // A 1 MiB file fits only when size plus reserve is at most the free space: exactly kMiB +
    // reserve stores it, one byte less refuses it. The free space is printed to one decimal, so
    // kMiB + reserve - 1 shows as 9.0 MiB.
    const Case kCases[] = {
        {"fits with the reserve", kMiB + reserve, true, ""},
        {"one byte short", kMiB + reserve - 1, false, "the disk has 9.0 MiB free, not enough for its 1.0 MiB"},
        {"less than the reserve free", reserve / 2, false, "the disk has 4.0 MiB free, not enough for its 1.0 MiB"},
        {"free space unknown", std::nullopt, true, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Store s;
        // Only `freeBytes` is set; no write fails.
        CountingDisk disk{c.freeBytes};
        s.store.setDiskForTesting(disk.disk());
        const std::string bytes(kMiB, 'd');
        const auto staging = s.stage("R", {{"data.bin", bytes}});

        // Unlike `ingest`, this also returns every deliverable left out, with its reason.
        const ArtifactStore::Ingested result = s.store.ingestReporting("R", "note", staging, "", "");

        if (c.stored) {
            EXPECT_EQ(names(result.artifacts), std::vector<std::string>{"data.bin"});
            EXPECT_TRUE(result.notStored.empty());
            EXPECT_EQ(readFile(*s.store.fileURL("R", "data-bin")), bytes);
            // The failure checks below do not apply to a stored file.
            continue;
        }
        EXPECT_TRUE(result.artifacts.empty());
        EXPECT_EQ(result.notStored, (std::vector<ArtifactStore::NotStored>{{"data.bin", c.reason}}));
        // The space check comes before the copy, so not one write was attempted.
        EXPECT_EQ(disk.writes, 0);
        EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R/data.bin"));
        EXPECT_EQ(blobCount(s.root), 0u);
        EXPECT_EQ(readFile(staging / "data.bin"), bytes);
    }
}

// A sparse file claims more than the disk holds: its size, not its blocks, is measured against
// the file system's real free space, so the copy is never started and the file beside it is
// stored.
TEST(ArtifactStore, SparseFileLargerThanTheFreeSpaceIsNotCopied)
{
    Store s;
    CountingDisk disk;
    disk.realFreeBytes = true;
    s.store.setDiskForTesting(disk.disk());
    const auto staging = s.stage("R", {{"small.txt", "small"}});
    // Created first so that statvfs measures the file system the store writes to.
    std::filesystem::create_directories(s.root / ".store");
    // A terabyte more than is free, so the size alone decides, whatever the real free space is.
    if (!makeSparse(staging / "huge.bin", realFreeBytes(s.root / ".store") + kTiB))
        GTEST_SKIP() << "this file system holds no file larger than its free space";

    const ArtifactStore::Ingested result = s.store.ingestReporting("R", "note", staging, "", "");

    EXPECT_EQ(names(result.artifacts), std::vector<std::string>{"small.txt"});
    ASSERT_EQ(result.notStored.size(), 1u);
    EXPECT_EQ(result.notStored[0].name, "huge.bin");
    EXPECT_TRUE(result.notStored[0].reason.starts_with("the disk has ")) << result.notStored[0].reason;
    // Only small.txt's copy writes; huge.bin's never starts.
    EXPECT_EQ(disk.writes, 1); // small.txt's
    EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R/huge.bin"));
    EXPECT_TRUE(std::filesystem::exists(staging / "huge.bin"));
}

// The disk fills while a copy is under way: the copy stops at the failed write (no write after
// it; a copy that read on would read the whole terabyte), nothing of it stays in the store, and
// the file is named with the error. What was stored before it is listed.
TEST(ArtifactStore, FailedWriteStopsTheCopyAndLeavesNothingOfIt)
{
    Store s;
    // 2 TiB reported free, so the 1 TiB sparse file passes the space check and its copy starts.
    CountingDisk disk{2 * kTiB};
    disk.failingWrite = 3; // a.txt's, then huge.bin's first and second
    s.store.setDiskForTesting(disk.disk());
    const auto staging = s.stage("R", {{"a.txt", "a"}});
    ASSERT_TRUE(makeSparse(staging / "huge.bin", kTiB));

    const ArtifactStore::Ingested result = s.store.ingestReporting("R", "note", staging, "", "");

    EXPECT_EQ(names(result.artifacts), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(result.notStored, (std::vector<ArtifactStore::NotStored>{{"huge.bin", "No space left on device"}}));
    // Exactly three calls: the copy stopped at the failing one.
    EXPECT_EQ(disk.writes, 3);
    EXPECT_EQ(disk.writesAfterFailure, 0);
    // No partial huge.bin is left in the run folder.
    EXPECT_EQ(filesUnder(s.root / ".store/files/R"), (std::map<std::string, std::string>{{"a.txt", "a"}}));
    // Only a.txt's blob; the partial blob was removed.
    EXPECT_EQ(blobCount(s.root), 1u);
    // The staging file is untouched, at its full sparse size.
    EXPECT_EQ(std::filesystem::file_size(staging / "huge.bin"), kTiB);
    EXPECT_FALSE(std::filesystem::exists(staging / "a.txt"));
}

// A file that grows while it is copied is stored as it was when opened: its size then is what
// the free space was measured against.
TEST(ArtifactStore, CopyTakesTheSizeMeasuredAtOpening)
{
    Store s;
    CountingDisk disk{kTiB};
    const std::string bytes(200 * 1024, 'g');
    const auto staging = s.stage("R", {{"log.txt", bytes}});
    // Runs on the first write, after the file was opened and measured; the 200 KiB already there
    // are what the store copies.
    disk.beforeWrite = [&](int call) {
        if (call == 1)
            std::ofstream(staging / "log.txt", std::ios::binary | std::ios::app) << "grown after opening";
    };
    s.store.setDiskForTesting(disk.disk());

    // Stages nothing new; log.txt is already in R's staging folder.
    s.ingest("R", {});

    const auto row = s.store.entry("R", "log-txt");
    ASSERT_TRUE(row);
    // The appended text is not part of the stored size, hash or bytes.
    EXPECT_EQ(row->size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(row->sha256, ArtifactStore::sha256Hex(bytes));
    EXPECT_EQ(readFile(*s.store.fileURL("R", "log-txt")), bytes);
}

// A tool that puts a link where its staging folder was: nothing is listed, stored or removed
// through it, whether it leads to a folder of the user or into Tovi's own notes or blobs, and
// the link itself goes.
TEST(ArtifactStore, StagingFolderReplacedByALinkLosesNothingBehindIt)
{
    struct Case {
        const char* name;
        // Each case builds the folder the link will point to and returns its path.
        std::function<std::filesystem::path(Store&, NoteStore&)> target;
    };
    const Case kCases[] = {
        {"a folder of the user",
         [](Store& s, NoteStore&) {
             const auto folder = s.dir / "Documents";
             writeFile(folder / "thesis.tex", "chapter one");
             writeFile(folder / "figures/plot.png", "png");
             return folder;
         }},
        {"the notes folder", [](Store&, NoteStore& notes) { return notes.rootURL(); }},
        {"the blobs folder", [](Store& s, NoteStore&) { return s.root / ".store/blobs"; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Store s;
        NotificationCenter notifications;
        // Notes live in their own folder under the temporary root and are given the artifact
        // store.
        NoteStore notes(notifications, s.dir / "notes", &s.store);
        s.ingest("EARLIER", {{"kept.txt", "kept"}});
        // A run recorded earlier, whose note and artifacts must survive the ingest through the
        // link.
        ASSERT_TRUE(notes.recordRun("n1", "", minimalRun("EARLIER")));
        const auto target = c.target(s, notes);
        const auto before = filesUnder(target);
        // A non-empty target, so an unchanged listing afterwards means something.
        ASSERT_FALSE(before.empty());
        const auto staging = s.root / "R";
        // The link takes the very path where R's staging folder would be.
        ASSERT_EQ(::symlink(target.c_str(), staging.c_str()), 0);

        ::testing::internal::CaptureStderr();
        const auto result = s.store.ingest("R", "note", staging, "", "");
        const std::string err = ::testing::internal::GetCapturedStderr();

        // Nothing is listed through the link, and none of the target's files are stored.
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(names(s.store.allEntries()), std::vector<std::string>{"kept.txt"});
        // Every file behind the link is still there with the same bytes.
        EXPECT_EQ(filesUnder(target), before);
        EXPECT_FALSE(existsOrDangles(staging)); // the link went
        EXPECT_EQ(readFile(*s.store.fileURL("EARLIER", "kept-txt")), "kept");
        // The earlier run's note is still found.
        EXPECT_TRUE(notes.run("EARLIER"));
        EXPECT_NE(err.find("deliverables folder of run R is a symbolic link"), std::string::npos) << err;
    }
}

// Inside a real staging folder a link to a folder is removed itself, never followed, even
// below a sub-folder; the folder it leads to keeps every file.
TEST(ArtifactStore, LinksInsideTheStagingFolderAreRemovedNotFollowed)
{
    Store s;
    const auto userFolder = s.dir / "Documents";
    writeFile(userFolder / "thesis.tex", "chapter one");
    const auto staging = s.stage("R", {{"a.txt", "a"}});
    // A sub-folder two levels deep, so a link below the top level is tested too.
    std::filesystem::create_directories(staging / "sub/deeper");
    ASSERT_EQ(::symlink(userFolder.c_str(), (staging / "top-link").c_str()), 0);
    ASSERT_EQ(::symlink(userFolder.c_str(), (staging / "sub/deeper/inner-link").c_str()), 0);

    const auto result = s.store.ingest("R", "note", staging, "", "");
    EXPECT_EQ(names(result), std::vector<std::string>{"a.txt"});
    // The whole staging folder goes, links included.
    EXPECT_FALSE(existsOrDangles(staging));
    // The folder the links led to keeps its file.
    EXPECT_EQ(filesUnder(userFolder), (std::map<std::string, std::string>{{"thesis.tex", "chapter one"}}));
}

// Staged links are followed, except into the kernel's and devices' files: a link to
// /proc/self/environ would hand over the daemon's environment, its token included. What
// decides is where the link really leads, also through another link.
TEST(ArtifactStore, StagedLinksIntoSystemFilesAreLeftOut)
{
    Store s;
    const auto staging = s.stage("R", {{"a.txt", "a"}});
    writeFile(s.dir / "real.txt", "real");
    // A link to an ordinary file, which must be followed.
    ASSERT_EQ(::symlink((s.dir / "real.txt").c_str(), (staging / "followed.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/environ", (staging / "env.txt").c_str()), 0);
    // An intermediate link, so a name that does not itself point to /proc still leads there.
    ASSERT_EQ(::symlink("/proc/self/environ", (s.dir / "hop").c_str()), 0);
    ASSERT_EQ(::symlink((s.dir / "hop").c_str(), (staging / "indirect.txt").c_str()), 0);

    ::testing::internal::CaptureStderr();
    const auto result = s.store.ingest("R", "note", staging, "", "");
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Only the plain file and the followed link are stored.
    EXPECT_EQ(names(result), (std::vector<std::string>{"a.txt", "followed.txt"}));
    // The stored bytes are those of the target, not the link.
    EXPECT_EQ(readFile(*s.store.fileURL("R", "followed-txt")), "real");
    for (const char* name : {"env.txt", "indirect.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(err.find(std::string("deliverable ") + name + " of run R was left out: it links to /proc/"),
                  std::string::npos)
            << err;
    }
    // The staging folder and its links are removed.
    EXPECT_FALSE(existsOrDangles(staging));
    // The target of the followed link stays in place.
    EXPECT_EQ(readFile(s.dir / "real.txt"), "real");
}

// A manifest that exists but cannot be read is not damaged: it is neither moved aside nor taken
// for an empty one, nothing writes over it, and an ingest stores nothing and leaves the
// deliverables where the tool put them. Once it reads again, every row is there.
TEST(ArtifactStore, UnreadableManifestIsKeptAndNeverWrittenOver)
{
    struct Case {
        const char* name;
        int error; // 0: a folder stands in the manifest's place
        const char* reason;
    };
    const Case kCases[] = {
        {"permission denied", EACCES, "Permission denied"},
        {"read error", EIO, "Input/output error"},
        {"folder in its place", 0, "Is a directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.ingest("R1", {{"a.txt", "a"}});
        const auto manifestPath = s.root / ".store/manifest.json";
        const std::string manifest = readFile(manifestPath);
        // A folder put where the manifest was; the real manifest is kept aside to be put back.
        if (!c.error) {
            std::filesystem::rename(manifestPath, s.dir / "saved.json");
            std::filesystem::create_directories(manifestPath);
        }
        std::optional<ScopedReadFault> fault;
        // Reads of the manifest fail with this error until the fault is reset.
        if (c.error)
            fault.emplace(s.faults, manifestPath, c.error);
        const auto staging = s.stage("R2", {{"b.txt", "b"}});

        ::testing::internal::CaptureStderr();
        // The store must not act on rows it could not read: this ingest stores nothing, and the
        // delete and drop that follow change nothing.
        EXPECT_TRUE(s.store.ingest("R2", "note", staging, "diff", "").empty());
        s.store.deleteArtifact("R1", "a-txt");
        s.store.dropArtifacts({"R1"});
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_NE(err.find("tovi-daemon: cannot read " + manifestPath.string() + ": " + c.reason), std::string::npos)
            << err;
        EXPECT_NE(err.find("deliverables of run R2 were not stored: cannot read"), std::string::npos) << err;
        EXPECT_EQ(readFile(staging / "b.txt"), "b");
        // An unreadable manifest is not treated as damaged, so no copy is set aside.
        EXPECT_TRUE(corruptCopies(s.root / ".store", "manifest.json").empty());
        EXPECT_FALSE(std::filesystem::exists(s.root / ".store/files/R2"));
        // R1's file survives the delete and drop that could not read the manifest.
        EXPECT_EQ(readFile(s.root / ".store/files/R1/a.txt"), "a");

        // Lifts the read fault; the folder case is undone by hand below.
        fault.reset();
        if (!c.error) {
            EXPECT_TRUE(std::filesystem::is_directory(manifestPath));
            std::filesystem::remove(manifestPath);
            std::filesystem::rename(s.dir / "saved.json", manifestPath);
        }
        // The original bytes are unchanged, showing nothing wrote over the manifest.
        EXPECT_EQ(readFile(manifestPath), manifest);
        // b.txt is still staged, so the same run is ingested now.
        EXPECT_EQ(names(s.store.ingest("R2", "note", staging, "", "")), std::vector<std::string>{"b.txt"});
        // Both rows are there once the manifest reads again.
        EXPECT_EQ(names(s.store.allEntries()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// Running out of descriptors or memory for a moment is not a failure to read: the read is tried
// again and the rows are all there.
TEST(ArtifactStore, PassingManifestReadErrorsAreRetried)
{
    for (int error : {EINTR, EMFILE, ENFILE, ENOMEM}) {
        SCOPED_TRACE(error);
        Store s;
        s.ingest("R1", {{"a.txt", "a"}});
        // The first two reads fail with the error and the third succeeds.
        ScopedReadFault fault(s.faults, s.root / ".store/manifest.json",
                              [error](int attempt) { return attempt <= 2 ? error : 0; });
        s.ingest("R2", {{"b.txt", "b"}});
        // The ingest read R1's row after retrying, rather than starting from an empty manifest.
        EXPECT_EQ(names(s.store.allEntries()), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}
