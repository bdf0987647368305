#pragma once
// How many connections each peer address holds open, so that one host cannot take every
// descriptor: a connection above its peer's limit is refused at accept. An IPv4-mapped IPv6
// address counts as the IPv4 address. 127.0.0.1 and ::1 (the tunnel's relay and the application
// itself) have a larger limit; every other address, other loopback ones included, the common one.
// Thread-safe: slots are taken on the accepting loop and given back on the connection's.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <asio/ip/address.hpp>

namespace tovi {

class PeerConnections : public std::enable_shared_from_this<PeerConnections> {
public:
    PeerConnections(std::size_t maxPerPeer, std::size_t maxPerLocalPeer);

    // A slot for one more connection of `peer`, given back when the last copy of the returned
    // handle goes; null when the peer already holds its limit.
    std::shared_ptr<void> admit(const asio::ip::address& peer);

    // The address a peer is counted under: IPv4-mapped addresses as IPv4.
    static asio::ip::address countedAs(const asio::ip::address& peer);
    std::size_t limitFor(const asio::ip::address& peer) const;
    std::size_t openCountForTesting(const asio::ip::address& peer) const;

private:
    void release(const std::string& key);

    const std::size_t m_maxPerPeer;
    const std::size_t m_maxPerLocalPeer;
    mutable std::mutex m_mutex;
    std::map<std::string, std::size_t> m_open; // guarded by m_mutex; no entry for a count of zero
};

} // namespace tovi
