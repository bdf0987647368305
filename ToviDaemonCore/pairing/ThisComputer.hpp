#pragma once
// What the pairing routes know about the computer they run on: whether a peer address is one of
// its own (the loopback ranges and every address on its interfaces) and whether a Host header
// names it (an IP literal, its host name, that name + ".local", or the name the mDNS responder
// currently holds). The interface addresses are read again when they are older than
// kAddressesMaxAge, so a new or changed interface counts within seconds. Thread-safe; reading the
// interfaces (getifaddrs) takes a moment and happens under the lock, on the caller's thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class ThisComputer {
public:
    using Clock = std::chrono::steady_clock;

    struct Sources {
        // The addresses on this computer's interfaces, as text.
        std::function<std::vector<std::string>()> interfaceAddresses;
        // This computer's host name ("" when unknown).
        std::function<std::string()> hostName;
        std::function<Clock::time_point()> now;
    };
    // getifaddrs, gethostname and the steady clock.
    static Sources systemSources();

    static constexpr std::chrono::seconds kAddressesMaxAge{3};

    explicit ThisComputer(Sources sources = systemSources());
    ThisComputer(const ThisComputer&) = delete;
    ThisComputer& operator=(const ThisComputer&) = delete;

    // True for 127.0.0.0/8, ::1, their IPv4-mapped forms and any address on an interface here.
    bool ownsAddress(std::string_view peerAddress);
    // The Host header's value as the pairing routes admit it: port removed, case and one trailing
    // dot ignored; an IPv4 literal, a bracketed IPv6 literal or one of this computer's names.
    bool admitsHost(std::string_view host) const;
    // The host name the mDNS responder holds now (after a collision rename), "" when none.
    void setAdvertisedHostName(std::string name);

private:
    const Sources m_sources;
    mutable std::mutex m_mutex;           // guards every field below
    std::vector<std::string> m_addresses; // normalised (IPv4-mapped as IPv4)
    std::optional<Clock::time_point> m_readAt;
    std::string m_advertisedName;
};

// An IP address as text in the form peers are compared in: IPv4-mapped IPv6 as its IPv4 address;
// the text itself when it is not an address.
std::string normalizedPeerAddress(std::string_view address);

} // namespace tovi
