#pragma once
// Linux desktops show an application's windows in their task bars by themselves and have no
// accessory mode to switch to: the policy is only remembered, nothing on screen changes.
#include "core/ports/ActivationPolicyPort.hpp"

namespace tovi::app {

class NullActivationPolicy final : public ActivationPolicyPort {
public:
    ActivationPolicy policy() const override { return m_policy; }
    void setPolicy(ActivationPolicy policy) override { m_policy = policy; }

private:
    ActivationPolicy m_policy = ActivationPolicy::accessory;
};

} // namespace tovi::app
