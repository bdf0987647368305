#include "store/NoteStore.hpp"

#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"
#include "store/ArtifactStore.hpp"
#include "store/StoreJson.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <cassert>
#include <chrono>
#include <unordered_map>
#include <unicode/uchar.h>

#include <sys/stat.h>

namespace tovi {
namespace {

constexpr std::size_t kMaxIdCharacters = 80;
// Linux allows 255 bytes per name; this leaves room for ".json" and the atomic write's temporary name.
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxTitleCharacters = 60;
constexpr std::size_t kCutTitleCharacters = 57;

enum class FileState { absent, decoded, corrupt };

template<typename T>
struct Loaded {
    std::optional<T> value;
    FileState state = FileState::absent;
};

// Missing counts as absent; anything that exists but cannot be read or decoded as corrupt.
template<typename T, typename Decode>
Loaded<T> loadFile(const std::filesystem::path& path, Decode decode)
{
    Loaded<T> loaded;
    files::ReadResult read = files::readRegularFile(path);
    if (!read.bytes) {
        loaded.state = read.error == files::ReadError::missing ? FileState::absent : FileState::corrupt;
        return loaded;
    }
    auto json = storejson::parse(*read.bytes);
    if (json)
        loaded.value = decode(*json);
    loaded.state = loaded.value ? FileState::decoded : FileState::corrupt;
    return loaded;
}

Loaded<StoredNote> loadNoteFile(const std::filesystem::path& path)
{
    return loadFile<StoredNote>(path, [](const nlohmann::json& json) { return StoredNote::fromJson(json); });
}

Loaded<std::vector<NoteRecord>> loadIndexFile(const std::filesystem::path& path)
{
    return loadFile<std::vector<NoteRecord>>(path,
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
    std::string stem = NoteStore::sanitizeId(id);
    if (stem == "index")
        stem += "_";
    return stem;
}

void sortLatestFirst(std::vector<NoteRunPair>& pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const NoteRunPair& a, const NoteRunPair& b) { return a.run.startedAt > b.run.startedAt; });
}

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

NoteStore::NoteStore(NotificationCenter& notifications, std::optional<std::filesystem::path> root, ArtifactStore* artifacts)
    : m_notifications(notifications)
    , m_root(root ? std::move(*root) : paths::dataFolder() / "notes")
    , m_artifacts(artifacts)
    , m_now([] { return std::chrono::system_clock::now(); })
    , m_usage(std::make_unique<UsageCache>())
{
    setFileWriterForTesting(nullptr);
}

NoteStore::~NoteStore() = default;

void NoteStore::setFileWriterForTesting(FileWriter writer)
{
    m_write = writer ? std::move(writer) : FileWriter([](const std::filesystem::path& path, std::string_view bytes) {
        return files::atomicWrite(path, bytes, 0600);
    });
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

NoteStore& NoteStore::shared()
{
    // Never destroyed: callers on other threads may still use it while the process exits.
    static NoteStore* store = new NoteStore(NotificationCenter::shared(), std::nullopt, &ArtifactStore::shared());
    return *store;
}

std::filesystem::path NoteStore::notePath(const std::string& id) const { return m_root / (noteStem(id) + ".json"); }

std::filesystem::path NoteStore::indexPath() const { return m_root / "index.json"; }

void NoteStore::ensureRoot() const { paths::ensureUserFolder(m_root); }

void NoteStore::assertOnQueue() const { assert(m_queue.isCurrent()); }

std::vector<NoteRecord> NoteStore::listNotes() const
{
    return m_queue.sync([&] { return loadIndexFile(indexPath()).value.value_or(std::vector<NoteRecord>{}); });
}

std::optional<StoredNote> NoteStore::loadNote(const std::string& id) const
{
    return m_queue.sync([&] { return loadNoteFile(notePath(id)).value; });
}

std::vector<NoteRunPair> NoteStore::allRunsOnQueue() const
{
    assertOnQueue();
    std::vector<NoteRunPair> pairs;
    const auto index = loadIndexFile(indexPath()).value.value_or(std::vector<NoteRecord>{});
    for (const NoteRecord& row : index) {
        auto note = loadNoteFile(notePath(row.id)).value;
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
    const auto index = loadIndexFile(indexPath()).value.value_or(std::vector<NoteRecord>{});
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
                if (auto stored = loadNoteFile(path).value) {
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
    return m_queue.sync([&]() -> std::optional<NoteRunPair> {
        const auto index = loadIndexFile(indexPath()).value.value_or(std::vector<NoteRecord>{});
        for (const NoteRecord& row : index) {
            auto note = loadNoteFile(notePath(row.id)).value;
            if (!note)
                continue;
            for (auto& candidate : note->runs) {
                if (candidate.id == id)
                    return NoteRunPair{row, std::move(candidate)};
            }
        }
        return std::nullopt;
    });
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

    Loaded<StoredNote> loaded = loadNoteFile(path);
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
    if (auto note = loadNoteFile(path).value) {
        for (const auto& r : note->runs)
            runIds.insert(r.id);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        // The note stays, so its runs keep their artifacts.
        outcome.written = tl::make_unexpected("cannot remove " + path.string() + ": " + ec.message());
        return outcome;
    }
    outcome.runIds = std::move(runIds);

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
    Loaded<std::vector<NoteRecord>> index = loadIndexFile(indexPath());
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
        if (std::optional<StoredNote> note = loadNoteFile(path).value)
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
    return writeJsonFile(indexPath(), list);
}

std::optional<std::set<std::string>> NoteStore::allRunIds() const
{
    return m_queue.sync([&]() -> std::optional<std::set<std::string>> {
        std::set<std::string> ids;
        std::error_code ec;
        if (!std::filesystem::exists(m_root, ec))
            return ec ? std::nullopt : std::optional(ids);
        if (loadIndexFile(indexPath()).state == FileState::corrupt && !rebuildIndexOnQueue())
            return std::nullopt;
        std::filesystem::directory_iterator it(m_root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const auto& entry = *it;
            const std::string name = entry.path().filename().string();
            if (name == "index.json" || name.size() <= 5 || !name.ends_with(".json"))
                continue;
            Loaded<StoredNote> note = loadNoteFile(entry.path());
            if (note.state == FileState::absent)
                continue; // removed since the listing
            if (!note.value)
                return std::nullopt;
            for (const auto& r : note.value->runs)
                ids.insert(r.id);
        }
        if (ec)
            return std::nullopt; // the listing failed part-way: the set may be incomplete
        return ids;
    });
}

std::filesystem::path NoteStore::artifactsRoot() { return paths::dataFolder() / "artifacts"; }

std::filesystem::path NoteStore::artifactsDir(const std::string& runId) { return artifactsRoot() / sanitizeId(runId); }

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
