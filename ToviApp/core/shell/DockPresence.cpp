/*
 * Hands the activation policy to the port: accessory once at start(), then regular or accessory
 * each time the forced-visible flag flips.
 */
#include "core/shell/DockPresence.hpp"

namespace tovi::app {

DockPresence::DockPresence(ActivationPolicyPort& port)
    : m_port(port)
{
}

void DockPresence::start()
{
    if (m_started)
        return;
    m_started = true;
    m_port.setPolicy(ActivationPolicy::accessory);
}

void DockPresence::setForceVisible(bool on)
{
    if (m_forceVisible == on)
        return;
    m_forceVisible = on;
    const ActivationPolicy policy = on ? ActivationPolicy::regular : ActivationPolicy::accessory;
    // Asks the port first, so a policy it already holds is not set again.
    if (m_port.policy() != policy)
        m_port.setPolicy(policy);
}

} // namespace tovi::app
