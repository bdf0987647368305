/*
 * Counts open connections per peer key in a map guarded by one mutex. admit() works out the key
 * and limit, then raises the key's count or refuses. It returns a handle whose destructor calls
 * release(), which lowers the count and erases the entry at zero. A PeerConnections must be owned
 * by a shared_ptr, because admit() calls shared_from_this().
 */
#include "http/PeerConnections.hpp"

namespace tovi {

PeerConnections::PeerConnections(std::size_t maxPerPeer, std::size_t maxPerLocalPeer)
    : m_maxPerPeer(maxPerPeer)
    , m_maxPerLocalPeer(maxPerLocalPeer)
{
}

asio::ip::address PeerConnections::countedAs(const asio::ip::address& peer)
{
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    return peer;
}

std::size_t PeerConnections::limitFor(const asio::ip::address& peer) const
{
    const asio::ip::address counted = countedAs(peer);
    const bool local = counted.is_v4() ? counted.to_v4() == asio::ip::address_v4::loopback()
                                       : counted.to_v6() == asio::ip::address_v6::loopback();
    return local ? m_maxPerLocalPeer : m_maxPerPeer;
}

std::shared_ptr<void> PeerConnections::admit(const asio::ip::address& peer)
{
    const std::string key = countedAs(peer).to_string();
    const std::size_t limit = limitFor(peer);
    {
        std::lock_guard lock(m_mutex);
        // operator[] creates a zero entry for a new key; when the limit is zero that fresh entry
        // is erased again, so the map never keeps a zero count.
        std::size_t& open = m_open[key];
        if (open >= limit) {
            if (open == 0)
                m_open.erase(key);
            return nullptr;
        }
        ++open;
    }
    // The slot keeps the counter alive, so a connection that outlives the server still gives it
    // back safely.
    struct Slot {
        std::shared_ptr<PeerConnections> owner;
        std::string key;
        ~Slot() { owner->release(key); }
    };
    // The handle's type is void, so a holder can only keep it or drop it; dropping the last copy
    // runs ~Slot and gives the slot back.
    return std::shared_ptr<Slot>(new Slot{shared_from_this(), key}); // built in place: one release
}

void PeerConnections::release(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(key);
    if (found == m_open.end())
        return;
    // A key that is not present is ignored; otherwise reaching zero erases the entry, which keeps
    // the map free of zero counts.
    if (--found->second == 0)
        m_open.erase(found);
}

std::size_t PeerConnections::openCountForTesting(const asio::ip::address& peer) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(countedAs(peer).to_string());
    return found == m_open.end() ? 0 : found->second;
}

} // namespace tovi
