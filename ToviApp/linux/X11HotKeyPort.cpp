/*
 * Grabs a global hot key on X11: Super+Alt with the key in the T position, grabbed on the root
 * window. registerHotKey finds the keycode and grabs it once per Caps Lock and NumLock
 * combination. It then installs this object as Qt's native event filter, which matches key presses
 * and queues the stored callback on m_context. ungrab releases every grab, then waits for a round
 * trip; unregisterHotKey and the destructor both go through it. registerHotKey returns 0 on
 * success, an X error code, kWaylandSession or kNoDisplay.
 */
#include "linux/X11HotKeyPort.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace tovi::app {
namespace {

constexpr std::uint16_t kHotKeyModifiers = XCB_MOD_MASK_4 | XCB_MOD_MASK_1; // Super + Alt
// A grab matches the modifier state exactly: the same binding with Caps Lock and NumLock on.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// These bits are cleared from a press's state before it is compared, so a press with Caps Lock or
// NumLock on still matches.
constexpr std::uint16_t kIgnoredModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

// The key in the T position of the current layout: XKB's AD05, else the key producing "t".
std::uint8_t hotKeyCode(xcb_connection_t* connection, Display* display)
{
    // The XKB lookup needs the extension; any failure along this path falls back to the core
    // keysym lookup below.
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                           &xkb_context_unref);
        if (device >= 0 && context) {
            std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
                xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
                &xkb_keymap_unref);
            if (keymap) {
                const xkb_keycode_t code = xkb_keymap_key_by_name(keymap.get(), "AD05");
                // Core X keycodes are 8 bits, so a code above 255 also falls back.
                if (code != XKB_KEYCODE_INVALID && code <= 255)
                    return static_cast<std::uint8_t>(code);
            }
        }
    }
    // Falls back to the keycode that produces keysym t; 0 without a Display means no key.
    return display ? static_cast<std::uint8_t>(XKeysymToKeycode(display, XK_t)) : 0;
}

} // namespace

X11HotKeyPort::X11HotKeyPort(Session session)
    : m_session(session)
{
}

X11HotKeyPort::~X11HotKeyPort()
{
    // Grabs are released before the filter is removed.
    unregisterHotKey();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

int X11HotKeyPort::registerHotKey(std::function<void()> pressed)
{
    // Any earlier grab is released first, so calling again re-registers instead of stacking grabs.
    ungrab();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without an X11 connection, a Wayland session or Qt platform gives kWaylandSession and
    // anything else gives kNoDisplay.
    if (!x11 || !x11->connection())
        return m_session == Session::wayland || QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                   ? kWaylandSession
                   : kNoDisplay;
    m_connection = x11->connection();
    Display* display = x11->display();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen)
        return kNoDisplay;
    // Uses the default root window from Xlib when a Display exists, else the root of the first
    // screen in the setup.
    m_root = display ? static_cast<std::uint32_t>(DefaultRootWindow(display)) : screen->root;
    m_keycode = hotKeyCode(m_connection, display);
    if (m_keycode == 0)
        return kNoDisplay;

    for (const std::uint16_t variant : kLockVariants) {
        const std::uint16_t modifiers = kHotKeyModifiers | variant;
        // Each grab is checked with a round trip, so a grab another client already holds shows up
        // here as an error. On an error, the grabs made for earlier variants are undone and the X
        // error code is returned.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, m_keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            const int code = error->error_code;
            std::free(error);
            ungrab();
            return code;
        }
        m_grabbedModifiers.push_back(modifiers);
    }
    // The callback is stored only after all four grabs succeed.
    m_pressed = std::move(pressed);
    // The filter is installed once and kept across re-registrations.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return 0;
}

void X11HotKeyPort::unregisterHotKey()
{
    ungrab();
    // Clearing the callback does not stop a press already queued, since the queued call holds its
    // own copy.
    m_pressed = nullptr;
}

void X11HotKeyPort::ungrab()
{
    if (!m_connection || m_grabbedModifiers.empty())
        return;
    for (const std::uint16_t modifiers : m_grabbedModifiers)
        xcb_ungrab_key(m_connection, m_keycode, m_root, modifiers);
    m_grabbedModifiers.clear();
    // A round trip, not a flush: the server has then processed the ungrab, so another client's
    // grab made right after is granted (requests of two connections are not ordered otherwise).
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11HotKeyPort::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Nothing is handled while no grab is held; unmatched events return false and go on to Qt.
    if (eventType != "xcb_generic_event_t" || m_grabbedModifiers.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks events delivered by SendEvent; it is masked off so those count as presses
    // too.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // The low 8 bits of state hold the modifiers, and the button bits above them are dropped. The
    // match is exact, so an extra Shift or Ctrl does not trigger.
    if (key->detail != m_keycode || key->root != m_root || (key->state & ~kIgnoredModifiers & 0xff) != kHotKeyModifiers)
        return false;
    // Out of the event dispatch: the callback may open windows.
    std::function<void()> pressed = m_pressed;
    QMetaObject::invokeMethod(
        &m_context,
        [pressed] {
            if (pressed)
                pressed();
        },
        Qt::QueuedConnection);
    // Returning true consumes the event, and Qt does not deliver it further.
    return true;
}

} // namespace tovi::app
