#pragma once
// Whether the application runs as a regular application or as a tray accessory: an accessory from
// start(), regular while the user asks for a permanent icon ("Keep in Dock"). The policy is handed
// to the port, which on Linux only remembers it (the desktop derives task-bar entries from the open
// windows). GUI thread.
#include "core/ports/ActivationPolicyPort.hpp"

namespace tovi::app {

class DockPresence {
public:
    explicit DockPresence(ActivationPolicyPort& port);
    DockPresence(const DockPresence&) = delete;
    DockPresence& operator=(const DockPresence&) = delete;

    // Once: accessory. Later calls do nothing.
    void start();
    bool forceVisible() const { return m_forceVisible; }
    // A different value sets the policy at once; the same value does nothing.
    void setForceVisible(bool on);

private:
    ActivationPolicyPort& m_port;
    bool m_started = false;
    bool m_forceVisible = false;
};

} // namespace tovi::app
