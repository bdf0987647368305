/*
 * Holds cache entries keyed by log path in a map guarded by one mutex, and saves them as one JSON
 * object in a file. load() reads the file once per object; a missing or unreadable file, or any
 * malformed entry, leaves the map as it was. A successful load replaces the whole map, so it
 * belongs before any put(). persist() snapshots the map under the mutex, then replaces the file
 * atomically.
 */
#include "sessions/SessionsCache.hpp"

#include "platform/Files.hpp"
#include "platform/JsonText.hpp"
#include "platform/Paths.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace tovi {
namespace {

// All or nothing: one entry with a missing or wrongly typed field rejects the whole file, so a
// partial map is never used. The three counters must be JSON integers; a float such as 12.0 fails.
std::optional<std::unordered_map<std::string, SessionsCache::Entry>> decode(const std::string& bytes)
{
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    std::unordered_map<std::string, SessionsCache::Entry> entries;
    entries.reserve(json.size());
    for (const auto& [path, value] : json.items()) {
        if (!value.is_object())
            return std::nullopt;
        SessionsCache::Entry entry;
        for (auto [key, field] : {std::pair{"size", &entry.size}, std::pair{"mtimeMs", &entry.mtimeMs},
                                  std::pair{"recordCount", &entry.recordCount}}) {
            auto it = value.find(key);
            if (it == value.end() || !it->is_number_integer())
                return std::nullopt;
            *field = it->get<std::int64_t>();
        }
        for (auto [key, field] :
             {std::pair{"cwd", &entry.cwd}, std::pair{"project", &entry.project}, std::pair{"title", &entry.title}}) {
            auto it = value.find(key);
            if (it == value.end() || !it->is_string())
                return std::nullopt;
            *field = it->get<std::string>();
        }
        // An absent or null "gitBranch" leaves the branch unset, but any other non-string rejects
        // the file.
        if (auto it = value.find("gitBranch"); it != value.end() && !it->is_null()) {
            if (!it->is_string())
                return std::nullopt;
            entry.gitBranch = it->get<std::string>();
        }
        entries.emplace(path, std::move(entry));
    }
    return entries;
}

} // namespace

SessionsCache::SessionsCache(std::filesystem::path file)
    : m_file(std::move(file))
{
}

void SessionsCache::load()
{
    std::lock_guard lock(m_mutex);
    // Only the first call reads the file; later calls return even when that read failed.
    if (m_loaded)
        return;
    m_loaded = true;
    auto read = files::readRegularFile(m_file);
    if (!read.bytes)
        return;
    if (auto entries = decode(*read.bytes))
        m_entries = std::move(*entries);
}

std::optional<SessionsCache::Entry> SessionsCache::get(const std::string& logPath) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(logPath);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

void SessionsCache::put(const std::string& logPath, Entry entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(logPath, std::move(entry));
}

bool SessionsCache::retainOnly(const std::unordered_set<std::string>& seen)
{
    std::lock_guard lock(m_mutex);
    const std::size_t before = m_entries.size();
    // True when at least one entry was dropped; for example, entries for a, b and c with seen {a,
    // b} drop c and return true.
    std::erase_if(m_entries, [&](const auto& item) { return !seen.count(item.first); });
    return m_entries.size() < before;
}

std::size_t SessionsCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void SessionsCache::persist() const
{
    // Copying under the lock keeps the JSON building and the disk write from blocking other
    // callers.
    std::vector<std::pair<std::string, Entry>> copy;
    {
        std::lock_guard lock(m_mutex);
        copy.assign(m_entries.begin(), m_entries.end());
    }
    nlohmann::json json = nlohmann::json::object();
    for (auto& [path, entry] : copy) {
        nlohmann::json value = {{"size", entry.size}, {"mtimeMs", entry.mtimeMs}, {"recordCount", entry.recordCount},
                                {"cwd", entry.cwd},   {"project", entry.project}, {"title", entry.title}};
        if (entry.gitBranch)
            value["gitBranch"] = *entry.gitBranch;
        json[path] = std::move(value);
    }
    // A bare file name has no parent, so no folder is created for it.
    if (m_file.has_parent_path())
        paths::ensureUserFolder(m_file.parent_path());
    files::atomicWrite(m_file, compactJSON(json));
}

} // namespace tovi
