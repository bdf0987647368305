#pragma once
// Keeps the LAN pairing requests of this process and their states. A phone's request is recorded
// as pending and handed to the approver (held weakly, called outside the lock); the approver's
// answer makes it ready or rejected, and a pending request read after its 60 seconds is expired.
// Thread-safe: every operation takes the one lock for its body and returns without blocking on
// anything else. Answered and expired entries are dropped 300 s after their expiry, as requests
// come in. At most kMaxWaitingPerPeer requests of one peer address, and kMaxWaiting in all, wait
// for an answer at once, so one host cannot crowd out the phones.
#include "pairing/LANPairApprovalPayload.hpp"
#include "pairing/LANPairApprover.hpp"
#include "pairing/LANPairState.hpp"
#include "pairing/ThisComputer.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

class LANPairCoordinator {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Lifetime of a pending request.
    static constexpr std::chrono::seconds defaultTTL{60};
    // How long an answered or expired request stays readable after its expiry time.
    static constexpr std::chrono::seconds kCleanupGrace{300};
    // Pending requests younger than defaultTTL that may wait at once; newRequest refuses beyond.
    static constexpr std::size_t kMaxWaiting = 16;
    // Of those, the requests one peer address (IPv4-mapped counted as IPv4) may have waiting.
    static constexpr std::size_t kMaxWaitingPerPeer = 2;
    // User-perceived characters kept of a phone name.
    static constexpr std::size_t kMaxPhoneNameLength = 64;

    explicit LANPairCoordinator(Now now = Clock::now, ThisComputer::Sources computer = ThisComputer::systemSources());
    LANPairCoordinator(const LANPairCoordinator&) = delete;
    LANPairCoordinator& operator=(const LANPairCoordinator&) = delete;

    void setApprover(std::weak_ptr<LANPairApprover> approver);
    void setAutoApprove(std::string token, std::optional<LANPairApprovalPayload> snapshot);
    void updatePairingSnapshot(LANPairApprovalPayload snapshot);

    // Records a pending request from `peerAddress` and asks the approver (on this thread, outside
    // the lock). The new request's id, or nullopt when kMaxWaiting requests in all, or
    // kMaxWaitingPerPeer of this peer, are already waiting.
    std::optional<std::string> newRequest(std::string_view phoneName, const std::optional<std::string>& bearer,
                                          const std::string& peerAddress);
    // Only a pending request changes; anything else is ignored.
    void approve(const std::string& id, LANPairApprovalPayload payload);
    void reject(const std::string& id);
    // nullopt for an unknown id; an overdue pending request becomes expired here.
    std::optional<LANPairState> state(const std::string& id);
    // Drops every request whose expiry time lies more than kCleanupGrace in the past.
    void cleanup();

    // The phone name as it is passed on: control characters and line breaks become spaces, every run
    // of white space one space (none at either end), bidirectional embeddings, overrides and isolates
    // (U+202A-202E, U+2066-2069) are dropped; at most kMaxPhoneNameLength user-perceived characters.
    static std::string cleanPhoneName(std::string_view phoneName);

    // The computer the routes run on: own addresses and names.
    ThisComputer& thisComputer() { return m_thisComputer; }

private:
    static std::string generateID();
    void cleanupLocked(Clock::time_point now);
    // Waiting requests in all, or of one (normalised) peer address.
    std::size_t waitingCountLocked(Clock::time_point now, const std::string* peer = nullptr) const;

    const Now m_now;
    std::mutex m_lock; // guards every field below
    std::map<std::string, LANPairState> m_requests;
    std::map<std::string, Clock::time_point> m_expiresAt;
    std::map<std::string, std::string> m_peers; // request id -> normalised peer address
    std::weak_ptr<LANPairApprover> m_approver;
    std::string m_autoApproveToken;
    std::optional<LANPairApprovalPayload> m_pairingSnapshot;
    ThisComputer m_thisComputer;
};

} // namespace tovi
