#pragma once
// Whether Quick Send's global hot key is registered, and why not, with the texts that say so: the
// log line, the sidebar's hint and its tooltip, and the settings window's detail. A plain value.
#include <QString>

namespace tovi::app {

struct HotKeyState {
    // Not "Status": X11's headers define that name as a macro.
    enum class Registration { notRegistered, registered, unavailable };
    Registration registration = Registration::notRegistered;
    QString reason; // when unavailable: why, e.g. "another program holds it"

    // From what HotKeyPort::registerHotKey returned.
    static HotKeyState fromRegistration(int result);
    // The reason for a refused registration's result (0 gives an empty text).
    static QString reasonFor(int result);

    bool registered() const { return registration == Registration::registered; }
    // The one log line of a refused registration.
    QString logLine() const;
    // The sidebar's hint: the key while it is registered, else nothing.
    QString sidebarHint() const;
    // The sidebar row's tooltip: why the hint is missing, else nothing.
    QString sidebarToolTip() const;
    // The settings window's detail for the hot-key row.
    QString settingsDetail() const;

    friend bool operator==(const HotKeyState&, const HotKeyState&) = default;
};

} // namespace tovi::app
