#include "store/NoteStore.hpp"

#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"
#include "store/ArtifactStore.hpp"
#include "store/StoreJson.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <unicode/uchar.h>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

namespace tovi {

// Named, not anonymous: NoteStore's caches hold it.
namespace notestore {

// Which file a path names and how it stands: a write through files::atomicWrite makes a new
// inode, a write in place moves the size or the times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

} // namespace notestore

namespace {

using notestore::FileStamp;

constexpr std::size_t kMaxIdCharacters = 80;
// Linux allows 255 bytes per name; this leaves room for ".json" and the atomic write's temporary name.
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxTitleCharacters = 60;
constexpr std::size_t kCutTitleCharacters = 57;

// unreadable: the file exists but could not be read (permissions, an I/O error, a folder); it is
// kept as it is and never written over. corrupt: it was read but could not be decoded.
enum class FileState { absent, decoded, corrupt, unreadable };

template<typename T>
struct Loaded {
    std::optional<T> value;
    FileState state = FileState::absent;
    std::string failure; // "cannot read <path>: <reason>" when unreadable
};

template<typename T, typename Decode>
Loaded<T> loadFile(const NoteStore::FileReader& read, const std::filesystem::path& path, Decode decode)
{
    Loaded<T> loaded;
    files::ReadResult result = read(path);
    if (!result.bytes) {
        if (result.error != files::ReadError::missing) {
            loaded.state = FileState::unreadable;
            loaded.failure = files::describeReadFailure(path, result);
        }
        return loaded;
    }
    auto json = storejson::parse(*result.bytes);
    if (json)
        loaded.value = decode(*json);
    loaded.state = loaded.value ? FileState::decoded : FileState::corrupt;
    return loaded;
}

Loaded<StoredNote> loadNoteFile(const NoteStore::FileReader& read, const std::filesystem::path& path)
{
    return loadFile<StoredNote>(read, path, [](const nlohmann::json& json) { return StoredNote::fromJson(json); });
}

Loaded<std::vector<NoteRecord>> loadIndexFile(const NoteStore::FileReader& read, const std::filesystem::path& path)
{
    return loadFile<std::vector<NoteRecord>>(read, path,
                                             [](const nlohmann::json& json) { return NoteRecord::listFromJson(json); });
}

// A file about to be replaced that could not be decoded is kept aside first. An error when it
// could not be moved, in which case the caller must not write over it.
ArchiveWriteResult clearForWriting(const std::filesystem::path& path, FileState state)
{
    if (state != FileState::corrupt || files::moveAsideCorrupt(path))
        return {};
    return tl::make_unexpected("cannot keep the undecodable " + path.string() + " aside");
}

// The index row of a note as its last recording left it.
NoteRecord rowOf(const std::string& id, const StoredNote& note)
{
    NoteRecord row;
    row.id = id;
    row.title = note.title;
    row.createdAt = note.createdAt;
    row.updatedAt = note.updatedAt;
    row.runCount = static_cast<std::int64_t>(note.runs.size());
    if (!note.runs.empty()) {
        row.project = note.runs.back().project;
        row.cwd = note.runs.back().cwd;
        row.lastExitCode = note.runs.back().exitCode;
    }
    return row;
}


bool isTitleSpace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::u32string_view trimTitleSpaces(std::u32string_view line)
{
    while (!line.empty() && isTitleSpace(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isTitleSpace(line.back()))
        line.remove_suffix(1);
    return line;
}

bool isIdScalar(char32_t c)
{
    const auto cp = static_cast<UChar32>(c);
    return c == U'-' || c == U'_' || u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)
           || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The stem of a note's file. A note id that would name the index itself is stored with a
// trailing "_" so that no note file can ever replace "index.json".
std::string noteStem(const std::string& id)
{
    // The common case without the Unicode work: an id of ASCII letters, digits, "-" and "_" within
    // the length limit is its own sanitized form.
    const bool plain = !id.empty() && id.size() <= kMaxIdCharacters && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    std::string stem = plain ? id : NoteStore::sanitizeId(id);
    if (stem == "index")
        stem += "_";
    return stem;
}

void sortLatestFirst(std::vector<NoteRunPair>& pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const NoteRunPair& a, const NoteRunPair& b) { return a.run.startedAt > b.run.startedAt; });
}

std::int64_t nanoseconds(const struct timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// nullopt when the path names no regular file (or cannot be examined).
std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

} // namespace

// The runs' usage of each note file as last decoded, by file name.
struct NoteStore::UsageCache {
    struct Note {
        FileStamp stamp;
        std::vector<RunUsage> runs; // empty when the file could not be decoded
    };
    std::unordered_map<std::string, Note> notes;
    std::uint64_t decodes = 0;
};

// The note of every run id, for run(id). Note ids here are file stems (noteStem).
struct NoteStore::RunMap {
    bool built = false;
    bool reconciled = false;             // the start-up pass made the index agree with the note files
    bool stale = false;                  // another process replaced the index
    std::optional<FileStamp> indexStamp; // the index as this store last wrote or saw it
    std::unordered_map<std::string, std::vector<std::string>> notesOfRun; // the latest recorded last
    std::unordered_map<std::string, std::vector<std::string>> runsOfNote;
    // A rebuild after another process replaced the index, a few note files per queue turn.
    bool rebuilding = false;
    std::vector<std::string> pending;     // note stems still to read
    std::unordered_set<std::string> kept; // read, or changed by this store, since it began

    void dropNote(const std::string& stem)
    {
        auto runs = runsOfNote.find(stem);
        if (runs == runsOfNote.end())
            return;
        for (const std::string& runId : runs->second) {
            auto notes = notesOfRun.find(runId);
            if (notes == notesOfRun.end())
                continue;
            std::erase(notes->second, stem);
            if (notes->second.empty())
                notesOfRun.erase(notes);
        }
        runsOfNote.erase(runs);
    }

    void setNote(const std::string& stem, const StoredNote& note)
    {
        dropNote(stem);
        std::vector<std::string>& runs = runsOfNote[stem];
        for (const NoteRun& run : note.runs) {
            std::vector<std::string>& notes = notesOfRun[run.id];
            if (notes.empty() || notes.back() != stem) {
                notes.push_back(stem);
                runs.push_back(run.id);
            }
        }
    }
};

// A note file the start-up pass read: its stem and, when it decoded, the row it stands for.
struct NoteStore::NoteFileSeen {
    std::string stem;
    std::optional<NoteRecord> row;
    std::int64_t modifiedNs = 0;
};

NoteStore::NoteStore(NotificationCenter& notifications, std::filesystem::path root, ArtifactStore* artifacts)
    : m_notifications(notifications)
    , m_root(std::move(root))
    , m_artifacts(artifacts)
    , m_now([] { return std::chrono::system_clock::now(); })
    , m_usage(std::make_unique<UsageCache>())
    , m_runs(std::make_unique<RunMap>())
{
    setFileWriterForTesting(nullptr);
    setFileReaderForTesting(nullptr);
}

NoteStore::~NoteStore() = default;

void NoteStore::setFileWriterForTesting(FileWriter writer)
{
    m_write = writer ? std::move(writer) : FileWriter([](const std::filesystem::path& path, std::string_view bytes) {
        return files::atomicWrite(path, bytes, 0600);
    });
}

void NoteStore::setFileReaderForTesting(FileReader reader)
{
    m_read = reader ? std::move(reader)
                    : FileReader([](const std::filesystem::path& path) { return files::readRegularFile(path); });
}

ArchiveWriteResult NoteStore::writeJsonFile(const std::filesystem::path& path, const nlohmann::json& json) const
{
    errno = 0;
    if (m_write(path, storejson::dump(json)))
        return {};
    const int error = errno;
    return tl::make_unexpected("cannot write " + path.string() + ": "
                               + (error ? std::generic_category().message(error) : std::string("failed")));
}

std::filesystem::path NoteStore::notePath(const std::string& id) const { return m_root / (noteStem(id) + ".json"); }

std::filesystem::path NoteStore::indexPath() const { return m_root / "index.json"; }

void NoteStore::ensureRoot() const { paths::ensureUserFolder(m_root); }

void NoteStore::assertOnQueue() const { assert(m_queue.isCurrent()); }

std::vector<NoteRecord> NoteStore::listNotes() const
{
    return m_queue.sync([&] { return loadIndexFile(m_read, indexPath()).value.value_or(std::vector<NoteRecord>{}); });
}

std::optional<StoredNote> NoteStore::loadNote(const std::string& id) const
{
    return m_queue.sync([&] { return loadNoteFile(m_read, notePath(id)).value; });
}

std::vector<NoteRunPair> NoteStore::allRunsOnQueue() const
{
    assertOnQueue();
    std::vector<NoteRunPair> pairs;
    const auto index = loadIndexFile(m_read, indexPath()).value.value_or(std::vector<NoteRecord>{});
    for (const NoteRecord& row : index) {
        auto note = loadNoteFile(m_read, notePath(row.id)).value;
        if (!note)
            continue;
        for (auto& run : note->runs)
            pairs.push_back(NoteRunPair{row, std::move(run)});
    }
    sortLatestFirst(pairs);
    return pairs;
}

std::vector<RunUsage> NoteStore::usageRuns() const
{
    return m_queue.sync([&] { return usageRunsOnQueue(); });
}

std::vector<RunUsage> NoteStore::usageRunsOnQueue() const
{
    assertOnQueue();
    // The index and the note files are visited as allRunsOnQueue visits them, so the runs come
    // out in the same order (and sum to the same figures).
    const auto index = loadIndexFile(m_read, indexPath()).value.value_or(std::vector<NoteRecord>{});
    std::unordered_map<std::string, UsageCache::Note> seen;
    std::vector<RunUsage> runs;
    for (const NoteRecord& row : index) {
        const std::filesystem::path path = notePath(row.id);
        // Stamped before reading: a file replaced in between is read again next time.
        const std::optional<FileStamp> stamp = stampOf(path);
        if (!stamp)
            continue;
        std::string name = path.filename().string();
        auto note = seen.find(name);
        if (note == seen.end()) {
            auto cached = m_usage->notes.find(name);
            if (cached != m_usage->notes.end() && cached->second.stamp == *stamp) {
                note = seen.emplace(std::move(name), std::move(cached->second)).first;
            } else {
                UsageCache::Note decoded{*stamp, {}};
                ++m_usage->decodes;
                if (auto stored = loadNoteFile(m_read, path).value) {
                    decoded.runs.reserve(stored->runs.size());
                    for (const NoteRun& run : stored->runs)
                        decoded.runs.push_back(RunUsage::of(run));
                }
                note = seen.emplace(std::move(name), std::move(decoded)).first;
            }
        }
        runs.insert(runs.end(), note->second.runs.begin(), note->second.runs.end());
    }
    m_usage->notes = std::move(seen); // notes no longer in the index are dropped
    std::stable_sort(runs.begin(), runs.end(),
                     [](const RunUsage& a, const RunUsage& b) { return a.startedAt > b.startedAt; });
    return runs;
}

std::uint64_t NoteStore::usageDecodesForTesting() const
{
    return m_queue.sync([&] { return m_usage->decodes; });
}

std::vector<NoteRunPair> NoteStore::recentRuns(std::int64_t limit) const
{
    auto pairs = m_queue.sync([&] { return allRunsOnQueue(); });
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (pairs.size() > keep)
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(keep), pairs.end());
    return pairs;
}

std::vector<NoteRunPair> NoteStore::allRuns() const
{
    return m_queue.sync([&] { return allRunsOnQueue(); });
}

std::optional<NoteRunPair> NoteStore::run(const std::string& id) const
{
    // Each turn on the queue is short: while the map is being rebuilt, a turn reads a few note
    // files and lets the queue's other work (a run's recording) go first.
    for (;;) {
        if (auto answer = m_queue.sync([&] { return lookUpRunOnQueue(id); }))
            return std::move(*answer);
    }
}

std::optional<std::optional<NoteRunPair>> NoteStore::lookUpRunOnQueue(const std::string& id) const
{
    assertOnQueue();
    RunMap& map = *m_runs;
    if (!map.built) {
        std::set<std::string> ignored;
        scanOnQueue(ignored);
    } else if (!map.rebuilding && (map.stale || stampOf(indexPath()) != map.indexStamp)) {
        // Another process has written the archive: read its note files again, a few per turn.
        map.stale = false;
        map.indexStamp = stampOf(indexPath());
        map.pending.clear();
        map.kept.clear();
        std::error_code ec;
        for (std::filesystem::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == "index.json" || name.size() <= 5 || !name.ends_with(".json"))
                continue;
            std::string stem = name.substr(0, name.size() - 5);
            if (notePath(stem) == it->path())
                map.pending.push_back(std::move(stem));
        }
        // When the listing fails part-way, the notes it missed keep their entries.
        if (ec) {
            for (const auto& [stem, runs] : map.runsOfNote)
                map.kept.insert(stem);
        }
        map.rebuilding = true;
    }
    if (map.rebuilding) {
        rebuildRunMapStepOnQueue();
        if (map.rebuilding)
            return std::nullopt;
    }

    const auto notes = map.notesOfRun.find(id);
    if (notes == map.notesOfRun.end())
        return std::optional<NoteRunPair>();
    const std::string& stem = notes->second.back();
    std::optional<StoredNote> note = loadNoteFile(m_read, notePath(stem)).value;
    if (!note)
        return std::optional<NoteRunPair>();
    for (NoteRun& candidate : note->runs) {
        if (candidate.id == id)
            return std::optional<NoteRunPair>(NoteRunPair{rowOf(stem, *note), std::move(candidate)});
    }
    return std::optional<NoteRunPair>();
}

void NoteStore::rebuildRunMapStepOnQueue() const
{
    assertOnQueue();
    constexpr std::size_t kNoteFilesPerTurn = 128;
    RunMap& map = *m_runs;
    for (std::size_t n = 0; n < kNoteFilesPerTurn && !map.pending.empty(); ++n) {
        const std::string stem = std::move(map.pending.back());
        map.pending.pop_back();
        if (!map.kept.insert(stem).second)
            continue; // recorded or deleted by this store since the rebuild began
        Loaded<StoredNote> note = loadNoteFile(m_read, notePath(stem));
        if (note.value)
            map.setNote(stem, *note.value);
        else if (note.state == FileState::absent)
            map.kept.erase(stem); // gone since the listing
        // A note file that cannot be read or decoded keeps what the map knew of it.
    }
    if (!map.pending.empty())
        return;
    std::vector<std::string> gone;
    for (const auto& [stem, runs] : map.runsOfNote) {
        if (!map.kept.contains(stem))
            gone.push_back(stem);
    }
    for (const std::string& stem : gone)
        map.dropNote(stem);
    map.kept.clear();
    map.rebuilding = false;
}

void NoteStore::noteChangedOnQueue(const std::string& stem, const StoredNote* note) const
{
    assertOnQueue();
    RunMap& map = *m_runs;
    if (!map.built)
        return; // built from the files when first needed
    if (note)
        map.setNote(stem, *note);
    else
        map.dropNote(stem);
    if (map.rebuilding)
        map.kept.insert(stem);
}

ArchiveWriteResult NoteStore::recordRun(const std::string& noteId, const std::string& title, NoteRun run)
{
    const std::string runId = run.id;
    ArchiveWriteResult written = m_queue.sync([&] { return recordRunOnQueue(noteId, title, std::move(run)); });
    if (!written)
        files::logLine("tovi-daemon: run " + runId + " of note " + noteId + " was not archived: " + written.error());
    m_notifications.post(kNotesChangedNotification);
    return written;
}

ArchiveWriteResult NoteStore::recordRunOnQueue(const std::string& noteIdIn, const std::string& title, NoteRun run)
{
    assertOnQueue();
    ensureRoot();
    const std::string noteId = noteStem(noteIdIn);
    const std::filesystem::path path = notePath(noteId);

    Loaded<StoredNote> loaded = loadNoteFile(m_read, path);
    if (loaded.state == FileState::unreadable)
        return tl::make_unexpected(loaded.failure + "; the note file is left as it is");
    StoredNote note;
    if (loaded.value) {
        note = std::move(*loaded.value);
        if (!title.empty())
            note.title = title;
    } else {
        note.id = noteId;
        note.title = title.empty() ? deriveTitle(run.prompt) : title;
        note.createdAt = run.startedAt;
        note.updatedAt = run.startedAt;
    }

    NoteRecord row;
    row.id = noteId;
    row.project = run.project;
    row.cwd = run.cwd;
    row.lastExitCode = run.exitCode;

    note.runs.push_back(std::move(run));
    note.updatedAt = m_now();
    if (ArchiveWriteResult cleared = clearForWriting(path, loaded.state); !cleared)
        return cleared;
    if (ArchiveWriteResult written = writeJsonFile(path, note.toJson()); !written)
        return written; // the index keeps naming only notes whose files hold their runs
    noteChangedOnQueue(noteId, &note);

    row.title = note.title;
    row.createdAt = note.createdAt;
    row.updatedAt = note.updatedAt;
    row.runCount = static_cast<std::int64_t>(note.runs.size());

    Rows rows = indexForWritingOnQueue();
    if (!rows)
        return tl::make_unexpected(rows.error());
    std::erase_if(*rows, [&](const NoteRecord& r) { return r.id == noteId; });
    rows->insert(rows->begin(), std::move(row));
    return writeIndexOnQueue(*rows);
}

ArchiveWriteResult NoteStore::deleteNote(const std::string& id)
{
    DeleteOutcome outcome = m_queue.sync([&] { return deleteNoteOnQueue(id); });
    // After leaving the queue: the artifact store may be waiting on it.
    if (m_artifacts)
        m_artifacts->dropArtifacts(outcome.runIds);
    if (!outcome.written)
        files::logLine("tovi-daemon: note " + id + " was not deleted completely: " + outcome.written.error());
    m_notifications.post(kNotesChangedNotification);
    return outcome.written;
}

NoteStore::DeleteOutcome NoteStore::deleteNoteOnQueue(const std::string& id)
{
    assertOnQueue();
    DeleteOutcome outcome;
    const std::filesystem::path path = notePath(id);
    std::set<std::string> runIds;
    if (auto note = loadNoteFile(m_read, path).value) {
        for (const auto& r : note->runs)
            runIds.insert(r.id);
    } else if (auto known = m_runs->runsOfNote.find(noteStem(id)); known != m_runs->runsOfNote.end()) {
        // A note file that cannot be read: the runs it held when the map last read it.
        runIds.insert(known->second.begin(), known->second.end());
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        // The note stays, so its runs keep their artifacts.
        outcome.written = tl::make_unexpected("cannot remove " + path.string() + ": " + ec.message());
        return outcome;
    }
    outcome.runIds = std::move(runIds);
    noteChangedOnQueue(noteStem(id), nullptr);

    Rows rows = indexForWritingOnQueue();
    if (!rows) {
        outcome.written = tl::make_unexpected(rows.error());
        return outcome;
    }
    std::erase_if(*rows, [&](const NoteRecord& r) { return r.id == id; });
    outcome.written = writeIndexOnQueue(*rows);
    return outcome;
}

NoteStore::Rows NoteStore::indexForWritingOnQueue() const
{
    assertOnQueue();
    Loaded<std::vector<NoteRecord>> index = loadIndexFile(m_read, indexPath());
    if (index.state == FileState::unreadable)
        return tl::make_unexpected(index.failure + "; the index is left as it is");
    if (index.state == FileState::corrupt)
        return rebuildIndexOnQueue();
    return std::move(index.value).value_or(std::vector<NoteRecord>{});
}

NoteStore::Rows NoteStore::rebuildIndexOnQueue() const
{
    assertOnQueue();
    // The damaged file stays in place until the rebuilt one replaces it: when the write fails
    // (a full disk), the next operation finds it damaged again and retries, rather than finding
    // no index and taking every earlier note for gone.
    const std::optional<std::filesystem::path> copy = files::linkAsideCorrupt(indexPath());
    if (!copy)
        return tl::make_unexpected("cannot keep the undecodable " + indexPath().string() + " aside");
    std::vector<NoteRecord> rows = rowsFromNoteFilesOnQueue();
    if (ArchiveWriteResult written = writeIndexOnQueue(rows); !written) {
        std::error_code ec;
        std::filesystem::remove(*copy, ec);
        return tl::make_unexpected(written.error());
    }
    files::logLine("tovi-daemon: " + indexPath().string() + " could not be decoded; kept it as " + copy->string()
                   + " and rebuilt it from " + std::to_string(rows.size()) + " note files");
    return rows;
}

std::vector<NoteRecord> NoteStore::rowsFromNoteFilesOnQueue() const
{
    assertOnQueue();
    std::vector<NoteRecord> rows;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        if (name == "index.json" || name.size() <= 5 || !name.ends_with(".json"))
            continue;
        const std::string stem = name.substr(0, name.size() - 5);
        if (notePath(stem) != path)
            continue; // no row could ever lead to this file
        // An undecodable note file gets no row and stays where it is.
        if (std::optional<StoredNote> note = loadNoteFile(m_read, path).value)
            rows.push_back(rowOf(stem, *note));
    }
    std::sort(rows.begin(), rows.end(), [](const NoteRecord& a, const NoteRecord& b) {
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.id < b.id;
    });
    return rows;
}

ArchiveWriteResult NoteStore::writeIndexOnQueue(const std::vector<NoteRecord>& rows) const
{
    assertOnQueue();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : rows)
        list.push_back(r.toJson());
    ensureRoot();
    RunMap& map = *m_runs;
    if (map.built && stampOf(indexPath()) != map.indexStamp)
        map.stale = true; // another process wrote it since: its notes are read again
    ArchiveWriteResult written = writeJsonFile(indexPath(), list);
    if (written)
        map.indexStamp = stampOf(indexPath());
    return written;
}

std::optional<std::set<std::string>> NoteStore::allRunIds() const
{
    return m_queue.sync([&]() -> std::optional<std::set<std::string>> {
        std::set<std::string> ids;
        if (!scanOnQueue(ids))
            return std::nullopt;
        return ids;
    });
}

bool NoteStore::scanOnQueue(std::set<std::string>& ids) const
{
    assertOnQueue();
    RunMap fresh;
    fresh.built = true;
    fresh.reconciled = m_runs->reconciled;
    bool complete = true;
    std::error_code ec;
    const bool rootExists = std::filesystem::exists(m_root, ec);
    if (ec)
        return false; // the map stays unbuilt: the next look-up tries again
    Loaded<std::vector<NoteRecord>> index;
    std::optional<FileStamp> indexStamp;
    if (rootExists) {
        indexStamp = stampOf(indexPath());
        index = loadIndexFile(m_read, indexPath());
        if (index.state == FileState::corrupt) {
            if (rebuildIndexOnQueue()) {
                fresh.reconciled = true; // rebuilt from the note files themselves
            } else {
                complete = false;
            }
        } else if (index.state == FileState::unreadable) {
            files::logLine("tovi-daemon: " + index.failure + "; the index is left as it is");
        }
    }

    std::vector<NoteFileSeen> seen;
    std::filesystem::directory_iterator it;
    if (rootExists)
        it = std::filesystem::directory_iterator(m_root, ec);
    for (std::filesystem::directory_iterator end; rootExists && !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        if (name == "index.json" || name.size() <= 5 || !name.ends_with(".json"))
            continue;
        std::string stem = name.substr(0, name.size() - 5);
        const bool noteFile = notePath(stem) == path; // one a row can lead to
        const std::optional<FileStamp> stamp = stampOf(path);
        Loaded<StoredNote> note = loadNoteFile(m_read, path);
        if (note.state == FileState::absent)
            continue; // removed since the listing
        if (!note.value) {
            complete = false;
            if (note.state == FileState::unreadable)
                files::logLine("tovi-daemon: " + note.failure);
            if (noteFile)
                seen.push_back(NoteFileSeen{std::move(stem), std::nullopt, 0});
            continue;
        }
        for (const auto& r : note.value->runs)
            ids.insert(r.id);
        if (noteFile) {
            fresh.setNote(stem, *note.value);
            NoteRecord row = rowOf(stem, *note.value);
            seen.push_back(NoteFileSeen{std::move(stem), std::move(row), stamp ? stamp->modifiedNs : 0});
        }
    }
    if (ec)
        complete = false; // the listing failed part-way: the set may be incomplete

    if (rootExists && !ec && !fresh.reconciled && (index.state == FileState::decoded || index.state == FileState::absent)) {
        reconcileOnQueue(std::move(index.value).value_or(std::vector<NoteRecord>{}),
                         indexStamp ? indexStamp->modifiedNs : 0, seen);
    }
    // Reconciled once per store, also when the index could not be read (it is left as it is); a
    // listing that failed part-way leaves it to the next pass.
    if (!ec)
        fresh.reconciled = true;
    fresh.indexStamp = stampOf(indexPath());
    *m_runs = std::move(fresh);
    return complete;
}

void NoteStore::reconcileOnQueue(std::vector<NoteRecord> rows, std::int64_t indexModifiedNs,
                                 const std::vector<NoteFileSeen>& seen) const
{
    assertOnQueue();
    std::unordered_map<std::string, const NoteFileSeen*> byFile;
    for (const NoteFileSeen& file : seen)
        byFile.emplace(file.stem + ".json", &file);
    std::size_t dropped = 0, added = 0, refreshed = 0;

    // A row whose note file is gone: a deletion that removed the file and not yet the row.
    std::unordered_set<std::string> rowFiles;
    std::erase_if(rows, [&](const NoteRecord& row) {
        const std::filesystem::path path = notePath(row.id);
        rowFiles.insert(path.filename().string());
        if (byFile.contains(path.filename().string()))
            return false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
            return false;
        ++dropped;
        return true;
    });

    // A note file without a row, or written after the index: a recording that wrote the note
    // and not yet the index.
    std::vector<NoteRecord> placed;
    for (const NoteFileSeen& file : seen) {
        if (!file.row)
            continue; // a note file that cannot be read or decoded keeps its row as it is
        if (!rowFiles.contains(file.stem + ".json")) {
            placed.push_back(*file.row);
            ++added;
            continue;
        }
        if (indexModifiedNs != 0 && file.modifiedNs <= indexModifiedNs)
            continue;
        const std::filesystem::path path = notePath(file.stem);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const NoteRecord& r) { return notePath(r.id) == path; });
        if (row == rows.end() || *row == *file.row)
            continue;
        rows.erase(row);
        placed.push_back(*file.row);
        ++refreshed;
    }
    if (dropped + added + refreshed == 0)
        return;
    // Each row goes where a recording would have left it: before every row recorded earlier.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const NoteRecord& a, const NoteRecord& b) { return a.updatedAt > b.updatedAt; });
    for (NoteRecord& row : placed) {
        auto at = std::find_if(rows.begin(), rows.end(), [&](const NoteRecord& r) { return r.updatedAt < row.updatedAt; });
        rows.insert(at, std::move(row));
    }
    const std::string counts = std::to_string(added) + " rows added, " + std::to_string(refreshed) + " refreshed, "
                               + std::to_string(dropped) + " dropped";
    if (ArchiveWriteResult written = writeIndexOnQueue(rows); !written)
        files::logLine("tovi-daemon: " + indexPath().string() + " does not agree with the note files (" + counts
                       + "): " + written.error());
    else
        files::logLine("tovi-daemon: " + indexPath().string() + " agrees with the note files again: " + counts,
                       LineSink::Level::info);
}


std::string NoteStore::sanitizeId(std::string_view id)
{
    std::string out;
    out.reserve(id.size());
    for (char32_t c : text::decode(id)) {
        if (isIdScalar(c))
            out += text::encode(c);
        else
            out.push_back('_');
    }
    if (out.empty())
        return newUuidString();
    out = text::graphemePrefix(out, kMaxIdCharacters);
    return text::prefixWithinBytes(out, kMaxIdBytes);
}

std::string NoteStore::deriveTitle(std::string_view promptIn)
{
    const std::u32string prompt = text::decode(promptIn);
    std::u32string_view rest = prompt;
    std::u32string_view candidate;
    bool found = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(U"\r\n");
        const std::u32string_view line = rest.substr(0, end);
        if (end == std::u32string_view::npos) {
            rest = {};
        } else {
            const bool crlf = rest[end] == U'\r' && end + 1 < rest.size() && rest[end + 1] == U'\n';
            rest.remove_prefix(end + (crlf ? 2 : 1));
        }
        const std::u32string_view trimmed = trimTitleSpaces(line);
        if (!trimmed.empty()) {
            candidate = trimmed;
            found = true;
            break;
        }
    }
    if (!found)
        return "Untitled note";
    std::string title = text::encode(candidate);
    if (text::graphemeCount(title) > kMaxTitleCharacters)
        title = text::graphemePrefix(title, kCutTitleCharacters) + "\u2026";
    return title;
}

} // namespace tovi
