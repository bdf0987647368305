#pragma once
// The global hot key that opens quick send: Super+Alt on the key in the T position. Linux: an
// X11 key grab on the root window (ToviApp/linux/X11HotKeyPort); tests use a fake.
#include <functional>

namespace tovi::app {

class HotKeyPort {
public:
    static constexpr int kBadAccess = 10;      // X's BadAccess: another client holds the key
    static constexpr int kNoDisplay = -1;      // no X11 display (offscreen, or none set)
    static constexpr int kWaylandSession = -2; // no X11 display, in a Wayland session

    virtual ~HotKeyPort() = default;
    // GUI thread. Grabs the hot key, replacing an earlier registration of this port; `pressed`
    // then runs on the GUI thread at each press. Returns 0 when grabbed, else the X error code
    // (kBadAccess when another client holds the key), kWaylandSession or kNoDisplay.
    virtual int registerHotKey(std::function<void()> pressed) = 0;
    // Releases the grab, if any. Destroying the port does the same.
    virtual void unregisterHotKey() = 0;
};

} // namespace tovi::app
