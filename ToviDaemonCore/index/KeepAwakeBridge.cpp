/*
 * Keeps one boolean flag behind a replaceable reader and writer. By default both use UserDefaults
 * under kDefaultsKey, where an unset value reads as true. Every call holds one mutex, including
 * the call into the reader or writer.
 */
#include "index/KeepAwakeBridge.hpp"

#include <string>

namespace tovi {

// The fallback lambdas capture `defaults` by reference, so it must outlive the bridge.
KeepAwakeBridge::KeepAwakeBridge(Reader reader, Writer writer, UserDefaults& defaults)
    : m_reader(reader ? std::move(reader) : Reader([&defaults] { return storedFlag(defaults); }))
    , m_writer(writer ? std::move(writer) : Writer([&defaults](bool on) { persistFlag(on, defaults); }))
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
    // An empty reader, which install() can set, reads as false.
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
    return defaults.boolValue(std::string(kDefaultsKey)).value_or(true);
}

void KeepAwakeBridge::persistFlag(bool on, UserDefaults& defaults)
{
    defaults.set(std::string(kDefaultsKey), on);
}

} // namespace tovi
