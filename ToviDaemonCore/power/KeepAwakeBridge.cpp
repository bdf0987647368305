/*
 * Routes keep-awake reads and writes through two callbacks guarded by one mutex. The constructors
 * that take defaults fill an empty callback with storedFlag() or persistFlag() on that store.
 * install() swaps both callbacks under the same lock that isEnabled() and setEnabled() hold while
 * calling them.
 */
#include "power/KeepAwakeBridge.hpp"

#include <string>

namespace tovi {

KeepAwakeBridge::KeepAwakeBridge(Reader reader, Writer writer, UserDefaults& defaults)
    : m_reader(reader ? std::move(reader) : Reader([&defaults] { return storedFlag(defaults); }))
    , m_writer(writer ? std::move(writer) : Writer([&defaults](bool on) { persistFlag(on, defaults); }))
{
}

KeepAwakeBridge::KeepAwakeBridge(UserDefaults& defaults)
    : KeepAwakeBridge({}, {}, defaults)
{
}

KeepAwakeBridge::KeepAwakeBridge(Reader reader, Writer writer)
    : m_reader(std::move(reader))
    , m_writer(std::move(writer))
{
}

void KeepAwakeBridge::install(Reader reader, Writer writer)
{
    std::lock_guard lock(m_mutex);
    m_reader = std::move(reader);
    m_writer = std::move(writer);
}

bool KeepAwakeBridge::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    // With no reader, as after the two-callback constructor given an empty one, the switch reads
    // as off.
    return m_reader ? m_reader() : false;
}

void KeepAwakeBridge::setEnabled(bool on)
{
    std::lock_guard lock(m_mutex);
    if (m_writer)
        m_writer(on);
}

bool KeepAwakeBridge::storedFlag(UserDefaults& defaults)
{
    auto stored = defaults.value(std::string(kDefaultsKey));
    if (!stored || stored->is_null())
        return true;
    if (stored->is_boolean())
        return stored->get<bool>();
    // Any non-zero number is on, so 0.5 counts as on.
    if (stored->is_number())
        return stored->get<double>() != 0;
    if (stored->is_string()) {
        // Text reads as on when it starts (after blanks and a sign) with Y, T or a digit 1-9.
        const std::string& text = stored->get_ref<const std::string&>();
        std::size_t i = text.find_first_not_of(" \t\n");
        if (i != std::string::npos && (text[i] == '+' || text[i] == '-'))
            ++i;
        // Leading zeros are skipped: " -007" stops at '7' and reads as on, while "00" runs off the
        // end and reads as off.
        while (i < text.size() && text[i] == '0')
            ++i;
        return i < text.size() && std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
    }
    // Arrays and objects read as off.
    return false;
}

void KeepAwakeBridge::persistFlag(bool on, UserDefaults& defaults) { defaults.set(std::string(kDefaultsKey), on); }

} // namespace tovi
