#include "store/ArtifactStore.hpp"

#include "platform/Files.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "store/BlobWriter.hpp"
#include "store/NoteStore.hpp"
#include "store/StagingFolder.hpp"
#include "store/StoreJson.hpp"
#include "store/StoreNames.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace tovi {
namespace {

// Taken while the library is loaded, before any run of this process can exist.
const SystemTime kProcessStart = std::chrono::system_clock::now();

bool isUnderSystemFolder(const std::string& path)
{
    for (std::string_view prefix : {"/proc", "/sys", "/dev"}) {
        if (path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/'))
            return true;
    }
    return false;
}

// Where an opened staged file really lies, when the entry is a symbolic link; empty for a plain
// file. Asked of the descriptor, so it is the file that would be stored.
std::string linkedTargetOf(int folderFd, const std::string& name, int fd, const std::filesystem::path& folderPath)
{
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return {};
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec)
        target = std::filesystem::canonical(folderPath / name, ec);
    // A target that cannot be told is treated as a system one: it is left out.
    return ec ? std::string("/proc") : target.string();
}

// What ingest makes of one entry of the staging folder.
struct StagedEntry {
    enum class Kind {
        leftOut,    // not a file to store: "changes.diff", a folder, a special file, nothing at all
        systemLink, // a link into /proc, /sys or /dev (`target`)
        unopened,   // a regular file that could not be opened (`error`)
        opened,     // a regular file open for reading as `fd`, `size` bytes by fstat
    };
    Kind kind = Kind::leftOut;
    int fd = -1;
    std::int64_t size = 0;
    int error = 0;
    std::string target;
};

// Opens a staging entry for reading when it is a regular file (links followed). The open does
// not block, so a FIFO or device left in the folder cannot stall the queue; O_NONBLOCK has no
// effect on reading a regular file.
StagedEntry openStaged(int folderFd, const std::string& name, const std::filesystem::path& folderPath)
{
    StagedEntry entry;
    if (name == "changes.diff")
        return entry;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    struct stat st {};
    const bool regular = fd >= 0 ? ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                                 : ::fstatat(folderFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        if (fd >= 0)
            ::close(fd);
        return entry;
    }
    // Links are followed, but never into the kernel's own files: /proc/self/environ would hand
    // over the daemon's environment, its token included.
    std::string target = linkedTargetOf(folderFd, name, fd, folderPath);
    if (isUnderSystemFolder(target)) {
        if (fd >= 0)
            ::close(fd);
        entry.kind = StagedEntry::Kind::systemLink;
        entry.target = std::move(target);
        return entry;
    }
    if (fd < 0) {
        entry.kind = StagedEntry::Kind::unopened;
        entry.error = openError;
        return entry;
    }
    entry.kind = StagedEntry::Kind::opened;
    entry.fd = fd;
    entry.size = st.st_size;
    return entry;
}

std::string errorText(int error) { return std::generic_category().message(error ? error : EIO); }

// A size as a person reads it: "512 bytes", "1.5 GiB", "1.0 PiB".
std::string sizeText(std::uint64_t bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Why a copy was not stored, in the words the run's report uses.
std::string notStoredReason(const BlobWriter::Result& blob)
{
    switch (blob.failure) {
    case BlobWriter::Failure::noRoom:
        return "the disk has " + sizeText(blob.freeBytes) + " free, not enough for its "
               + sizeText(static_cast<std::uint64_t>(blob.size));
    case BlobWriter::Failure::read:
        return "cannot read it: " + errorText(blob.error);
    case BlobWriter::Failure::write:
    case BlobWriter::Failure::none:
        break;
    }
    return errorText(blob.error);
}

// A folder opened for the *at() calls; -1 until opened or when opening failed.
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(const std::filesystem::path& folder) { open(folder); }
    ~FolderFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    void open(const std::filesystem::path& folder)
    {
        m_opened = true;
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    bool opened() const { return m_opened; }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_opened = false;
};

} // namespace

ArtifactStore::ArtifactStore(std::filesystem::path root, threads::Priority queuePriority, files::ReadFault readFault)
    : m_root(std::move(root))
    , m_store(m_root / ".store")
    , m_blobs(m_store / "blobs")
    , m_files(m_store / "files")
    , m_manifestPath(m_store / "manifest.json")
    , m_processStart(kProcessStart)
    , m_now([] { return std::chrono::system_clock::now(); })
    , m_readFault(std::move(readFault))
    , m_queue("tovi.artifactstore", queuePriority)
{
}

SystemTime ArtifactStore::now() const { return m_now(); }

void ArtifactStore::assertOnQueue() const { assert(m_queue.isCurrent()); }

std::string ArtifactStore::sha256Hex(std::string_view bytes) { return BlobWriter::sha256Hex(bytes); }

void ArtifactStore::ensureDirsOnQueue() const
{
    paths::ensureUserFolder(m_blobs);
    paths::ensureUserFolder(m_files);
}

ArtifactStore::Manifest ArtifactStore::readManifestOnQueue() const
{
    assertOnQueue();
    Manifest manifest;
    files::ReadResult read = files::readRegularFile(m_manifestPath, UINT64_MAX, m_readFault);
    if (!read.bytes) {
        if (read.error == files::ReadError::missing) {
            manifest.state = ManifestState::absent;
        } else {
            // The file exists but cannot be read (no permission, a read error, a folder in its
            // place): it is not damaged and nothing may write over it. Said once per reason.
            manifest.state = ManifestState::unreadable;
            manifest.readError = read.errorNumber ? read.errorNumber : EIO;
            if (m_loggedReadError.exchange(manifest.readError) != manifest.readError)
                files::logLine("tovi-daemon: " + files::describeReadFailure(m_manifestPath, read));
        }
        return manifest;
    }
    m_loggedReadError = 0;
    std::optional<std::vector<ArtifactManifestEntry>> rows;
    if (auto json = storejson::parse(*read.bytes))
        rows = ArtifactManifestEntry::listFromJson(*json);
    if (!rows) {
        manifest.state = ManifestState::corrupt;
        return manifest;
    }
    manifest.rows = std::move(*rows);
    manifest.state = ManifestState::decoded;
    return manifest;
}

bool ArtifactStore::writeManifestOnQueue(const std::vector<ArtifactManifestEntry>& rows, const Manifest& read)
{
    assertOnQueue();
    if (read.state == ManifestState::unreadable) {
        errno = read.readError;
        return false;
    }
    ensureDirsOnQueue();
    // A manifest that could not be decoded is kept aside, never overwritten.
    if (read.state == ManifestState::corrupt && !files::moveAsideCorrupt(m_manifestPath))
        return false;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : rows)
        list.push_back(row.toJson());
    return files::atomicWrite(m_manifestPath, storejson::dump(list), 0600);
}

void ArtifactStore::removeFileLinkOnQueue(const std::string& runId, const std::string& name) const
{
    if (!storenames::isRunFolderName(runId) || !files::isPlainPathComponent(name))
        return;
    const std::filesystem::path folder = m_files / runId;
    ::unlink((folder / name).c_str());
    // rmdir removes the run's folder only when it is empty.
    ::rmdir(folder.c_str());
}

void ArtifactStore::gcBlobIfUnreferencedOnQueue(const std::string& sha,
                                                const std::vector<ArtifactManifestEntry>& rows) const
{
    if (!storenames::isDigest(sha))
        return;
    const bool referenced = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.sha256 == sha; });
    if (!referenced)
        ::unlink((m_blobs / sha).c_str());
}

void ArtifactStore::gcBlobsOfRemovedOnQueue(const std::vector<ArtifactManifestEntry>& removed,
                                            const std::vector<ArtifactManifestEntry>& kept) const
{
    std::unordered_set<std::string> digests;
    for (const auto& row : removed) {
        if (digests.insert(row.sha256).second)
            gcBlobIfUnreferencedOnQueue(row.sha256, kept);
    }
}

std::vector<Artifact> ArtifactStore::ingest(const std::string& runId, const std::string& noteId,
                                            const std::optional<std::filesystem::path>& stagingDir,
                                            std::string_view diffPatch, std::string_view answerText)
{
    return ingestReporting(runId, noteId, stagingDir, diffPatch, answerText).artifacts;
}

ArtifactStore::Ingested ArtifactStore::ingestReporting(const std::string& runId, const std::string& noteId,
                                                       const std::optional<std::filesystem::path>& stagingDir,
                                                       std::string_view diffPatch, std::string_view answerText)
{
    return m_queue.sync([&] { return ingestOnQueue(runId, noteId, stagingDir, diffPatch, answerText); });
}

ArtifactStore::Ingested ArtifactStore::ingestOnQueue(const std::string& runId, const std::string& noteId,
                                                     const std::optional<std::filesystem::path>& stagingDir,
                                                     std::string_view diffPatch, std::string_view answerText)
{
    assertOnQueue();
    ensureDirsOnQueue();
    Manifest manifest = readManifestOnQueue();
    const SystemTime createdAt = floorToSecond(now());

    const bool known = std::any_of(manifest.rows.begin(), manifest.rows.end(),
                                   [&](const auto& row) { return row.runId == runId; });
    // A run id that cannot name a link folder is never from this system's runs; store nothing
    // and leave the staging folder as it is rather than lose it.
    if (known || !storenames::isRunFolderName(runId))
        return {artifactsFor(runId, manifest.rows, answerText), {}};

    // The tool may have put a link where its staging folder was: then nothing is listed, stored
    // or removed through it, and only the link goes.
    std::optional<StagingFolder> staging;
    std::vector<std::string> stagedNames;
    if (stagingDir) {
        staging.emplace(m_root, *stagingDir);
        stagedNames = staging->names();
    }
    std::vector<NotStored> notStored;

    // Rows could not be added without losing the ones the file holds: the deliverables stay
    // where the tool left them, and each that would have been stored is named.
    if (manifest.state == ManifestState::unreadable) {
        const std::string reason = "cannot read " + m_manifestPath.string() + ": " + errorText(manifest.readError);
        files::logLine("tovi-daemon: deliverables of run " + runId + " were not stored: " + reason);
        for (const std::string& rawName : stagedNames) {
            const StagedEntry entry = openStaged(staging->fd(), rawName, *stagingDir);
            if (entry.fd >= 0)
                ::close(entry.fd);
            if (entry.kind == StagedEntry::Kind::opened || entry.kind == StagedEntry::Kind::unopened)
                notStored.push_back({text::sanitizeUtf8(rawName), reason});
        }
        if (!diffPatch.empty())
            notStored.push_back({"changes.diff", reason});
        return {artifactsFor(runId, manifest.rows, answerText), std::move(notStored)};
    }
    if (staging && staging->isLink())
        files::logLine("tovi-daemon: the deliverables folder of run " + runId
                       + " is a symbolic link; nothing was stored through it and the link was removed");

    BlobWriter writer(m_blobs, m_disk);
    const std::filesystem::path runFolder = m_files / runId;
    FolderFd runFolderFd; // made with the run's first artifact
    auto runFd = [&] {
        if (!runFolderFd.opened()) {
            paths::ensureUserFolder(runFolder);
            runFolderFd.open(runFolder);
        }
        return runFolderFd.get();
    };

    std::vector<ArtifactManifestEntry> added;
    auto addRow = [&](std::string id, std::string kind, std::string name, std::string mime,
                      const BlobWriter::Result& blob) {
        added.push_back(ArtifactManifestEntry{std::move(id), runId, noteId, std::move(kind), std::move(name),
                                              std::move(mime), blob.size, blob.sha256, createdAt});
    };

    // A deliverable that could not be stored (a full disk) is left out of the run's list, never
    // listed without its content, and named in the result.
    auto leftOut = [&](const std::string& name, std::string reason) {
        files::logLine("tovi-daemon: deliverable " + name + " of run " + runId + " was not stored: " + reason);
        notStored.push_back({name, std::move(reason)});
    };
    std::set<std::string> keepStaged;

    for (const std::string& rawName : stagedNames) {
        const StagedEntry entry = openStaged(staging->fd(), rawName, *stagingDir);
        // The manifest is UTF-8: a name that is not is filed under its repaired form.
        const std::string name = text::sanitizeUtf8(rawName);
        switch (entry.kind) {
        case StagedEntry::Kind::leftOut:
            continue;
        case StagedEntry::Kind::systemLink:
            files::logLine("tovi-daemon: deliverable " + name + " of run " + runId + " was left out: it links to "
                           + entry.target + ", a system file");
            continue;
        case StagedEntry::Kind::unopened:
            leftOut(name, "cannot open it: " + errorText(entry.error));
            keepStaged.insert(rawName);
            continue;
        case StagedEntry::Kind::opened:
            break;
        }
        const BlobWriter::Result blob = writer.storeFile(entry.fd, entry.size, runFd(), name);
        ::close(entry.fd);
        if (!blob.stored()) {
            leftOut(name, notStoredReason(blob));
            keepStaged.insert(rawName); // its only copy stays where the tool left it
            continue;
        }
        addRow(slug(name), kindForName(name), name, mimeForPath(name), blob);
    }

    if (!diffPatch.empty()) {
        const BlobWriter::Result blob = writer.storeBytes(diffPatch, runFd(), "changes.diff");
        if (!blob.stored())
            leftOut("changes.diff", notStoredReason(blob));
        else
            addRow("diff", "diff", "changes.diff", "text/x-patch", blob);
    }

    // New blobs and links reach the disk before the manifest names them.
    if (!added.empty() && m_syncBlobs) {
        FolderFd blobs(m_blobs);
        if (blobs.get() >= 0)
            ::syncfs(blobs.get());
    }

    std::vector<ArtifactManifestEntry> rows = manifest.rows;
    rows.insert(rows.end(), added.begin(), added.end());
    if (!added.empty() && !writeManifestOnQueue(rows, manifest)) {
        // Nothing names the copies: the run lists none of them, and the staging folder keeps
        // every file (the link folder goes at the next start-up maintenance).
        const std::string reason = "cannot write " + m_manifestPath.string() + ": " + errorText(errno);
        files::logLine("tovi-daemon: deliverables of run " + runId + " were not stored: " + reason);
        for (const ArtifactManifestEntry& row : added)
            notStored.push_back({row.name, reason});
        return {artifactsFor(runId, manifest.rows, answerText), std::move(notStored)};
    }
    if (added.empty())
        writeManifestOnQueue(rows, manifest);

    // Only entries of the real staging folder are removed, each through the opened folder. A
    // file that could not be stored keeps the folder.
    if (staging) {
        if (keepStaged.empty()) {
            staging->removeAll();
        } else {
            for (const std::string& name : stagedNames) {
                if (!keepStaged.count(name))
                    staging->removeEntry(name);
            }
        }
    }
    return {artifactsFor(runId, rows, answerText), std::move(notStored)};
}

std::optional<std::filesystem::path> ArtifactStore::fileURL(const std::string& runId, const std::string& artifactId) const
{
    return m_queue.sync([&]() -> std::optional<std::filesystem::path> {
        const Manifest manifest = readManifestOnQueue();
        for (const auto& row : manifest.rows) {
            if (row.runId != runId || row.id != artifactId)
                continue;
            if (!storenames::isRunFolderName(row.runId) || !files::isPlainPathComponent(row.name))
                return std::nullopt;
            std::filesystem::path path = m_files / row.runId / row.name;
            std::error_code ec;
            if (!std::filesystem::exists(path, ec))
                return std::nullopt;
            return path;
        }
        return std::nullopt;
    });
}

std::optional<ArtifactManifestEntry> ArtifactStore::entry(const std::string& runId, const std::string& artifactId) const
{
    return m_queue.sync([&]() -> std::optional<ArtifactManifestEntry> {
        Manifest manifest = readManifestOnQueue();
        for (auto& row : manifest.rows) {
            if (row.runId == runId && row.id == artifactId)
                return std::move(row);
        }
        return std::nullopt;
    });
}

std::vector<ArtifactManifestEntry> ArtifactStore::allEntries() const
{
    return m_queue.sync([&] {
        std::vector<ArtifactManifestEntry> rows = readManifestOnQueue().rows;
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
        return rows;
    });
}

std::int64_t ArtifactStore::totalStoredBytes() const
{
    return m_queue.sync([&] { return storenames::distinctContentBytes(readManifestOnQueue().rows); });
}

void ArtifactStore::deleteArtifact(const std::string& runId, const std::string& artifactId)
{
    m_queue.sync([&] {
        Manifest manifest = readManifestOnQueue();
        auto it = std::find_if(manifest.rows.begin(), manifest.rows.end(),
                               [&](const auto& row) { return row.runId == runId && row.id == artifactId; });
        if (it == manifest.rows.end())
            return;
        const ArtifactManifestEntry removed = *it;
        manifest.rows.erase(it);
        removeFileLinkOnQueue(removed.runId, removed.name);
        gcBlobIfUnreferencedOnQueue(removed.sha256, manifest.rows);
        writeManifestOnQueue(manifest.rows, manifest);
    });
}

void ArtifactStore::dropArtifacts(const std::set<std::string>& runIds)
{
    if (runIds.empty())
        return;
    m_queue.sync([&] {
        Manifest manifest = readManifestOnQueue();
        std::vector<ArtifactManifestEntry> dropped, kept;
        for (auto& row : manifest.rows)
            (runIds.count(row.runId) ? dropped : kept).push_back(std::move(row));
        if (dropped.empty())
            return;
        for (const std::string& runId : runIds) {
            if (!storenames::isRunFolderName(runId))
                continue;
            std::error_code ec;
            std::filesystem::remove_all(m_files / runId, ec);
            // The staging folder is the tool's: removed without following a link it left.
            StagingFolder(m_root, m_root / runId).removeAll();
        }
        gcBlobsOfRemovedOnQueue(dropped, kept);
        writeManifestOnQueue(kept, manifest);
    });
}

} // namespace tovi
