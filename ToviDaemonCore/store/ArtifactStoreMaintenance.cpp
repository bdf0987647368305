// Start-up maintenance of the artifact store: once per process, remove link folders no manifest
// row names (partial copies of an ingest that never finished), forget the artifacts of runs the
// archive no longer knows, remove staging folders no run will ingest, then apply the age and size
// caps. Anything a run of this process may be using is left alone.
#include "store/ArtifactStore.hpp"

#include "store/NoteStore.hpp"
#include "store/StoreNames.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <sys/stat.h>

namespace tovi {
namespace {

std::atomic<bool> g_maintained{false};

} // namespace

void ArtifactStore::resetMaintainedForTesting() { g_maintained = false; }

void ArtifactStore::startupMaintenance(const NoteStore& notes)
{
    startupMaintenance([&notes] { return notes.allRunIds(); });
}

void ArtifactStore::startupMaintenance(const KnownRunIds& knownRunIds)
{
    m_queue.sync([&] {
        if (g_maintained.exchange(true))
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
    if (manifest.state == ManifestState::corrupt)
        return;
    std::set<std::string> listed;
    for (const auto& row : manifest.rows)
        listed.insert(row.runId);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_files, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!storenames::isRunFolderName(name) || !it->is_directory(typeError) || listed.count(name))
            continue;
        if (modifiedSinceStart(it->path()))
            continue; // an ingest of this process may be filling it
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
    }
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

    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!storenames::isRunFolderName(name) || !it->is_directory(typeError))
            continue;
        if (known->count(name) || stagingNames.count(name) || modifiedSinceStart(it->path()))
            continue;
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
    }

    writeManifestOnQueue(manifest.rows, manifest.state);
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
    writeManifestOnQueue(kept, manifest.state);
}

} // namespace tovi
