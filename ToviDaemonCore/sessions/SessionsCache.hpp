#pragma once
// What the session listing learnt about each log, keyed by the log's absolute path, persisted as
// compact JSON in one file ("sessions-cache.json" of the data folder for the programs). The file is read once, on the first
// load(); a file that is missing or does not fit leaves the cache empty and is replaced by the next
// persist(). Thread-safe: a mutex makes each lookup, store and clean-up atomic; it is never held
// while a log is read or while the file is written.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tovi {

class SessionsCache {
public:
    struct Entry {
        std::int64_t size = 0;        // the log's size when the entry was made
        std::int64_t mtimeMs = 0;     // stored, never consulted
        std::int64_t recordCount = 0; // line feeds in the first `size` bytes
        std::string cwd;
        std::string project;
        std::string title;
        std::optional<std::string> gitBranch;
        bool operator==(const Entry&) const = default;
    };

    // `file`: where the entries are kept (DataFolders::sessionsCache for the programs).
    explicit SessionsCache(std::filesystem::path file);
    SessionsCache(const SessionsCache&) = delete;
    SessionsCache& operator=(const SessionsCache&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // The first call reads the file (blocking other callers meanwhile); later calls do nothing.
    void load();
    std::optional<Entry> get(const std::string& logPath) const;
    void put(const std::string& logPath, Entry entry);
    // Drops every entry whose path is not in `seen`; true when any was dropped.
    bool retainOnly(const std::unordered_set<std::string>& seen);
    std::size_t size() const;

    // Writes a copy of the entries atomically (creating the folder); failures are ignored.
    void persist() const;

private:
    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    bool m_loaded = false;
};

} // namespace tovi
