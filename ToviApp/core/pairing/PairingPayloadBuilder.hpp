#pragma once
// Decides what a phone is handed when it pairs, for the QR code and for an approved LAN request
// alike: with a rendezvous registration the device id and the rendezvous token (version 2), else
// the running server's own token (version 1); the public URL, else this computer's address on the
// default route with the running server's port. GUI thread (it reads the settings and the client).
#include "core/pairing/PairingPayload.hpp"
#include "core/reachability/DefaultRouteAddress.hpp"

#include <QString>

#include <functional>
#include <optional>

namespace tovi {
class ServerCredentials;
}

namespace tovi::app {

class AppConfig;
class Clock;
class Rendezvous;
class ServerStatusReader;

// Everything the decision reads, gathered first so a table can test it.
struct PairingFacts {
    std::optional<QString> deviceId;        // the rendezvous device id
    std::optional<QString> rendezvousToken; // the stored rendezvous token
    QString serverToken;                    // the token the daemon itself accepts
    QString publicURL;
    int serverPort = 0;
    std::optional<QString> lanAddress; // the default route's IPv4 address
    QString host;
};

// The credentials decided from the facts, before they become a QR payload or a LAN answer.
struct PairingCredentials {
    int version = 1;
    QString url;
    QString token;
    std::optional<QString> deviceId;
    QString host;
};

PairingCredentials pairingCredentials(const PairingFacts& facts);

// Where the facts come from besides the settings and the client.
struct PairingEnvironment {
    std::function<QString()> hostName; // Host::displayName
    std::function<std::optional<QString>()> lanAddress = [] { return defaultRouteIPv4(); };
    // The server phones reach, at daemonPort(); none: the settings' port.
    const ServerStatusReader* server = nullptr;
    // The running server's accepted tokens; its main token goes out in version-1 payloads.
    ServerCredentials* credentials = nullptr;
};

// `rendezvous` may be null (no version 2 then).
PairingFacts gatherPairingFacts(const AppConfig& config, const Rendezvous* rendezvous, const PairingEnvironment& env);

class PairingPayloadBuilder {
public:
    PairingPayloadBuilder(AppConfig& config, Rendezvous& rendezvous, Clock& clock, PairingEnvironment environment);

    // Issued now; always with a url.
    PairingPayload build() const;
    static PairingPayload build(const PairingFacts& facts, std::int64_t issuedMs);

private:
    AppConfig& m_config;
    Rendezvous& m_rendezvous;
    Clock& m_clock;
    const PairingEnvironment m_environment;
};

} // namespace tovi::app
