#pragma once
// The global hot key on X11: grabs Super+Alt on the key in the T position (XKB name AD05, else the
// key of keysym t) on the root window, with the Lock and NumLock variants, through the
// application's own X connection; a native event filter turns a press into the callback. GUI
// thread. Without an X11 display registering reports kWaylandSession in a Wayland session (the
// application runs as a Wayland client, or its environment says so), else kNoDisplay (offscreen,
// no display set).
#include "core/ports/HotKeyPort.hpp"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace tovi::app {

class X11HotKeyPort final : public HotKeyPort, private QAbstractNativeEventFilter {
public:
    // `session`: whether the environment names a Wayland session (see AppEnvironment).
    enum class Session { notWayland, wayland };
    explicit X11HotKeyPort(Session session);
    ~X11HotKeyPort() override; // ungrabs
    X11HotKeyPort(const X11HotKeyPort&) = delete;
    X11HotKeyPort& operator=(const X11HotKeyPort&) = delete;

    int registerHotKey(std::function<void()> pressed) override;
    void unregisterHotKey() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void ungrab();

    const Session m_session;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_keycode = 0;
    std::vector<std::uint16_t> m_grabbedModifiers;
    std::function<void()> m_pressed;
    bool m_filterInstalled = false;
    QObject m_context; // presses queued to it are dropped once the port is gone
};

} // namespace tovi::app
