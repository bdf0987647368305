#pragma once
// Keeps the computer from suspending on its own while held, leaving screen locking and a suspend
// the user asks for alone. Linux: the first session service present (GNOME's session manager,
// org.freedesktop.PowerManagement, else logind's "idle" inhibitor). GUI thread; never blocks.
#include <QString>

#include <functional>

namespace tovi::app {

class PowerInhibitPort {
public:
    using Done = std::function<void(bool held)>;

    virtual ~PowerInhibitPort() = default;
    // Asks for the inhibitor and returns at once. `done` runs later on the GUI thread: true when it
    // is now held, false when no service is present, it refused or it did not answer in time. One
    // request at a time: the caller waits for `done` before asking again. A port destroyed first
    // drops `done`.
    virtual void inhibit(const QString& who, const QString& reason, Done done) = 0;
    // Releases what inhibit() took, without waiting for an answer; nothing when nothing is held.
    virtual void release() = 0;
};

} // namespace tovi::app
