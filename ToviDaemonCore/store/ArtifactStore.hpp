#pragma once
// What runs leave behind: each distinct content once as a read-only blob named by its SHA-256
// under ".store/blobs", a folder of hard links per run under ".store/files/<run id>", and the
// manifest ".store/manifest.json" listing every artifact. Runs' staging folders sit beside
// ".store" in the same root. Every operation runs on the serial queue "tovi.artifactstore" while
// the caller blocks; nothing is cached. Start-up maintenance may wait on the note store's queue
// while holding this one, never the reverse. The store posts no notifications.
#include "platform/Files.hpp"
#include "platform/Iso8601.hpp"
#include "platform/SerialQueue.hpp"
#include "store/Artifact.hpp"
#include "store/ArtifactManifestEntry.hpp"
#include "store/BlobWriter.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tovi {

class NoteStore;

class ArtifactStore {
public:
    // Answers "which runs does the archive know" once per maintenance; nullopt when it cannot tell
    // (then no run is treated as orphaned).
    using KnownRunIds = std::function<std::optional<std::set<std::string>>()>;

    static constexpr double kDefaultAgeCapSeconds = 5'184'000;          // 60 days
    static constexpr std::int64_t kDefaultSizeCapBytes = 2'147'483'648; // 2 GiB

    // `root` is the store's folder (DataFolders::artifacts for the programs). Creates nothing on
    // disk. `queuePriority` is the priority its queue runs at: the programs run it in the bulk
    // class (an ingest copies and hashes deliverables of any size, and must not take a processor
    // from the event loops). `readFault` is handed to every read of the store's files (tests pass
    // one that fails them).
    explicit ArtifactStore(std::filesystem::path root, threads::Priority queuePriority = threads::Priority::normal,
                           files::ReadFault readFault = {});
    ArtifactStore(const ArtifactStore&) = delete;
    ArtifactStore& operator=(const ArtifactStore&) = delete;

    // Retention caps, read and set without the queue.
    double ageCapSeconds() const { return m_ageCapSeconds.load(); }
    void setAgeCapSeconds(double seconds) { m_ageCapSeconds.store(seconds); }
    std::int64_t sizeCapBytes() const { return m_sizeCapBytes.load(); }
    void setSizeCapBytes(std::int64_t bytes) { m_sizeCapBytes.store(bytes); }

    const std::filesystem::path& rootURL() const { return m_root; }

    // A deliverable that ingest tried to store and could not, with why ("there is not enough
    // free space …", "cannot write it: No space left on device").
    struct NotStored {
        std::string name; // as it would have been listed: the staged name in UTF-8, or "changes.diff"
        std::string reason;
        bool operator==(const NotStored&) const = default;
    };
    struct Ingested {
        std::vector<Artifact> artifacts;
        std::vector<NotStored> notStored; // in the order they were tried
    };

    // Files the staging folder's regular files (in name order) and the diff (when not empty) for
    // the run, removes the staging folder and returns the run's artifacts in client order, with
    // the answer artifact last when the answer is substantial. A run that already has rows is not
    // ingested again: its existing artifacts are returned and the staging folder stays.
    // Staged links are followed, except to files under /proc, /sys or /dev, which are left out.
    // A link in place of the staging folder is removed and nothing behind it is read or removed.
    // When the manifest exists but cannot be read nothing is stored and the staging folder stays.
    // A file whose size at opening (with the reserve) exceeds the free space is not copied, and a
    // copy stops at its first failed write; such a file is not listed and stays in the staging
    // folder. Blocks for the copies, so for as long as the stored files take to copy.
    std::vector<Artifact> ingest(const std::string& runId, const std::string& noteId,
                                 const std::optional<std::filesystem::path>& stagingDir, std::string_view diffPatch,
                                 std::string_view answerText);
    // The same, also naming each file that was tried and not stored (files left out on purpose,
    // as folders, special files, links into system folders and a staged "changes.diff", are not).
    Ingested ingestReporting(const std::string& runId, const std::string& noteId,
                             const std::optional<std::filesystem::path>& stagingDir, std::string_view diffPatch,
                             std::string_view answerText);

    // The link file of the first row with that run and artifact id, when the file exists. The
    // caller reads it outside the queue.
    std::optional<std::filesystem::path> fileURL(const std::string& runId, const std::string& artifactId) const;
    std::optional<ArtifactManifestEntry> entry(const std::string& runId, const std::string& artifactId) const;
    // Every row, newest first (stable for equal times).
    std::vector<ArtifactManifestEntry> allEntries() const;
    // Bytes of distinct stored content.
    std::int64_t totalStoredBytes() const;
    // Removes the first row with that run and artifact id, its link, and its blob when unshared.
    void deleteArtifact(const std::string& runId, const std::string& artifactId);
    // Removes every artifact of those runs; an empty set returns without using the queue.
    void dropArtifacts(const std::set<std::string>& runIds);

    // Once per store (the programs build one per process, so once per process): forgets artifacts of runs the archive no longer
    // knows, removes staging folders no run will ingest, then applies the age and size caps.
    // Runs in progress (folders modified, rows created at or after the process start) are left alone.
    void startupMaintenance(const KnownRunIds& knownRunIds);
    // The same with the run ids of every note file of `notes` (NoteStore::allRunIds()).
    void startupMaintenance(const NoteStore& notes);

    // Naming and classification, from the name alone.
    static std::string slug(std::string_view name);
    static std::string kindForName(std::string_view name); // "html", "image" or "file"
    static std::string mimeForPath(std::string_view path);
    static bool isSubstantialAnswer(std::string_view answer);
    static std::string sha256Hex(std::string_view bytes);
    // The answer artifact that a substantial answer adds to a run's list.
    static Artifact answerArtifact(std::string_view answer);
    // A run's rows in client order (files, then the diff), plus the answer artifact when substantial.
    static std::vector<Artifact> artifactsFor(const std::string& runId, const std::vector<ArtifactManifestEntry>& manifest,
                                              std::string_view answerText);

    // Test seams.
    void setProcessStartForTesting(SystemTime start) { m_processStart = start; }
    void setClockForTesting(std::function<SystemTime()> now) { m_now = std::move(now); }
    // Skips the file-system flush that makes new blobs durable before the manifest names them.
    void setSyncBlobsForTesting(bool sync) { m_syncBlobs = sync; }
    // Stands in for the disk's free space and the copies' writes (set before the first ingest).
    void setDiskForTesting(BlobWriter::Disk disk) { m_disk = std::move(disk); }

private:
    // unreadable: the file exists but could not be read (no permission, a read error, a folder in
    // its place). It is neither damaged nor empty: nothing writes over it or moves it aside.
    enum class ManifestState { absent, decoded, corrupt, unreadable };
    struct Manifest {
        std::vector<ArtifactManifestEntry> rows;
        ManifestState state = ManifestState::absent;
        int readError = 0; // errno when unreadable
    };

    Manifest readManifestOnQueue() const;
    // Writes `rows` over the manifest `read` came from: refused (false, errno from the read) when
    // that could not be read; one that could not be decoded is first kept aside.
    bool writeManifestOnQueue(const std::vector<ArtifactManifestEntry>& rows, const Manifest& read);
    void ensureDirsOnQueue() const;
    void unlistedLinkFoldersOnQueue();
    using FileIdentity = std::pair<dev_t, ino_t>;
    // Removes each blob that was one of `removedFiles`, now has no other link, and that neither
    // `rows` nor a manifest kept aside names.
    void removeBlobsOfUnlistedOnQueue(const std::set<FileIdentity>& removedFiles,
                                      const std::vector<ArtifactManifestEntry>& rows) const;
    void removeFileLinkOnQueue(const std::string& runId, const std::string& name) const;
    void gcBlobIfUnreferencedOnQueue(const std::string& sha, const std::vector<ArtifactManifestEntry>& rows) const;
    // The same for the digest of every removed row, each digest once.
    void gcBlobsOfRemovedOnQueue(const std::vector<ArtifactManifestEntry>& removed,
                                 const std::vector<ArtifactManifestEntry>& kept) const;
    void orphanCleanupOnQueue(const KnownRunIds& knownRunIds);
    void retentionGcOnQueue();
    Ingested ingestOnQueue(const std::string& runId, const std::string& noteId,
                           const std::optional<std::filesystem::path>& stagingDir, std::string_view diffPatch,
                           std::string_view answerText);
    // Runs with a row created, or a link folder modified, at or after the process start.
    std::set<std::string> runsInProgressOnQueue(const std::vector<ArtifactManifestEntry>& rows) const;
    bool modifiedSinceStart(const std::filesystem::path& folder) const;
    SystemTime now() const;
    void assertOnQueue() const;

    std::atomic<double> m_ageCapSeconds{kDefaultAgeCapSeconds};
    std::atomic<std::int64_t> m_sizeCapBytes{kDefaultSizeCapBytes};
    const std::filesystem::path m_root;
    const std::filesystem::path m_store;
    const std::filesystem::path m_blobs;
    const std::filesystem::path m_files;
    const std::filesystem::path m_manifestPath;
    SystemTime m_processStart;
    std::function<SystemTime()> m_now;
    bool m_syncBlobs = true;
    BlobWriter::Disk m_disk;
    const files::ReadFault m_readFault;
    bool m_maintained = false;                     // on the queue: startupMaintenance has run
    mutable std::atomic<int> m_loggedReadError{0}; // the manifest's last read failure said in the log
    mutable SerialQueue m_queue;                   // last: drained before the state above goes
};

} // namespace tovi
