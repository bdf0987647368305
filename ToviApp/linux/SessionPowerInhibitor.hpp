#pragma once
// The suspend inhibitor of a Linux desktop session, taken from the first service present:
//   1. org.gnome.SessionManager Inhibit(app, 0, reason, 4 = "suspend on idle"); GNOME suspends on
//      idle itself and ignores logind's idle inhibitors. Released with Uninhibit(cookie).
//   2. org.freedesktop.PowerManagement.Inhibit Inhibit(app, reason) (KDE, Xfce); UnInhibit(cookie).
//   3. logind (system bus) Inhibit("idle", app, reason, "block"): held while the returned
//      descriptor is open; released by closing it.
// Screen locking and a suspend the user asks for are left alone. The buses are passed in (tests
// use private ones). Calls block the GUI thread for at most the call time-out.
#include "core/PowerInhibitPort.hpp"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdint>

namespace tovi::app {

class SessionPowerInhibitor final : public PowerInhibitPort {
public:
    SessionPowerInhibitor(QDBusConnection session, QDBusConnection system);
    ~SessionPowerInhibitor() override;

    bool inhibit(const QString& who, const QString& reason) override;
    void release() override;

private:
    enum class Holder { none, gnome, powerManagement, logind };

    // Holds the inhibitor a cookie in `reply` names; false when the reply carries none.
    bool holdCookie(Holder holder, const QDBusMessage& reply);

    QDBusConnection m_session;
    QDBusConnection m_system;
    Holder m_holder = Holder::none;
    std::uint32_t m_cookie = 0;
    int m_fd = -1;
};

} // namespace tovi::app
