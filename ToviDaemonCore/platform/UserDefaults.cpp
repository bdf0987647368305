#include "platform/UserDefaults.hpp"

#include "platform/Files.hpp"
#include "platform/Paths.hpp"

namespace tovi {

UserDefaults::UserDefaults(std::filesystem::path file, Reader reader)
    : m_file(std::move(file))
    , m_reader(reader ? std::move(reader) : Reader([](const std::filesystem::path& path, std::uint64_t maxBytes) {
        return files::readRegularFileOnce(path, maxBytes);
    }))
{
}

void UserDefaults::loadLocked() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    const auto read = files::retryPassingReadErrors([this] { return m_reader(m_file, kMaxFileBytes); });
    if (!read.bytes) {
        if (read.error == files::ReadError::missing)
            return;
        // It may hold every setting and the tokens, and nothing is wrong with what it says: it is
        // left where it is and nothing writes over it until it can be read. Whoever owns the
        // process says so (the daemon stops, the application asks).
        m_readFailure = files::describeReadFailure(m_file, read, kMaxFileBytes);
        return;
    }
    auto parsed = nlohmann::json::parse(*read.bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // It holds the tokens: starting afresh would unpair every phone. The damaged file is kept
        // as it was, and what can still be read of it is written back at once, so that the next
        // start finds it too.
        m_damagedCopy = files::moveAsideCorrupt(m_file);
        if (!m_damagedCopy)
            return; // still in place: never written over
        m_values = salvageMembers(*read.bytes);
        if (!writeLocked())
            files::logLine("tovi-daemon: could not write " + m_file.string() + " again after salvaging it");
        return;
    }
    m_values = std::move(parsed);
}

std::optional<std::string> UserDefaults::readFailure() const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_readFailure;
}

std::optional<std::string> UserDefaults::retryRead()
{
    std::lock_guard lock(m_mutex);
    if (m_loaded && m_readFailure) {
        m_loaded = false;
        m_readFailure.reset();
        m_values = nlohmann::json::object();
    }
    loadLocked();
    return m_readFailure;
}

std::optional<std::filesystem::path> UserDefaults::damagedCopy() const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_damagedCopy;
}

nlohmann::json UserDefaults::salvageMembers(std::string_view text)
{
    nlohmann::json values = nlohmann::json::object();
    std::size_t at = text.find('{');
    if (at == std::string_view::npos)
        return values;
    // Splits the outer object at its own commas (outside strings and nested values) and reads each
    // member alone: one broken member, an extra comma or a cut-off end costs only what it touches.
    auto keep = [&](std::string_view member) {
        auto parsed = nlohmann::json::parse("{" + std::string(member) + "}", nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            for (auto& [key, value] : parsed.items())
                values[key] = value;
        }
    };
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t start = at + 1;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == '}')) {
            keep(text.substr(start, i - start));
            start = i + 1;
            if (c == '}')
                return values;
        }
    }
    keep(text.substr(start));
    return values;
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
    if (m_readFailure)
        return false;
    m_values[key] = std::move(value);
    return writeLocked();
}

bool UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    if (m_readFailure)
        return false;
    m_values.erase(key);
    return writeLocked();
}

} // namespace tovi
