#pragma once
// Whether the application shows as a regular application (a dock or task-bar icon of its own) or
// only as its tray icon. Linux desktops derive this from the open windows themselves, so the
// Linux port only remembers it. GUI thread.
namespace tovi::app {

enum class ActivationPolicy { regular, accessory };

class ActivationPolicyPort {
public:
    virtual ~ActivationPolicyPort() = default;
    virtual ActivationPolicy policy() const = 0;
    virtual void setPolicy(ActivationPolicy policy) = 0;
};

} // namespace tovi::app
