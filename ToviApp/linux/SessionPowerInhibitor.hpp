#pragma once
// The suspend inhibitor of a Linux desktop session, taken from the first service present:
//   1. org.gnome.SessionManager Inhibit(app, 0, reason, 4 = "suspend on idle"); GNOME suspends on
//      idle itself and ignores logind's idle inhibitors. Released with Uninhibit(cookie).
//   2. org.freedesktop.PowerManagement.Inhibit Inhibit(app, reason) (KDE, Xfce); UnInhibit(cookie).
//   3. logind (system bus) Inhibit("idle", app, reason, "block"): held while the returned
//      descriptor is open; released by closing it.
// Screen locking and a suspend the user asks for are left alone. The buses are passed in (tests
// use private ones). Every call is asynchronous: the GUI thread never waits for a service, and a
// service that does not answer within the call time-out counts as a refusal. Only the destructor
// waits (for its release, at most the call time-out), so the release leaves before the bus closes.
#include "core/ports/PowerInhibitPort.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovi::app {

class SessionPowerInhibitor final : public PowerInhibitPort {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{3000};

    SessionPowerInhibitor(QDBusConnection session, QDBusConnection system,
                          std::chrono::milliseconds callTimeout = kCallTimeout);
    ~SessionPowerInhibitor() override;

    void inhibit(const QString& who, const QString& reason, Done done) override;
    void release() override;

private:
    enum class Holder { none, gnome, powerManagement, logind };
    struct Request {
        QString who;
        QString reason;
        Done done;
    };

    // Looks for the service of `holder` and asks it, or moves on to the next one.
    void tryHolder(Holder holder, std::shared_ptr<Request> request);
    void askHolder(Holder holder, std::shared_ptr<Request> request);
    // Holds the inhibitor the reply names; false when it names none.
    bool hold(Holder holder, const QDBusMessage& reply);
    void finish(const std::shared_ptr<Request>& request, bool held);
    void releaseWith(QDBus::CallMode mode);
    // Calls `onReply` on the GUI thread with the reply or the error (a time-out too).
    void callAsync(const QDBusConnection& bus, const QDBusMessage& message,
                   std::function<void(const QDBusMessage&)> onReply);

    QDBusConnection m_session;
    QDBusConnection m_system;
    const std::chrono::milliseconds m_callTimeout;
    Holder m_holder = Holder::none;
    std::uint32_t m_cookie = 0;
    int m_fd = -1;
    QObject m_context; // last: owns the watchers, so no answer arrives after the state above is gone
};

} // namespace tovi::app
