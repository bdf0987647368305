/*
 * Lists the session logs kept one folder below a projects root and reads one session's
 * conversation. For each ".jsonl" log, enumerate() either reuses the SessionsCache entry when the
 * size is unchanged, adds the line feeds after the old end when the log has grown, or reads a new
 * or shrunk log from the start. A full read summarizes the head (cwd, project, title, branch) and
 * counts every line feed in one pass. It then drops cache entries for logs that are gone, persists
 * only on change, sorts newest first and cuts to the limit. transcript() turns the user and
 * assistant records of one log into messages within a byte and message budget; both paths share
 * the text, title, project-name and timestamp helpers.
 */
#include "sessions/SessionsCatalog.hpp"

#include "platform/Files.hpp"
#include "platform/PathNames.hpp"
#include "platform/Split.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"
#include "sessions/LineReader.hpp"
#include "store/Deliverables.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi {
namespace {

// Process-wide count of log opens; relaxed ordering is enough because nothing else is synchronized
// through it.
std::atomic<std::uint64_t> g_logReads{0};

struct DirEntry {
    std::string name;
    unsigned char type; // d_type; DT_UNKNOWN when the file system does not say
};

// The entries of a folder in the order the file system returns them, without "." and "..".
std::optional<std::vector<DirEntry>> listFolder(const std::string& path)
{
    // Only a failed opendir gives nullopt; a readdir error simply ends the list early.
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<DirEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; other names starting with a dot, such as ".hidden", are
        // kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        entries.push_back({name, entry->d_type});
    }
    ::closedir(dir);
    return entries;
}

bool isFolder(const std::string& path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    // A symlink or an unreported type needs a stat, which follows links, so a link to a folder
    // counts as a folder; any other known type is decided without a system call.
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Modification time in ms since 1970, truncated toward zero.
std::int64_t mtimeMs(const struct stat& st)
{
    const std::int64_t sec = st.st_mtim.tv_sec;
    const std::int64_t nsec = st.st_mtim.tv_nsec;
    // tv_nsec is in [0, 1e9), so for negative seconds the milliseconds are rounded up to truncate
    // toward zero: sec -2 with nsec 500000000 is -1.5 s, giving -2000 + 500 = -1500.
    return sec >= 0 ? sec * 1000 + nsec / 1000000 : sec * 1000 + (nsec + 999999) / 1000000;
}

// Counts occurrences by jumping from match to match with memchr rather than testing each byte.
std::size_t countByte(const char* data, std::size_t size, char byte = '\n')
{
    std::size_t count = 0;
    const char* end = data + size;
    for (const char* p = data; p < end;) {
        const void* hit = std::memchr(p, byte, static_cast<std::size_t>(end - p));
        if (!hit)
            break;
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

// Reads until `size` bytes or the end; the number read (a read error ends it early).
std::size_t readFull(int fd, char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        // An interrupted read is retried; end of file or any other error stops with the bytes
        // gathered so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Line feeds from the descriptor's position to the end.
std::int64_t countRest(int fd, char* buffer)
{
    std::int64_t count = 0;
    for (;;) {
        const std::size_t got = readFull(fd, buffer, SessionsCatalog::kCountChunk);
        if (got == 0)
            break;
        count += static_cast<std::int64_t>(countByte(buffer, got));
        // A short read means the end was reached (or a read failed), so no further read is tried.
        if (got < SessionsCatalog::kCountChunk)
            break;
    }
    return count;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isCanonicalUuid(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isHex(s[i]))
            return false;
    }
    return true;
}

bool isIdLike(std::string_view name)
{
    if (isCanonicalUuid(name))
        return true;
    // Besides canonical UUIDs, any name of 12 or more characters made only of hex digits and
    // dashes counts, e.g. "deadbeef1234"; cleanProject skips such names.
    return name.size() >= 12 && std::all_of(name.begin(), name.end(), [](char c) { return isHex(c) || c == '-'; });
}

// A folder name under ".claude/projects" is the working folder with every "/" turned into "-".
std::string folderNameAsPath(std::string_view dirName)
{
    std::string path(dirName);
    // Only a leading "-" marks an encoded path, and every "-" becomes "/", so "-home-me-my-app"
    // gives "/home/me/my/app"; any other name is returned unchanged.
    if (!path.empty() && path.front() == '-')
        std::replace(path.begin(), path.end(), '-', '/');
    return path;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> nonEmptyString(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

bool stringEquals(const nlohmann::json& object, const char* key, std::string_view expected)
{
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

struct Head {
    std::string cwd;
    std::string project;
    std::string title;
    std::optional<std::string> gitBranch;
};

// The first 80 non-empty lines of the head bytes; the summary stops early once it knows enough.
Head summarizeHead(std::string_view headBytes, std::string_view dirName)
{
    // cwd, branch and the user title keep the first value found; a custom title is replaced by
    // each later one seen before the scan stops.
    std::optional<std::string> cwd, customTitle, branch, userTitle;
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < headBytes.size() && lines < SessionsCatalog::kHeadMaxLines) {
        std::size_t end = headBytes.find('\n', start);
        if (end == std::string_view::npos)
            end = headBytes.size();
        const std::string_view line = headBytes.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        ++lines;
        auto record = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        if (record.is_discarded() || !record.is_object())
            continue;
        if (stringEquals(record, "type", "custom-title")) {
            if (auto title = nonEmptyString(record, "customTitle"))
                customTitle = std::move(title);
        }
        if (!cwd)
            cwd = nonEmptyString(record, "cwd");
        if (!branch)
            branch = nonEmptyString(record, "gitBranch");
        if (!userTitle && stringEquals(record, "type", "user"))
            userTitle = SessionsCatalog::firstUserTitle(record);
        // Stops as soon as cwd, branch and either kind of title are known, so later custom-title
        // records are not seen.
        if (cwd && branch && (customTitle || userTitle))
            break;
    }
    Head head;
    // With no cwd in the head (or no readable log), the folder name is decoded into a path.
    head.cwd = cwd ? *cwd : folderNameAsPath(dirName);
    head.project = SessionsCatalog::cleanProject(head.cwd, dirName);
    // Title preference: custom title, then the first user title, then the project name.
    head.title = customTitle ? *customTitle : userTitle ? *userTitle : head.project;
    // A branch of "HEAD" is dropped, leaving gitBranch empty.
    if (branch && *branch != "HEAD")
        head.gitBranch = std::move(branch);
    return head;
}

// How much of the log the head summary looks at: whole 64 KiB steps until the bytes read hold 80
// line feeds, at most 512 KiB. `first` is the log's first chunk (shorter only at the end of the file).
std::size_t headLength(std::string_view first)
{
    std::size_t lineFeeds = 0;
    std::size_t at = 0;
    // Starts at the cap of 524288 / 65536 = 8 steps; it shrinks only if the 80th line feed is
    // found.
    std::size_t steps = SessionsCatalog::kHeadMaxBytes / SessionsCatalog::kHeadChunk;
    while (lineFeeds < SessionsCatalog::kHeadMaxLines) {
        const void* hit = std::memchr(first.data() + at, '\n', first.size() - at);
        if (!hit)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - first.data()) + 1;
        // The step count rounds the 80th line feed's position up to a whole step: if that line
        // feed sits at byte 100000, (100000) / 65536 + 1 = 2 steps, so 131072 bytes are
        // summarized.
        if (++lineFeeds == SessionsCatalog::kHeadMaxLines)
            steps = std::min(steps, (at - 1) / SessionsCatalog::kHeadChunk + 1);
    }
    // Fewer than 80 line feeds keep all 8 steps, i.e. up to 524288 bytes, never more than was
    // read.
    return std::min(steps * SessionsCatalog::kHeadChunk, first.size());
}

struct Counted {
    Head head;
    std::int64_t recordCount = 0;
};

// A new or shrunk log: head summary and line feeds in one pass over the file.
Counted summarizeAndCount(const std::string& path, std::string_view dirName, char* buffer)
{
    Counted result;
    g_logReads.fetch_add(1, std::memory_order_relaxed);
    const int fd = files::openRegularFileForReading(path);
    if (fd < 0) {
        // An unopenable log still gets a summary from the folder name alone, with a record count
        // of 0.
        result.head = summarizeHead({}, dirName);
        return result;
    }
    const std::size_t got = readFull(fd, buffer, SessionsCatalog::kCountChunk);
    const std::string_view first(buffer, got);
    // The head must be summarized before countRest, because countRest overwrites the same buffer.
    result.head = summarizeHead(first.substr(0, headLength(first)), dirName);
    result.recordCount = static_cast<std::int64_t>(countByte(buffer, got));
    // Only a full first chunk can have more bytes behind it; a shorter one already reached the
    // end.
    if (got == SessionsCatalog::kCountChunk)
        result.recordCount += countRest(fd, buffer);
    ::close(fd);
    return result;
}

// A grown log: line feeds from its old end.
std::int64_t countFrom(const std::string& path, std::int64_t offset, char* buffer)
{
    // The caller adds this to the cached count; an unopenable log adds 0, keeping the old count.
    g_logReads.fetch_add(1, std::memory_order_relaxed);
    const int fd = files::openRegularFileForReading(path);
    if (fd < 0)
        return 0;
    if (offset > 0)
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET); // on failure counting starts at the beginning
    const std::int64_t count = countRest(fd, buffer);
    ::close(fd);
    return count;
}

// Whether `text` starts with `prefix` as whole user-perceived characters.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix)
{
    // Byte match first; the grapheme check below only decides whether the match ends between two
    // characters.
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    if (text.size() == prefix.size())
        return true;
    // The prefix must end on a character boundary: a combining mark after it would extend its last character.
    const std::string_view window = text.substr(0, std::min(text.size(), prefix.size() + 64));
    // Clustering a window of at most 64 bytes past the prefix is enough to see a mark attached to
    // its last character: for "Caveat:" followed by a combining mark, 7 clusters span more than 7
    // bytes, so the result is false.
    return text::graphemePrefix(window, text::graphemeCount(prefix)).size() == prefix.size();
}

// Each notice appears with both the ASCII and the typographic apostrophe or dash, so either
// spelling is filtered.
constexpr std::array<std::string_view, 7> kMetaPrefixes = {
    "Caveat:",
    "This session is being continued",
    "[Request interrupted",
    "You're receiving a short question",
    "You\u2019re receiving a short question",
    "Generate a 2-4 word title",
    "Generate a 2\u20134 word title",
};

struct ParsedTime {
    std::int64_t seconds = 0;  // since 1970, offset applied
    std::int64_t millis = 0;   // first three fraction digits
    bool moreFraction = false; // nonzero digits after the third
};

// Reads exactly `count` decimal digits at `at`; false when they run past the end or any is not a
// digit.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& value)
{
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Days since the Unix epoch for a proleptic Gregorian date: the year is taken as starting in
// March, so the leap day falls at its end, and it is then split into 400-year eras of 146097 days.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)".
std::optional<ParsedTime> parseInternetDateTime(std::string_view s)
{
    int year, month, day, hour, minute, second;
    // The fixed 19-character date and time part: only uppercase "T", and each field is exactly its
    // width.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-'
        || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute)
        || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Day limits follow the month and leap-year rule; a second of 60 is rejected.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    ParsedTime time;
    std::size_t at = 19;
    // Any number of fraction digits is accepted: ".5" gives 500 ms, ".1234" gives 123 ms with
    // moreFraction set, and ".1230" gives 123 ms without it; a "." with no digits fails.
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t begin = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            const std::size_t index = at - begin;
            if (index < 3)
                time.millis = time.millis * 10 + (s[at] - '0');
            else if (s[at] != '0')
                time.moreFraction = true;
            ++at;
        }
        if (at == begin)
            return std::nullopt;
        for (std::size_t index = at - begin; index < 3; ++index)
            time.millis *= 10;
    }
    std::int64_t offset = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int offsetHours, offsetMinutes;
        // The zone must be exactly "+HH:MM" or "-HH:MM" (or uppercase "Z"), and nothing may follow
        // it.
        if (!digits(s, at + 1, 2, offsetHours) || at + 3 >= s.size() || s[at + 3] != ':'
            || !digits(s, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: "+02:00" is 7200 s, so a local 10:00
        // becomes 08:00.
        offset = (offsetHours * 60 + offsetMinutes) * 60 * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size())
        return std::nullopt;
    time.seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600
                   + minute * 60 + second - offset;
    return time;
}

SessionTranscript parseTranscript(const std::string& path, std::string_view id, std::string_view dirName)
{
    SessionTranscript transcript;
    transcript.id = std::string(id);
    std::optional<std::string> cwd;
    g_logReads.fetch_add(1, std::memory_order_relaxed);
    if (auto reader = LineReader::open(path)) {
        std::size_t total = 0;
        std::string_view line;
        while (transcript.messages.size() < SessionsCatalog::kTranscriptMaxMessages
               && total < SessionsCatalog::kTranscriptBudget) {
            // Each line costs its bytes plus one; one that does not fit what is left ends the reading.
            const std::size_t maxLine = SessionsCatalog::kTranscriptBudget - total - 1;
            if (reader->next(line, maxLine) != LineReader::Status::line)
                break;
            total += line.size() + 1;
            auto record = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
            if (record.is_discarded() || !record.is_object())
                continue;
            // cwd comes from the first record carrying one, even a record that yields no message.
            if (!cwd)
                cwd = nonEmptyString(record, "cwd");
            const nlohmann::json* type = member(record, "type");
            const nlohmann::json* message = member(record, "message");
            if (!type || !type->is_string() || !message || !message->is_object())
                continue;
            const std::string& role = type->get_ref<const std::string&>();
            if (role != "user" && role != "assistant")
                continue;
            const std::string text = SessionsCatalog::extractText(member(*message, "content"));
            const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
            if (trimmed.empty() || SessionsCatalog::isMetaText(trimmed))
                continue;
            transcript.messages.push_back({role, std::string(trimmed),
                                           SessionsCatalog::epochMs(member(record, "timestamp"))});
        }
    }
    transcript.cwd = cwd ? *cwd : folderNameAsPath(dirName);
    // Unlike the listing, the project here is the plain last path component, with no worktree
    // suffix stripped.
    transcript.project = paths::lastComponent(transcript.cwd);
    return transcript;
}

} // namespace

std::filesystem::path SessionsCatalog::projectsRoot(const std::filesystem::path& homeFolder)
{
    return homeFolder / ".claude" / "projects";
}

std::vector<SessionSummary> SessionsCatalog::enumerate(std::int64_t limit, SessionsCache& cache,
                                                       const std::filesystem::path& projectsRoot)
{
    // Reads the cache file on the first listing only; later calls see the entries in memory.
    cache.load();
    const std::string root = projectsRoot.string();
    auto folders = listFolder(root);
    if (!folders)
        return {};

    std::vector<SessionSummary> summaries;
    std::unordered_set<std::string> seen;
    bool changed = false;
    std::unique_ptr<char[]> buffer; // one read buffer for every log this listing reads

    for (const DirEntry& folderEntry : *folders) {
        const std::string folder = paths::join(root, folderEntry.name);
        if (!isFolder(folder, folderEntry.type))
            continue;
        auto files = listFolder(folder);
        if (!files)
            continue;
        for (const DirEntry& fileEntry : *files) {
            const std::string& name = fileEntry.name;
            const std::size_t dot = name.rfind('.');
            // Only names with a non-empty stem and an exact "jsonl" extension count; ".jsonl"
            // alone is skipped.
            if (dot == std::string::npos || dot == 0 || std::string_view(name).substr(dot + 1) != "jsonl")
                continue;
            std::string path = paths::join(folder, name);
            // Marked as seen before the stat, so a log that fails to stat or is not a regular file
            // keeps its cache entry.
            seen.insert(path);
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const std::int64_t size = st.st_size;
            const std::int64_t mtime = mtimeMs(st);
            std::string id = name.substr(0, dot);

            auto cached = cache.get(path);
            // An unchanged size is taken as an unchanged log; the modification time is not
            // compared, but the summary reports the current one.
            if (cached && cached->size == size) {
                summaries.push_back({std::move(id), cached->cwd, cached->project, cached->title, mtime, cached->recordCount,
                                     cached->gitBranch});
                continue;
            }
            // The 1 MiB buffer is allocated only when some log must actually be read.
            if (!buffer)
                buffer.reset(new char[kCountChunk]);
            SessionsCache::Entry entry;
            entry.size = size;
            entry.mtimeMs = mtime;
            // Growth keeps the cached head and counts only the new bytes: a cached 1000-byte log
            // with 12 records that is now 1500 bytes gets 12 plus the line feeds in bytes 1000 to
            // 1499. A shrunk log, or a negative cached size, is read again from the start.
            if (cached && cached->size >= 0 && cached->size < size) {
                entry.recordCount = cached->recordCount + countFrom(path, cached->size, buffer.get());
                entry.cwd = std::move(cached->cwd);
                entry.project = std::move(cached->project);
                entry.title = std::move(cached->title);
                entry.gitBranch = std::move(cached->gitBranch);
            } else {
                Counted counted = summarizeAndCount(path, folderEntry.name, buffer.get());
                entry.recordCount = counted.recordCount;
                entry.cwd = std::move(counted.head.cwd);
                entry.project = std::move(counted.head.project);
                entry.title = std::move(counted.head.title);
                entry.gitBranch = std::move(counted.head.gitBranch);
            }
            summaries.push_back({std::move(id), entry.cwd, entry.project, entry.title, mtime, entry.recordCount,
                                 entry.gitBranch});
            cache.put(path, std::move(entry));
            changed = true;
        }
    }

    // Entries of logs no longer found are dropped; the file is written only when something was
    // dropped or stored.
    const bool dropped = cache.retainOnly(seen);
    if (dropped || changed)
        cache.persist();

    // Newest first; stable, so logs with equal times stay in listing order.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.lastModified > b.lastModified; });
    // A limit of 0 or less keeps nothing, but the scan and cache update above have already run.
    const std::size_t keep = limit <= 0 ? 0
                                        : static_cast<std::size_t>(
                                            std::min<std::int64_t>(limit, static_cast<std::int64_t>(summaries.size())));
    summaries.resize(keep);
    return summaries;
}


std::optional<SessionTranscript> SessionsCatalog::transcript(std::string_view id, const std::filesystem::path& projectsRoot)
{
    // The id names a file inside a project folder: anything but one plain component is unknown.
    if (!files::isPlainPathComponent(id))
        return std::nullopt;
    const std::string root = projectsRoot.string();
    auto entries = listFolder(root);
    if (!entries)
        return std::nullopt;
    const std::string fileName = std::string(id) + ".jsonl";
    for (const DirEntry& entry : *entries) {
        const std::string candidate = paths::join(paths::join(root, entry.name), fileName);
        struct stat st {};
        // Any existing path counts as a match; non-folder entries fail the stat because they
        // cannot contain the file.
        if (::stat(candidate.c_str(), &st) == 0)
            return parseTranscript(candidate, id, entry.name);
    }
    return std::nullopt;
}

std::string SessionsCatalog::extractText(const nlohmann::json* content)
{
    if (!content)
        return {};
    if (content->is_string())
        return content->get<std::string>();
    if (!content->is_array())
        return {};
    std::string text;
    bool first = true;
    // A single non-object element makes the whole content yield "", even if other blocks carry
    // text.
    for (const auto& block : *content) {
        if (!block.is_object())
            return {};
    }
    // Blocks other than "text" blocks with a string "text" are skipped; the rest are joined with
    // one line feed.
    for (const auto& block : *content) {
        const nlohmann::json* blockText = member(block, "text");
        if (!stringEquals(block, "type", "text") || !blockText || !blockText->is_string())
            continue;
        if (!first)
            text.push_back('\n');
        text.append(blockText->get_ref<const std::string&>());
        first = false;
    }
    return text;
}

bool SessionsCatalog::isMetaText(std::string_view text)
{
    // Markup test: "<" must be a cluster of its own, followed by a letter or by "/", "!" or "?",
    // so "<div", "</x" and "<!--" match but "< 5" and "<3" do not.
    if (text.size() >= 2 && text[0] == '<') {
        const auto clusters = text::graphemeClusters(text.substr(0, std::min<std::size_t>(text.size(), 256)));
        if (clusters.size() >= 2 && clusters[0] == "<") {
            const std::string& second = clusters[1];
            const char32_t c = text::decode(second).front();
            if (text::isLetter(c) || second == "/" || second == "!" || second == "?")
                return true;
        }
    }
    for (std::string_view prefix : kMetaPrefixes) {
        if (hasCharacterPrefix(text, prefix))
            return true;
    }
    // Text containing the deliverables sentence anywhere is meta, not only at its start.
    return text.find(kDeliverablesSentence) != std::string_view::npos;
}

std::optional<std::string> SessionsCatalog::firstUserTitle(const nlohmann::json& record)
{
    const nlohmann::json* message = member(record, "message");
    if (!message || !message->is_object())
        return std::nullopt;
    const std::string text = extractText(member(*message, "content"));
    const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || isMetaText(trimmed))
        return std::nullopt;
    // Trimmed text starts with a non-blank character, so its first line is not empty.
    const std::string_view line = text::trimSpacesAndTabs(trimmed.substr(0, trimmed.find_first_of("\r\n")));
    const std::string upToLimit = text::graphemePrefix(line, kTitleMaxCharacters);
    // A line of at most 80 characters is kept whole; a longer one keeps 79 characters plus "…", so
    // the title is still 80 characters.
    if (upToLimit.size() == line.size())
        return std::string(line);
    return text::graphemePrefix(line, kTitleMaxCharacters - 1) + "\u2026";
}

std::string SessionsCatalog::stripWorktreeSuffix(std::string_view name)
{
    // A trailing "-" plus a canonical UUID is removed; otherwise a last dash-separated part of 8
    // or more hex digits is removed, so "app-1a2b3c4d" gives "app" and "-1a2b3c4d" gives "".
    if (name.size() >= 37 && name[name.size() - 37] == '-' && isCanonicalUuid(name.substr(name.size() - 36)))
        return std::string(name.substr(0, name.size() - 37));
    const std::size_t dash = name.rfind('-');
    if (dash != std::string_view::npos) {
        const std::string_view tail = name.substr(dash + 1);
        if (tail.size() >= 8 && std::all_of(tail.begin(), tail.end(), isHex))
            return std::string(name.substr(0, dash));
    }
    return std::string(name);
}

std::string SessionsCatalog::cleanProject(std::string_view cwd, std::string_view dirName)
{
    // Walks the cwd components from last to first and keeps the first one that is neither empty
    // after stripping nor id-like, so "/work/app/0123456789ab" gives "app".
    const auto pieces = text::splitNonEmpty(cwd, '/');
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        std::string name = stripWorktreeSuffix(*it);
        if (!name.empty() && !isIdLike(name))
            return name;
    }
    // Falls back to the last piece of the decoded folder name (the raw name when it has none), and
    // finally to "session".
    const std::string fromFolder = folderNameAsPath(dirName);
    const auto folderPieces = text::splitNonEmpty(fromFolder, '/');
    std::string name = stripWorktreeSuffix(folderPieces.empty() ? std::string_view(dirName) : folderPieces.back());
    if (!name.empty() && !isIdLike(name))
        return name;
    return "session";
}

std::optional<std::int64_t> SessionsCatalog::epochMs(const nlohmann::json* value)
{
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    auto time = parseInternetDateTime(value->get_ref<const std::string&>());
    if (!time)
        return std::nullopt;
    // Truncated toward zero: before 1970 a fraction moves the time up to the next millisecond.
    if (time->seconds < 0 && (time->millis > 0 || time->moreFraction))
        return time->seconds * 1000 + time->millis + (time->moreFraction ? 1 : 0);
    return time->seconds * 1000 + time->millis;
}

// The counter is bumped before each open attempt, so opens that fail are counted too.
std::uint64_t SessionsCatalog::logReadsForTesting() { return g_logReads.load(); }

} // namespace tovi
