/*
 * Gathers what the pairing decision reads from the settings, the rendezvous client and the
 * environment. It then turns those facts into credentials and into a PairingPayload stamped with
 * the clock's current time. Gathering and deciding are separate functions, so the decision can
 * also run on facts made by hand.
 */
#include "core/pairing/PairingPayloadBuilder.hpp"

#include "core/base/Clock.hpp"
#include "core/config/AppConfig.hpp"
#include "core/reachability/DefaultRouteAddress.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/server/DaemonPort.hpp"
#include "http/ServerCredentials.hpp"

namespace tovi::app {

PairingCredentials pairingCredentials(const PairingFacts& facts)
{
    PairingCredentials credentials;
    credentials.url = phoneReachableURL(facts.publicURL, facts.serverPort, facts.lanAddress);
    credentials.host = facts.host;
    // Version 2 needs both the device id and the rendezvous token. Either one alone falls back to
    // version 1 with the server token.
    if (facts.deviceId && facts.rendezvousToken) {
        credentials.version = 2;
        credentials.token = *facts.rendezvousToken;
        credentials.deviceId = facts.deviceId;
    } else {
        credentials.version = 1;
        credentials.token = facts.serverToken;
    }
    return credentials;
}

PairingFacts gatherPairingFacts(const AppConfig& config, const Rendezvous* rendezvous, const PairingEnvironment& env)
{
    PairingFacts facts;
    if (rendezvous) {
        facts.deviceId = rendezvous->deviceId();
        facts.rendezvousToken = rendezvous->deviceToken();
    }
    // The settings' token is only the default: a nonempty token from the running server's
    // credentials replaces it below.
    facts.serverToken = config.token();
    // A device token the server refuses (revoked, handed back by the service) is never handed out.
    if (env.credentials && facts.rendezvousToken && env.credentials->isRevoked(facts.rendezvousToken->toStdString()))
        facts.rendezvousToken.reset();
    if (env.credentials) {
        if (std::string running = env.credentials->token(); !running.empty())
            facts.serverToken = QString::fromStdString(running);
    }
    facts.publicURL = config.publicURL();
    facts.serverPort = env.server ? daemonPort(*env.server, config) : config.port();
    // A public URL makes the LAN address unneeded, so the default route is looked up only when
    // there is none and a lookup function is set.
    if (facts.publicURL.isEmpty() && env.lanAddress)
        facts.lanAddress = env.lanAddress();
    facts.host = env.hostName ? env.hostName() : QString();
    return facts;
}

PairingPayloadBuilder::PairingPayloadBuilder(AppConfig& config, Rendezvous& rendezvous, Clock& clock,
                                             PairingEnvironment environment)
    : m_config(config)
    , m_rendezvous(rendezvous)
    , m_clock(clock)
    , m_environment(std::move(environment))
{
}

PairingPayload PairingPayloadBuilder::build(const PairingFacts& facts, std::int64_t issuedMs)
{
    const PairingCredentials credentials = pairingCredentials(facts);
    return PairingPayload{credentials.version, credentials.url,  credentials.deviceId,
                          credentials.token,   credentials.host, issuedMs};
}

PairingPayload PairingPayloadBuilder::build() const
{
    // The facts are gathered again on each call, so a payload carries the settings, tokens and
    // port of that moment.
    return build(gatherPairingFacts(m_config, &m_rendezvous, m_environment), m_clock.now().toMSecsSinceEpoch());
}

} // namespace tovi::app
