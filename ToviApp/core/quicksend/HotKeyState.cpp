/*
 * Turns the result code of a hot-key registration into a HotKeyState and builds its user-facing
 * texts. Each text method reads only registration and reason, and only the unavailable state
 * yields a refusal text.
 */
#include "core/quicksend/HotKeyState.hpp"

#include "core/ports/HotKeyPort.hpp"
#include "core/quicksend/QuickSend.hpp"

namespace tovi::app {

namespace {

QString hotKeyName() { return QString::fromLatin1(QuickSend::hotKeyText); }

} // namespace

QString HotKeyState::reasonFor(int result)
{
    switch (result) {
    case 0:
        return {};
    case HotKeyPort::kBadAccess:
        return QStringLiteral("another program holds it");
    case HotKeyPort::kWaylandSession:
        return QStringLiteral("the session is Wayland, which gives no global keys to applications");
    case HotKeyPort::kNoDisplay:
        return QStringLiteral("the session has no X11 display");
    default:
        // Any other nonzero code is treated as an X error number and shown as is, e.g. 2 gives
        // "the X server refused it (error 2)".
        return QStringLiteral("the X server refused it (error %1)").arg(result);
    }
}

HotKeyState HotKeyState::fromRegistration(int result)
{
    // Only 0 counts as registered; every other code, negative ones included, becomes unavailable
    // with its reason.
    if (result == 0)
        return {Registration::registered, {}};
    return {Registration::unavailable, reasonFor(result)};
}

QString HotKeyState::logLine() const
{
    // notRegistered logs nothing, like registered: only a refused registration has a line.
    if (registration != Registration::unavailable)
        return {};
    return QStringLiteral("the Quick Send hot key %1 is not available: %2").arg(hotKeyName(), reason);
}

QString HotKeyState::sidebarHint() const { return registered() ? hotKeyName() : QString(); }

QString HotKeyState::sidebarToolTip() const
{
    if (registration != Registration::unavailable)
        return {};
    return QStringLiteral("%1 is not available: %2.").arg(hotKeyName(), reason);
}

QString HotKeyState::settingsDetail() const
{
    // Both registered and notRegistered get this text.
    if (registration != Registration::unavailable)
        return QStringLiteral("Global. Customization ships in a later release.");
    return QStringLiteral("Not available: %1. Use Quick Send from the window.").arg(reason);
}

} // namespace tovi::app
