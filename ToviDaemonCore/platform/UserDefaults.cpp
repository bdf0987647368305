#include "platform/UserDefaults.hpp"

#include "platform/Files.hpp"
#include "platform/Paths.hpp"

namespace tovi {

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
}

UserDefaults& UserDefaults::shared()
{
    static UserDefaults* defaults = new UserDefaults(paths::configFolder() / "defaults.json");
    return *defaults;
}

void UserDefaults::loadLocked() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    auto read = files::readRegularFile(m_file, 64ull << 20);
    if (!read.bytes) {
        if (read.error != files::ReadError::missing)
            files::moveAsideCorrupt(m_file);
        return;
    }
    auto parsed = nlohmann::json::parse(*read.bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // It holds the tokens: overwriting it would unpair every phone.
        files::moveAsideCorrupt(m_file);
        return;
    }
    m_values = std::move(parsed);
}

bool UserDefaults::writeLocked() const
{
    if (m_file.has_parent_path())
        paths::ensureUserFolder(m_file.parent_path());
    return files::atomicWrite(m_file, m_values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> UserDefaults::integerValue(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<std::int64_t>();
}

bool UserDefaults::set(const std::string& key, nlohmann::json value)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_values[key] = std::move(value);
    return writeLocked();
}

bool UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_values.erase(key);
    return writeLocked();
}

} // namespace tovi
