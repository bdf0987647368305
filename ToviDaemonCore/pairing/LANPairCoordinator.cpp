/*
 * Tracks LAN pairing requests from phones in three maps keyed by a random hex id: state, expiry
 * time and normalised peer address, all guarded by m_lock. newRequest cleans the name, purges old
 * entries, applies the waiting limits and records a pending request. It then settles the request
 * by the auto-approve token, or hands it to the approver outside the lock. approve and reject only
 * move a pending request on, and state turns an overdue pending request into expired when it is
 * read. cleanupLocked drops an id from all three maps at once.
 */
#include "pairing/LANPairCoordinator.hpp"

#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tovi {
namespace {

bool isControlOrLineBreak(char32_t c)
{
    // C0 and C1 controls (tab, CR, LF, NEL among them) and the Unicode line and paragraph separators.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isBidiControl(char32_t c)
{
    // The bidirectional embeddings, overrides and isolates, with which a name could reorder the text
    // around it (an alert that reads backwards, a name posing as another phone's).
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isNameSpace(char32_t c)
{
    // The Unicode space separators: space, no-break space, ogham space mark, en quad through hair
    // space, narrow no-break space, medium mathematical space and ideographic space. U+200B lies
    // outside 0x2000-0x200A, so it is kept as an ordinary character.
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

} // namespace

LANPairCoordinator::LANPairCoordinator(Now now, ThisComputer::Sources computer)
    : m_now(std::move(now))
    , m_thisComputer(std::move(computer))
{
}

// Held weakly, so the coordinator never keeps the approver alive; newRequest locks it per request.
void LANPairCoordinator::setApprover(std::weak_ptr<LANPairApprover> approver)
{
    std::lock_guard lock(m_lock);
    m_approver = std::move(approver);
}

// An empty token switches the bearer path off. A nullopt snapshot means a matching bearer still
// leaves the request to the approver.
void LANPairCoordinator::setAutoApprove(std::string token, std::optional<LANPairApprovalPayload> snapshot)
{
    std::lock_guard lock(m_lock);
    m_autoApproveToken = std::move(token);
    m_pairingSnapshot = std::move(snapshot);
}

// Leaves the token as it is. Requests already ready keep the payload copied into their state; only
// later matching requests get this one.
void LANPairCoordinator::updatePairingSnapshot(LANPairApprovalPayload snapshot)
{
    std::lock_guard lock(m_lock);
    m_pairingSnapshot = std::move(snapshot);
}

std::optional<std::string> LANPairCoordinator::newRequest(std::string_view phoneName,
                                                          const std::optional<std::string>& bearer,
                                                          const std::string& peerAddress)
{
    // Name cleaning and address normalising need no shared state, so they run before the lock is
    // taken.
    const std::string name = cleanPhoneName(phoneName);
    const std::string peer = normalizedPeerAddress(peerAddress);
    std::shared_ptr<LANPairApprover> approver;
    std::string id;
    {
        std::lock_guard lock(m_lock);
        const Clock::time_point now = m_now();
        // Purging first keeps the maps bounded, because each new request is also a cleanup.
        cleanupLocked(now);
        if (waitingCountLocked(now) >= kMaxWaiting || waitingCountLocked(now, &peer) >= kMaxWaitingPerPeer)
            return std::nullopt;

        // generateID may throw; the lock_guard releases the lock during unwinding, and nothing has
        // been inserted yet.
        id = generateID();
        // All three maps receive the id together. cleanupLocked walks m_expiresAt, so the expiry
        // entry is what lets the other two be removed later.
        m_requests.insert_or_assign(id, LANPairState::pending());
        m_expiresAt.insert_or_assign(id, now + defaultTTL);
        m_peers.insert_or_assign(id, peer);
        // Taking a shared_ptr here keeps the approver alive for the call made after the lock is
        // released; it is null once the approver is gone.
        approver = m_approver.lock();

        // The token is consulted only when one is configured and the phone sent a non-empty
        // bearer; otherwise the request goes to the approver.
        if (!m_autoApproveToken.empty() && bearer && !bearer->empty()) {
            // The id lets its holder collect the token, so the log names only the phone.
            if (*bearer != m_autoApproveToken) {
                // A wrong bearer is refused at once, and the approver is never asked.
                m_requests.insert_or_assign(id, LANPairState::rejected());
                files::logLine("tovi-daemon: LAN pair rejected (bearer mismatch from \"" + name + "\")");
                // The id is still returned, so the phone can poll and learn it was rejected.
                return id;
            }
            // With a matching bearer but no snapshot, the request stays pending and falls through
            // to the approver below.
            if (m_pairingSnapshot) {
                m_requests.insert_or_assign(id, LANPairState::ready(*m_pairingSnapshot));
                files::logLine("tovi-daemon: LAN pair auto-approved (matching --auto-approve-token from \"" + name + "\")",
                               LineSink::Level::info);
                return id;
            }
        }
    }

    // Outside the lock, so the approver may answer straight away.
    if (approver)
        approver->requestLANPairApproval(id, name, peer);
    else
        files::logLine("tovi-daemon: LAN pair request with no approver wired up; ignoring");
    // Without an approver, the request stays pending and is read as expired after defaultTTL.
    return id;
}

// Unknown ids, and requests already ready, rejected or expired, are left untouched.
void LANPairCoordinator::approve(const std::string& id, LANPairApprovalPayload payload)
{
    std::lock_guard lock(m_lock);
    auto it = m_requests.find(id);
    if (it != m_requests.end() && it->second.isPending())
        it->second = LANPairState::ready(std::move(payload));
}

void LANPairCoordinator::reject(const std::string& id)
{
    std::lock_guard lock(m_lock);
    auto it = m_requests.find(id);
    if (it != m_requests.end() && it->second.isPending())
        it->second = LANPairState::rejected();
}

std::optional<LANPairState> LANPairCoordinator::state(const std::string& id)
{
    std::lock_guard lock(m_lock);
    const Clock::time_point now = m_now();
    // Cleaning first makes an id past its expiry plus kCleanupGrace come back as nullopt rather
    // than as a stale state.
    cleanupLocked(now);
    auto it = m_requests.find(id);
    if (it == m_requests.end())
        return std::nullopt;
    if (it->second.isPending()) {
        auto expiry = m_expiresAt.find(id);
        // The comparison is strict, so at exactly its expiry time a request still reads as
        // pending. Once expired is written back, later reads stay expired and approve or reject
        // ignore it.
        if (expiry != m_expiresAt.end() && expiry->second < now)
            it->second = LANPairState::expired();
    }
    return it->second;
}

void LANPairCoordinator::cleanup()
{
    std::lock_guard lock(m_lock);
    cleanupLocked(m_now());
}

void LANPairCoordinator::cleanupLocked(Clock::time_point now)
{
    // A pending request past its grace goes too: nobody polls it any more, and keeping it would
    // let unanswered requests pile up for the life of the process.
    for (auto it = m_expiresAt.begin(); it != m_expiresAt.end();) {
        // Example: a request that expires at t=60 s is removed by the first call after t=360 s,
        // whatever its state.
        if (it->second + kCleanupGrace < now) {
            m_requests.erase(it->first);
            m_peers.erase(it->first);
            it = m_expiresAt.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts pending entries whose expiry is still ahead. With a peer given, it counts only those
// recorded for that exact normalised address; an id with no expiry entry is not counted.
std::size_t LANPairCoordinator::waitingCountLocked(Clock::time_point now, const std::string* peer) const
{
    std::size_t count = 0;
    for (const auto& [id, state] : m_requests) {
        if (!state.isPending())
            continue;
        if (peer) {
            const auto from = m_peers.find(id);
            if (from == m_peers.end() || from->second != *peer)
                continue;
        }
        auto expiry = m_expiresAt.find(id);
        if (expiry != m_expiresAt.end() && expiry->second > now)
            ++count;
    }
    return count;
}

std::string LANPairCoordinator::cleanPhoneName(std::string_view phoneName)
{
    // Controls and line breaks separate words like spaces do; every run of white space becomes one
    // space, none at either end.
    std::u32string kept;
    bool spacePending = false;
    // Example: "  My\tPhone\n" gives "My Phone". Bidi controls are skipped without touching
    // spacePending, so "a<U+202E>b" gives "ab".
    for (char32_t c : text::decode(text::sanitizeUtf8(phoneName))) {
        if (isBidiControl(c))
            continue;
        if (isControlOrLineBreak(c) || isNameSpace(c)) {
            // The flag is set only after something has been kept, which drops leading white space.
            spacePending = !kept.empty();
            continue;
        }
        // The pending space is written only before a following kept character, so trailing white
        // space never appears.
        if (spacePending)
            kept.push_back(U' ');
        spacePending = false;
        kept.push_back(c);
    }
    return text::graphemePrefix(text::encode(kept), kMaxPhoneNameLength);
}

std::string LANPairCoordinator::generateID()
{
    // Takes 16 bytes from OpenSSL's generator. A failure throws instead of producing a weaker id.
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no secure random bytes for a LAN pairing id");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first, so byte 0xA7 becomes "a7" and every id is exactly 32 lower-case hex
        // characters.
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0x0F]);
    }
    return id;
}

} // namespace tovi
