// The note archive after a crash between its two writes, with files it cannot read, and finding a
// run by id without reading the whole archive.
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TestEnvironment.hpp"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

using namespace tovi;
using namespace tovi::testing;

namespace {

NoteRun recoveryRun(const std::string& id, const char* startedAt = "2026-02-01T00:00:00Z")
{
    NoteRun run = minimalRun(id, at(startedAt));
    run.prompt = "prompt of " + id;
    run.project = "project of " + id;
    return run;
}

std::vector<std::string> rowIdsOf(const NoteStore& store)
{
    std::vector<std::string> ids;
    for (const NoteRecord& row : store.listNotes())
        ids.push_back(row.id);
    return ids;
}

// Reads through the real reader, except that the named files cannot be read (EACCES), and
// remembers every file asked for.
struct RecordingReader {
    std::mutex mutex;
    std::vector<std::string> asked;
    std::set<std::string> denied; // file names

    NoteStore::FileReader reader()
    {
        return [this](const std::filesystem::path& path) {
            std::lock_guard lock(mutex);
            asked.push_back(path.filename().string());
            if (denied.contains(path.filename().string()))
                return files::ReadResult{std::nullopt, files::ReadError::failed, EACCES};
            return files::readRegularFile(path);
        };
    }
    std::vector<std::string> takeAsked()
    {
        std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    }
};

NoteStore::FileWriter failingIndexWriter()
{
    return [](const std::filesystem::path& path, std::string_view bytes) {
        if (path.filename() == "index.json") {
            errno = ENOSPC;
            return false;
        }
        return files::atomicWrite(path, bytes);
    };
}

// An archive that one process left: notes c, b and a recorded in that order at 10:00, 11:00 and
// 12:00 (a first in the index).
struct LeftArchive {
    TempDir dir;
    NotificationCenter notifications;
    SystemTime now = at("2026-03-01T10:00:00Z");
    NoteStore writer{notifications, dir / "notes", nullptr};

    LeftArchive()
    {
        writer.setClockForTesting([this] { return now; });
        record("c", "c1");
        now = at("2026-03-01T11:00:00Z");
        record("b", "b1");
        now = at("2026-03-01T12:00:00Z");
        record("a", "a1");
        now = at("2026-03-01T13:00:00Z");
    }
    void record(const std::string& note, const std::string& run)
    {
        ASSERT_TRUE(writer.recordRun(note, "", recoveryRun(run)));
    }
    std::filesystem::path root() const { return dir / "notes"; }
    std::filesystem::path index() const { return root() / "index.json"; }
    // The index as if written an hour before everything else on disk.
    void ageIndex()
    {
        std::filesystem::last_write_time(index(), std::filesystem::last_write_time(index()) - std::chrono::hours(1));
    }
};

} // namespace

// What a crash (or a full disk) between the note file and the index leaves, mended by the next
// process's start-up pass: the index names every readable note again, each row as the note file
// says, in the order recordings would have left them; a deletion that had removed the file is
// finished.
TEST(NoteArchiveRecovery, StartUpPassMakesTheIndexAgreeWithTheNoteFiles)
{
    struct Case {
        const char* name;
        std::function<void(LeftArchive&)> crash;
        std::vector<std::string> rows;
        std::vector<std::string> runsFound;
        std::vector<std::string> runsGone;
        const char* logged;
    };
    const Case kCases[] = {
        {"a new note recorded, its row not written",
         [](LeftArchive& left) {
             left.writer.setFileWriterForTesting(failingIndexWriter());
             EXPECT_FALSE(left.writer.recordRun("d", "", recoveryRun("d1")));
         },
         {"d", "a", "b", "c"},
         {"d1", "a1", "b1", "c1"},
         {},
         "1 rows added, 0 refreshed, 0 dropped"},
        {"a row removed from the index",
         [](LeftArchive& left) {
             auto rows = nlohmann::json::parse(readFile(left.index()));
             rows.erase(1); // b
             writeFile(left.index(), rows.dump());
         },
         {"a", "b", "c"},
         {"a1", "b1", "c1"},
         {},
         "1 rows added, 0 refreshed, 0 dropped"},
        {"a run appended to an older note, its row not rewritten",
         [](LeftArchive& left) {
             left.writer.setFileWriterForTesting(failingIndexWriter());
             EXPECT_FALSE(left.writer.recordRun("c", "", recoveryRun("c2")));
             left.ageIndex();
         },
         {"c", "a", "b"},
         {"c2", "c1", "a1"},
         {},
         "0 rows added, 1 refreshed, 0 dropped"},
        {"a deletion that removed the file, not the row",
         [](LeftArchive& left) {
             left.writer.setFileWriterForTesting(failingIndexWriter());
             EXPECT_FALSE(left.writer.deleteNote("b"));
         },
         {"a", "c"},
         {"a1", "c1"},
         {"b1"},
         "0 rows added, 0 refreshed, 1 dropped"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LeftArchive left;
        ::testing::internal::CaptureStderr();
        c.crash(left);
        ::testing::internal::GetCapturedStderr();

        NotificationCenter notifications;
        NoteStore next(notifications, left.root(), nullptr);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(next.allRunIds());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(rowIdsOf(next), c.rows);
        for (const NoteRecord& row : next.listNotes()) {
            auto note = next.loadNote(row.id);
            ASSERT_TRUE(note) << row.id;
            EXPECT_EQ(row.title, note->title);
            EXPECT_EQ(row.runCount, static_cast<std::int64_t>(note->runs.size()));
            EXPECT_EQ(row.project, note->runs.back().project);
            EXPECT_EQ(row.updatedAt, note->updatedAt);
        }
        for (const std::string& run : c.runsFound)
            EXPECT_TRUE(next.run(run)) << run;
        for (const std::string& run : c.runsGone)
            EXPECT_FALSE(next.run(run)) << run;

        // Once per store: a later pass leaves the index as it is.
        const std::string mended = readFile(left.index());
        std::filesystem::remove(left.root() / "a.json");
        ASSERT_TRUE(next.allRunIds());
        EXPECT_EQ(readFile(left.index()), mended);
    }
}

// The first look-up of a store that no start-up pass has run yet mends the index the same way.
TEST(NoteArchiveRecovery, FirstLookUpBeforeTheStartUpPassAlsoMends)
{
    LeftArchive left;
    left.writer.setFileWriterForTesting(failingIndexWriter());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(left.writer.recordRun("d", "", recoveryRun("d1")));
    NotificationCenter notifications;
    NoteStore next(notifications, left.root(), nullptr);
    auto found = next.run("d1");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->note.id, "d");
    EXPECT_EQ(rowIdsOf(next), (std::vector<std::string>{"d", "a", "b", "c"}));
}

// A note file or index that exists but cannot be read is neither damaged nor empty: its row stays,
// nothing is written over it or moved aside, and the log says what happened.
TEST(NoteArchiveRecovery, UnreadableFilesAreKeptAsTheyAre)
{
    struct Case {
        const char* name;
        const char* denied;
        std::function<ArchiveWriteResult(NoteStore&)> operation;
        bool succeeds;
        std::vector<std::string> rows; // after the operation
    };
    const Case kCases[] = {
        {"recording into an unreadable note",
         "b.json",
         [](NoteStore& store) { return store.recordRun("b", "", recoveryRun("b2")); },
         false,
         {"a", "b", "c"}},
        {"recording a new note beside an unreadable index",
         "index.json",
         [](NoteStore& store) { return store.recordRun("d", "", recoveryRun("d1")); },
         false,
         {"a", "b", "c"}},
        {"deleting beside an unreadable index",
         "index.json",
         [](NoteStore& store) { return store.deleteNote("c"); },
         false,
         {"a", "b", "c"}},
        {"another note recorded beside an unreadable note",
         "b.json",
         [](NoteStore& store) { return store.recordRun("a", "", recoveryRun("a2")); },
         true,
         {"a", "b", "c"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LeftArchive left;
        const std::string deniedBefore = readFile(left.root() / c.denied);
        NotificationCenter notifications;
        NoteStore next(notifications, left.root(), nullptr);
        RecordingReader reader;
        reader.denied.insert(c.denied);
        next.setFileReaderForTesting(reader.reader());

        ::testing::internal::CaptureStderr();
        // The run ids are known unless a note file could not be read.
        const bool noteDenied = std::string(c.denied) != "index.json";
        EXPECT_EQ(next.allRunIds().has_value(), !noteDenied);
        const ArchiveWriteResult result = c.operation(next);
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(bool(result), c.succeeds) << (result ? "" : result.error());
        const std::string reason = "cannot read " + (left.root() / c.denied).string() + ": Permission denied";
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        EXPECT_EQ(log.find("decode"), std::string::npos) << log;
        if (!result) {
            EXPECT_NE(result.error().find(reason), std::string::npos) << result.error();
        }
        EXPECT_EQ(readFile(left.root() / c.denied), deniedBefore);
        EXPECT_TRUE(corruptCopies(left.root(), c.denied).empty());
        next.setFileReaderForTesting(nullptr);
        EXPECT_EQ(rowIdsOf(next), c.rows);
    }
}

// A folder where a note file should be: the recording fails and says so; the folder stays.
TEST(NoteArchiveRecovery, FolderInPlaceOfANoteFileIsNotReplaced)
{
    LeftArchive left;
    std::filesystem::create_directory(left.root() / "e.json");
    ::testing::internal::CaptureStderr();
    const ArchiveWriteResult result = left.writer.recordRun("e", "", recoveryRun("e1"));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("cannot read " + (left.root() / "e.json").string() + ": Is a directory"),
              std::string::npos)
        << result.error();
    EXPECT_NE(log.find("was not archived"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_directory(left.root() / "e.json"));
    EXPECT_TRUE(corruptCopies(left.root(), "e.json").empty());
    EXPECT_EQ(rowIdsOf(left.writer), (std::vector<std::string>{"a", "b", "c"}));
}

// After the start-up pass, a look-up reads at most the one note file that holds the run, never the
// index; the map follows this store's own recordings and deletions.
TEST(NoteRunLookUp, ReadsAtMostTheNoteFileThatHoldsTheRun)
{
    LeftArchive left;
    NotificationCenter notifications;
    NoteStore store(notifications, left.root(), nullptr);
    RecordingReader reader;
    store.setFileReaderForTesting(reader.reader());
    ASSERT_TRUE(store.allRunIds());
    reader.takeAsked();

    EXPECT_FALSE(store.run("unknown"));
    EXPECT_EQ(reader.takeAsked(), std::vector<std::string>{});
    auto found = store.run("b1");
    ASSERT_TRUE(found);
    EXPECT_EQ(reader.takeAsked(), std::vector<std::string>{"b.json"});
    EXPECT_EQ(found->run, store.loadNote("b")->runs[0]);
    EXPECT_EQ(found->note, store.listNotes()[1]);
    reader.takeAsked();

    ASSERT_TRUE(store.recordRun("e", "", recoveryRun("e1")));
    ASSERT_TRUE(store.recordRun("b", "", recoveryRun("b2")));
    ASSERT_TRUE(store.deleteNote("a"));
    reader.takeAsked();
    EXPECT_TRUE(store.run("e1"));
    EXPECT_TRUE(store.run("b2"));
    EXPECT_TRUE(store.run("b1"));
    EXPECT_FALSE(store.run("a1"));
    EXPECT_EQ(reader.takeAsked(), (std::vector<std::string>{"e.json", "b.json", "b.json"}));
}

// One run id in two notes: found in the note recorded last, and in the other once that one goes.
TEST(NoteRunLookUp, RunIdInTwoNotesFollowsTheLatestRecording)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir / "notes", nullptr);
    ASSERT_TRUE(store.allRunIds());
    ASSERT_TRUE(store.recordRun("p", "", recoveryRun("same")));
    ASSERT_TRUE(store.recordRun("q", "", recoveryRun("same")));
    EXPECT_EQ(store.run("same")->note.id, "q");
    ASSERT_TRUE(store.deleteNote("q"));
    ASSERT_TRUE(store.run("same"));
    EXPECT_EQ(store.run("same")->note.id, "p");
    ASSERT_TRUE(store.deleteNote("p"));
    EXPECT_FALSE(store.run("same"));
}

// Another process (the application beside a headless daemon) records and deletes on the same
// folder: the next look-up sees the replaced index and reads the note files again, a few at a time,
// before it answers.
TEST(NoteRunLookUp, AnotherProcessReplacingTheIndexIsSeen)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore other(notifications, dir / "notes", nullptr);
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(other.recordRun("n" + std::to_string(i), "", recoveryRun("r" + std::to_string(i))));

    NoteStore store(notifications, dir / "notes", nullptr);
    ASSERT_TRUE(store.allRunIds());
    EXPECT_TRUE(store.run("r7"));
    EXPECT_FALSE(store.run("late"));

    ASSERT_TRUE(other.recordRun("n149", "", recoveryRun("late")));
    ASSERT_TRUE(other.deleteNote("n7"));
    ASSERT_TRUE(other.recordRun("fresh", "", recoveryRun("r-fresh")));
    EXPECT_FALSE(store.run("r7"));
    auto late = store.run("late");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->note.id, "n149");
    EXPECT_EQ(late->note.runCount, 2);
    EXPECT_TRUE(store.run("r-fresh"));
    EXPECT_TRUE(store.run("r0"));

    // This store's own writes after the other's are not mistaken for the only change.
    ASSERT_TRUE(other.recordRun("n1", "", recoveryRun("r-other")));
    ASSERT_TRUE(store.recordRun("mine", "", recoveryRun("r-mine")));
    EXPECT_TRUE(store.run("r-other"));
    EXPECT_TRUE(store.run("r-mine"));
}
