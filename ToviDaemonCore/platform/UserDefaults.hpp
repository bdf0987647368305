#pragma once
// The user defaults: one JSON object in $XDG_CONFIG_HOME/Tovi/defaults.json under dotted keys
// ("tovi.keepAwake"), shared by the application and the daemon. Values keep their JSON kind (a
// number stored as text stays text). The file is read once, on first use; every change is
// written through atomically (mode 0600). A file that exists but does not parse (a hand edit with
// one comma too many) is kept aside as name + ".corrupt-" + UTC time, every member that can still
// be read on its own is kept, and the file is written again with them at once. A file that cannot
// be read at all (permission denied, a read error, a folder in its place, over 64 MiB) is not
// damage: it stays as it is, reads see no values, and every write is refused until retryRead()
// reads it. Out of descriptors or memory and interrupted calls are retried for a moment first.
// Thread-safe.
#include "platform/Files.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

class UserDefaults {
public:
    // Reads the file once, with no retry of its own; the stock one is files::readRegularFile.
    using Reader = std::function<files::ReadResult(const std::filesystem::path&, std::uint64_t maxBytes)>;
    static constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

    explicit UserDefaults(std::filesystem::path file, Reader reader = {});
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The programs' file, in paths::configFolder(); each program builds one UserDefaults on it
    // where it is wired and hands it out from there.
    static constexpr const char* kFileName = "defaults.json";

    std::optional<nlohmann::json> value(const std::string& key) const;
    // Typed reads: nullopt when the key is absent or holds another kind.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;

    // Stores and writes through; false when the file could not be written (the value is kept in
    // memory), or when it could not be read (nothing changes, in memory or on disk).
    bool set(const std::string& key, nlohmann::json value);
    bool remove(const std::string& key);

    // Why the file could not be read: "cannot read <file>: Permission denied". None when it was
    // read, was missing or was damaged. Loads first. Nothing is logged here: the caller tells.
    std::optional<std::string> readFailure() const;
    // After a failed read, reads the file again (a missing or damaged file is then handled as at
    // a first read); otherwise does nothing. Returns readFailure().
    std::optional<std::string> retryRead();

    const std::filesystem::path& file() const { return m_file; }

    // When this load found the file damaged: where the damaged file was kept aside. Loads first.
    std::optional<std::filesystem::path> damagedCopy() const;

    // The members of a damaged JSON object text that can still be read, each on its own (a later
    // one replaces an earlier one with the same key); an empty object when there is none.
    static nlohmann::json salvageMembers(std::string_view text);

private:
    void loadLocked() const;
    bool writeLocked() const;

    const std::filesystem::path m_file;
    const Reader m_reader;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable nlohmann::json m_values = nlohmann::json::object();
    mutable std::optional<std::filesystem::path> m_damagedCopy;
    mutable std::optional<std::string> m_readFailure;
};

} // namespace tovi
