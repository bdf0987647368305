// Start-up maintenance of the artifact store: once per process, remove link folders no manifest
// row names (partial copies of an ingest that never finished) with the blobs only they used,
// forget the artifacts of runs the archive no longer knows, remove staging folders no run will
// ingest, then apply the age and size caps. Anything a run of this process may be using is left
// alone.
#include "store/ArtifactStore.hpp"

#include "platform/Files.hpp"
#include "store/NoteStore.hpp"
#include "store/StagingFolder.hpp"
#include "store/StoreNames.hpp"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tovi {
void ArtifactStore::startupMaintenance(const NoteStore& notes)
{
    startupMaintenance([&notes] { return notes.allRunIds(); });
}

void ArtifactStore::startupMaintenance(const KnownRunIds& knownRunIds)
{
    m_queue.sync([&] {
        if (std::exchange(m_maintained, true))
            return;
        ensureDirsOnQueue();
        unlistedLinkFoldersOnQueue();
        orphanCleanupOnQueue(knownRunIds);
        retentionGcOnQueue();
    });
}

std::set<std::string> ArtifactStore::runsInProgressOnQueue(const std::vector<ArtifactManifestEntry>& rows) const
{
    // Rows are stamped in whole seconds, so a run of this process may carry the start's second.
    const SystemTime startSecond = floorToSecond(m_processStart);
    std::set<std::string> inProgress, checked;
    for (const auto& row : rows) {
        if (row.createdAt >= startSecond) {
            inProgress.insert(row.runId);
            continue;
        }
        if (!checked.insert(row.runId).second || !storenames::isRunFolderName(row.runId))
            continue;
        const std::filesystem::path folder = m_files / row.runId;
        std::error_code ec;
        if (std::filesystem::exists(folder, ec) && modifiedSinceStart(folder))
            inProgress.insert(row.runId);
    }
    return inProgress;
}

bool ArtifactStore::modifiedSinceStart(const std::filesystem::path& folder) const
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return true; // cannot tell: leave it
    // Compared as (seconds, nanoseconds): a file-system time beyond the clock's 64-bit nanosecond
    // range (years 1678 to 2262) must not overflow.
    const auto start = m_processStart.time_since_epoch();
    const auto startSeconds = std::chrono::floor<std::chrono::seconds>(start);
    const auto startNanoseconds = std::chrono::nanoseconds(start - startSeconds).count();
    if (st.st_mtim.tv_sec != startSeconds.count())
        return st.st_mtim.tv_sec > startSeconds.count();
    return st.st_mtim.tv_nsec >= startNanoseconds;
}

void ArtifactStore::unlistedLinkFoldersOnQueue()
{
    assertOnQueue();
    // An ingest that was killed or ran out of disk leaves the copies it had made in its run's link
    // folder before any manifest row names them: nothing can ever reach them. Without a readable
    // manifest no folder can be called unlisted, so nothing is removed then.
    const Manifest manifest = readManifestOnQueue();
    if (manifest.state == ManifestState::corrupt || manifest.state == ManifestState::unreadable)
        return;
    std::set<std::string> listed;
    for (const auto& row : manifest.rows)
        listed.insert(row.runId);
    std::set<FileIdentity> removedFiles;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_files, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!storenames::isRunFolderName(name) || !it->is_directory(typeError) || listed.count(name))
            continue;
        if (modifiedSinceStart(it->path()))
            continue; // an ingest of this process may be filling it
        std::error_code listError;
        for (std::filesystem::directory_iterator file(it->path(), listError), last; !listError && file != last;
             file.increment(listError)) {
            struct stat st {};
            if (::lstat(file->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                removedFiles.insert({st.st_dev, st.st_ino});
        }
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
    }
    if (!removedFiles.empty())
        removeBlobsOfUnlistedOnQueue(removedFiles, manifest.rows);
}

void ArtifactStore::removeBlobsOfUnlistedOnQueue(const std::set<FileIdentity>& removedFiles,
                                                 const std::vector<ArtifactManifestEntry>& rows) const
{
    assertOnQueue();
    // The blobs those files were links to, now without any other link, are named by no row: the
    // ingest that made them never wrote its rows. A manifest kept aside as undecodable may still
    // be repaired by hand, so a digest it mentions anywhere stays; when one of them cannot be
    // read nothing is removed.
    std::unordered_set<std::string> named;
    for (const auto& row : rows)
        named.insert(row.sha256);
    std::vector<std::string> keptAside;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_store, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(m_manifestPath.filename().string() + ".corrupt-"))
            continue;
        files::ReadResult read = files::readRegularFile(it->path(), UINT64_MAX, m_readFault);
        if (!read.bytes)
            return;
        keptAside.push_back(std::move(*read.bytes));
    }
    if (ec)
        return;
    const int blobsFd = ::open(m_blobs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (blobsFd < 0)
        return;
    for (const std::string& digest : StagingFolder::namesIn(blobsFd)) {
        struct stat st {};
        if (!storenames::isDigest(digest) || named.count(digest)
            || ::fstatat(blobsFd, digest.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
            || !removedFiles.count({st.st_dev, st.st_ino}))
            continue;
        const bool mentioned = std::any_of(keptAside.begin(), keptAside.end(),
                                           [&](const std::string& text) { return text.find(digest) != std::string::npos; });
        if (!mentioned)
            ::unlinkat(blobsFd, digest.c_str(), 0);
    }
    ::close(blobsFd);
}

void ArtifactStore::orphanCleanupOnQueue(const KnownRunIds& knownRunIds)
{
    assertOnQueue();
    Manifest manifest = readManifestOnQueue();
    // One answer for the whole step. Without one (a note file or the index could not be
    // decoded) no run can be called orphaned, so the step is skipped.
    const std::optional<std::set<std::string>> known = knownRunIds ? knownRunIds() : std::nullopt;
    if (!known)
        return;
    std::set<std::string> stagingNames;
    for (const auto& id : *known)
        stagingNames.insert(NoteStore::sanitizeId(id));

    const std::set<std::string> inProgress = runsInProgressOnQueue(manifest.rows);
    std::set<std::string> orphans;
    for (const auto& row : manifest.rows) {
        if (!known->count(row.runId) && !inProgress.count(row.runId))
            orphans.insert(row.runId);
    }

    if (!orphans.empty()) {
        std::erase_if(manifest.rows, [&](const auto& row) { return orphans.count(row.runId) > 0; });
        for (const auto& runId : orphans) {
            if (!storenames::isRunFolderName(runId))
                continue;
            std::error_code ec;
            std::filesystem::remove_all(m_files / runId, ec);
        }
    }

    const int rootFd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!storenames::isRunFolderName(name) || !it->is_directory(typeError))
            continue;
        if (known->count(name) || stagingNames.count(name) || modifiedSinceStart(it->path()))
            continue;
        // A tool wrote in there: removed without following any link it left.
        if (rootFd >= 0)
            StagingFolder::removeEntryAt(rootFd, name);
    }
    if (rootFd >= 0)
        ::close(rootFd);

    writeManifestOnQueue(manifest.rows, manifest);
}

void ArtifactStore::retentionGcOnQueue()
{
    assertOnQueue();
    Manifest manifest = readManifestOnQueue();
    const SystemTime current = now();
    // Ages are compared in seconds as doubles: a cap too large for the clock's integer range (an
    // infinite one meaning "keep forever") must not overflow into a cut-off in the future.
    const double ageCap = ageCapSeconds();
    auto olderThanCap = [&](const ArtifactManifestEntry& row) {
        return std::chrono::duration<double>(current - row.createdAt).count() > ageCap;
    };
    // Rows of this process's runs are never evicted: a run may still be on its way to the archive.
    const std::set<std::string> inProgress = runsInProgressOnQueue(manifest.rows);
    auto evictable = [&](const ArtifactManifestEntry& row) { return !inProgress.count(row.runId); };

    std::vector<ArtifactManifestEntry> kept, evicted;
    for (auto& row : manifest.rows)
        (olderThanCap(row) && evictable(row) ? evicted : kept).push_back(std::move(row));

    const std::int64_t cap = sizeCapBytes();
    if (storenames::distinctContentBytes(kept) > cap) {
        std::vector<ArtifactManifestEntry> candidates;
        for (const auto& row : kept) {
            if (evictable(row))
                candidates.push_back(row);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
        std::set<std::pair<std::string, std::string>> keys;
        for (const auto& row : kept)
            keys.emplace(row.id, row.runId);
        for (const auto& candidate : candidates) {
            if (storenames::distinctContentBytes(kept) <= cap)
                break;
            if (!keys.erase({candidate.id, candidate.runId}))
                continue;
            std::erase_if(kept, [&](const auto& row) { return row.id == candidate.id && row.runId == candidate.runId; });
            evicted.push_back(candidate);
        }
    }

    for (const auto& row : evicted)
        removeFileLinkOnQueue(row.runId, row.name);
    gcBlobsOfRemovedOnQueue(evicted, kept);
    writeManifestOnQueue(kept, manifest);
}

} // namespace tovi
