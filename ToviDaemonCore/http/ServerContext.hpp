#pragma once
// The values every connection of one server shares (configuration, index, dispatcher, limits,
// seams for tests), and the server's named limits. Built by Server before it runs and read by the
// connections' handlers on their loop threads; it lives as long as the server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/Config.hpp"

namespace tovi {

class ProjectIndex;
class Dispatcher;
class LANPairCoordinator;
class KeepAwakeBridge;
class ChannelSSESink;
class RunJournalRegistry;
class HTTPHandler;
class ServerCredentials;
class StreamBacklogs;
class NoteStore;
class ArtifactStore;
class SessionsCache;
class UserDefaults;
struct RunServices;

// Open connections one peer address may hold; a connection above it is closed at accept, unanswered.
inline constexpr std::size_t kMaxConnectionsPerPeer = 256;
// The same for 127.0.0.1 and ::1: the tunnel's relay and the application itself.
inline constexpr std::size_t kMaxConnectionsPerLocalPeer = 4096;

// What one event-stream connection may queue for a client that reads slowly; above it the stream
// is closed and the client resumes from the journal. Well below the journal's retained 8 MiB, so
// the frame the client read last (behind this backlog and the socket buffers) is still retained.
inline constexpr std::size_t kMaxStreamBacklogBytes = 2 * 1024 * 1024;
// What all event-stream connections of one server may queue together; above it the stream
// furthest behind is closed.
inline constexpr std::size_t kMaxStreamBacklogTotalBytes = 32 * 1024 * 1024;

namespace testing {
class PeerAddressSeam;
}

// The peer address every request of a server reports in place of its socket's, for tests that
// reach the server over loopback but must look like a phone on the network. Only the test support
// class PeerAddressSeam can set it; the programs never do, so they always see the real peer.
class PeerAddressForTesting {
public:
    const std::string& address() const { return m_address; } // "": the socket's own peer

private:
    friend class testing::PeerAddressSeam;
    std::string m_address;
};

// Limits and periods of the server; tests shorten the periods.
struct ServerLimits {
    std::size_t maxHeadBytes = 64 * 1024;
    std::uint64_t maxBodyBytes = 1024 * 1024;
    std::uint64_t maxUploadBytes = 26'214'400;
    std::chrono::milliseconds headTimeout{30'000};         // also from accept until the first request's head
    std::chrono::milliseconds idleTimeout{300'000};        // between requests
    std::chrono::milliseconds bodyProgressTimeout{30'000}; // the longest wait for the next body byte
    std::chrono::milliseconds bodyTimeout{300'000};        // the whole body, from the end of the head
    std::chrono::milliseconds writeStallTimeout{60'000};   // output waiting, and the peer takes nothing
    std::size_t maxUnsentOutputBytes = 256 * 1024;         // above it, reading and parsing pause
    std::chrono::milliseconds drainAfterRefusal{2'000};
    std::chrono::milliseconds heartbeatPeriod{15'000};
    std::size_t maxStreamBacklogBytes = kMaxStreamBacklogBytes;
    std::size_t maxStreamBacklogTotalBytes = kMaxStreamBacklogTotalBytes;
    std::size_t maxConnectionsPerPeer = kMaxConnectionsPerPeer;
    std::size_t maxConnectionsPerLocalPeer = kMaxConnectionsPerLocalPeer;
};

// The stores a server serves and archives into, and what its runs use; each must outlive the
// server and every run it started. The programs pass the ones they built, tests their own.
struct ServerStores {
    RunJournalRegistry& journals; // what run requests create and resumes look up
    NoteStore& notes;
    ArtifactStore& artifacts;
    SessionsCache& sessions; // what the session listing learnt about each log
    UserDefaults& settings;  // the revoked phones that may start no run
    const RunServices& runs; // the data folders, the login-shell PATH, the push relay, the completion hook
};

// The server's values, shared by every connection of one server (they live as long as it runs).
struct ServerContext {
    Config config;
    ProjectIndex& index;
    Dispatcher& dispatcher;
    double startedAt = 0;                             // milliseconds since 1970, read from nowMilliseconds()
    LANPairCoordinator* lanPairCoordinator = nullptr; // absent: the pairing routes answer 404
    KeepAwakeBridge& keepAwake;
    ServerLimits limits;
    ServerStores stores;
    // Tried after authorization, before the route table; true when it answered the request.
    std::function<bool(HTTPHandler&)> routeForTesting;
    // Owns `dispatcher` when set: a run start still queued keeps it alive after the server is gone.
    std::shared_ptr<Dispatcher> dispatcherOwner;
    // The tokens requests are checked against, changeable while the server runs. Server always
    // sets it; a context built by hand without it checks `config`'s tokens.
    std::shared_ptr<ServerCredentials> credentials;
    PeerAddressForTesting peerAddressForTesting;
    // Called on the loop thread, before the route runs, for each request whose token was accepted
    // from another computer (see HTTPHandler::fromAnotherComputer). Must return at once.
    std::function<void()> remoteAccessAccepted;
    // The backlog of every event stream, bounded in sum. Server always sets it; without it only
    // each stream's own bound applies.
    std::shared_ptr<StreamBacklogs> streamBacklogs;

    // The wall clock startedAt and the uptime are read on: milliseconds since 1970, to the microsecond.
    static double nowMilliseconds();
};

} // namespace tovi
