#pragma once
// Keeps the computer from suspending on its own while held, leaving screen locking and a suspend
// the user asks for alone. Linux: the first session service present (GNOME's session manager,
// org.freedesktop.PowerManagement, else logind's "idle" inhibitor). GUI thread.
#include <QString>

namespace tovi::app {

class PowerInhibitPort {
public:
    virtual ~PowerInhibitPort() = default;
    // Takes the inhibitor; true when it is now held. False when no service is present or it refused.
    virtual bool inhibit(const QString& who, const QString& reason) = 0;
    // Releases what inhibit() took; nothing when nothing is held.
    virtual void release() = 0;
};

} // namespace tovi::app
