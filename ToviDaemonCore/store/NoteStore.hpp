#pragma once
// The note archive on disk: "index.json" (one row per note, most recently recorded first) and one
// JSON file per note with all its runs. Every operation reads the files afresh, except that
// usageRuns() keeps what it decoded of each note file until the file changes on disk, and run(id)
// finds the note of a run in a map of run ids kept in memory (see run()).
// Every instance operation runs on the serial queue "tovi.notestore" while the caller blocks;
// calling one from that queue deadlocks. recordRun and deleteNote post "tovi.notes.changed" to the
// store's notification center on the caller's thread after leaving the queue; deleteNote drops the
// artifacts only after leaving it (the artifact store may wait on this queue during its start-up
// maintenance, never the reverse).
// Both return whether their writes reached the disk (atomic and flushed), and log a failure once.
// An index that exists but cannot be decoded is never written over as if it were empty: recordRun,
// deleteNote and allRunIds (start-up maintenance) keep a copy of it aside and rebuild it from the
// note files, so every note stays reachable. A file that exists but cannot be read (permissions,
// an I/O error, a folder) is another matter: it is kept as it is, never taken for empty or damaged,
// and nothing is written over it; the operation that needed it fails and says why.
// The start-up pass (allRunIds) also makes the index agree with the note files once, after a
// crash between the two writes of recordRun or deleteNote.
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SerialQueue.hpp"
#include "store/NoteRecord.hpp"
#include "store/NoteRun.hpp"
#include "store/RunUsage.hpp"
#include "store/StoredNote.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tovi {

class ArtifactStore;

// The notification name posted after every recordRun and deleteNote.
inline constexpr const char* kNotesChangedNotification = "tovi.notes.changed";

// A run with the index row of its note.
struct NoteRunPair {
    NoteRecord note;
    NoteRun run;
    bool operator==(const NoteRunPair&) const = default;
};

// Success, or why the archive could not be written (a full disk, a file that could not be replaced).
using ArchiveWriteResult = tl::expected<void, std::string>;

class NoteStore {
public:
    // Writes one archive file atomically; false with errno set when it failed.
    using FileWriter = std::function<bool(const std::filesystem::path&, std::string_view bytes)>;
    // Reads one archive file (files::readRegularFile).
    using FileReader = std::function<files::ReadResult(const std::filesystem::path&)>;

    // `notifications` receives "tovi.notes.changed" (it must outlive this store); `root` is the
    // folder of the note files (DataFolders::notes for the programs). `artifacts` is the store
    // deleteNote drops artifacts from (it must outlive this store); null: a store whose notes own
    // no artifacts. Creates nothing on disk.
    NoteStore(NotificationCenter& notifications, std::filesystem::path root, ArtifactStore* artifacts = nullptr);
    NoteStore(const NoteStore&) = delete;
    NoteStore& operator=(const NoteStore&) = delete;
    ~NoteStore();

    const std::filesystem::path& rootURL() const { return m_root; }

    // All block on the queue. A missing or undecodable index is empty, such a note file is none.
    std::vector<NoteRecord> listNotes() const;
    std::optional<StoredNote> loadNote(const std::string& id) const;
    std::vector<NoteRunPair> recentRuns(std::int64_t limit) const; // latest run first
    std::vector<NoteRunPair> allRuns() const;                      // latest run first
    // Reads at most one note file: the note of each run id is kept in a map, built by the first
    // allRunIds() or run() (reading every note file once), kept current by recordRun and
    // deleteNote, and rebuilt a few note files per queue turn when another process has replaced
    // "index.json". The pair's row is made from the note file (what its index row holds).
    std::optional<NoteRunPair> run(const std::string& id) const;
    // The usage of every run, in allRuns()' order. A note file is decoded again only when it is
    // no longer the file the previous call read (another inode, size, change or modification
    // time, as every write of this store or of another process makes); notes gone from the index
    // are forgotten.
    std::vector<RunUsage> usageRuns() const;

    // Appends the run to its note (made on first use; an empty title keeps the stored one or
    // derives one from the prompt), moves the note's row to the front of the index. Returns once
    // both files are on disk; an error when either could not be written (the note file is written
    // first: when it fails the index is left as it was).
    [[nodiscard]] ArchiveWriteResult recordRun(const std::string& noteId, const std::string& title, NoteRun run);
    // Removes the note file, its index row and its runs' stored artifacts. An error when the note
    // file could not be removed (then nothing else is touched) or the index could not be written.
    [[nodiscard]] ArchiveWriteResult deleteNote(const std::string& id);

    // Every run id in every note file of the root, read once, for the artifact store's start-up
    // maintenance. A damaged index is rebuilt first. nullopt when the index could not be rebuilt
    // or any note file exists but cannot be read or decoded, so a damaged archive never makes a
    // run look unknown. The first call of a store also makes the index agree with the note files
    // (unless the index cannot be read): a note file without a row gets one, a row whose note
    // file is gone is dropped, a note file newer than the index has its row refreshed; a note
    // file that cannot be read or decoded keeps its row.
    std::optional<std::set<std::string>> allRunIds() const;

    // Type-level: no queue, no file access.
    // Letters and numbers of any script, "-" and "_", every other scalar "_"; at most 80
    // user-perceived characters and 200 bytes; a fresh upper-case UUID for the empty id.
    static std::string sanitizeId(std::string_view id);
    // The first non-blank line, trimmed, cut to 57 characters plus "…" when longer than 60;
    // "Untitled note" when there is none.
    static std::string deriveTitle(std::string_view prompt);

    // Test seam: how many note files usageRuns() has decoded so far.
    std::uint64_t usageDecodesForTesting() const;
    // Test seam: the clock that stamps a note's updatedAt.
    void setClockForTesting(std::function<SystemTime()> now) { m_now = std::move(now); }
    // Test seam: replaces files::atomicWrite for the note and index files (a full disk, say);
    // null restores it. Set it while no write is running.
    void setFileWriterForTesting(FileWriter writer);
    // Test seam: replaces files::readRegularFile for the note and index files (a file
    // that cannot be read, say); null restores it. Set it while no operation is running.
    void setFileReaderForTesting(FileReader reader);

private:
    struct Index;
    struct UsageCache;
    struct RunMap;
    std::vector<NoteRunPair> allRunsOnQueue() const;
    std::vector<RunUsage> usageRunsOnQueue() const;
    ArchiveWriteResult recordRunOnQueue(const std::string& noteId, const std::string& title, NoteRun run);
    struct DeleteOutcome {
        std::set<std::string> runIds; // whose artifacts go
        ArchiveWriteResult written;
    };
    DeleteOutcome deleteNoteOnQueue(const std::string& id);
    using Rows = tl::expected<std::vector<NoteRecord>, std::string>;
    Rows indexForWritingOnQueue() const;
    Rows rebuildIndexOnQueue() const;
    std::vector<NoteRecord> rowsFromNoteFilesOnQueue() const;
    struct NoteFileSeen;
    bool scanOnQueue(std::set<std::string>& runIds) const;
    void reconcileOnQueue(std::vector<NoteRecord> rows, std::int64_t indexModifiedNs,
                          const std::vector<NoteFileSeen>& seen) const;
    std::optional<std::optional<NoteRunPair>> lookUpRunOnQueue(const std::string& id) const;
    void rebuildRunMapStepOnQueue() const;
    void noteChangedOnQueue(const std::string& stem, const StoredNote* note) const;
    ArchiveWriteResult writeIndexOnQueue(const std::vector<NoteRecord>& rows) const;
    ArchiveWriteResult writeJsonFile(const std::filesystem::path& path, const nlohmann::json& json) const;
    std::filesystem::path notePath(const std::string& id) const;
    std::filesystem::path indexPath() const;
    void ensureRoot() const;
    void assertOnQueue() const;

    NotificationCenter& m_notifications;
    const std::filesystem::path m_root;
    ArtifactStore* const m_artifacts;
    std::function<SystemTime()> m_now;
    FileWriter m_write;
    FileReader m_read;
    const std::unique_ptr<UsageCache> m_usage;     // used on the queue only
    const std::unique_ptr<RunMap> m_runs;          // used on the queue only
    mutable SerialQueue m_queue{"tovi.notestore"}; // last: drained before the state above goes
};

} // namespace tovi
