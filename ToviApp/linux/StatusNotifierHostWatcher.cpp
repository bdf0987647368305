/*
 * Tells whether a system tray can show an icon, by asking org.kde.StatusNotifierWatcher for its
 * IsStatusNotifierHostRegistered property and, when that says no, checking whether any X client
 * owns the screen's XEmbed tray selection. The constructor routes both the watcher's name being
 * registered and its StatusNotifierHostRegistered signal into watcherChanged. That slot asks the
 * same property without blocking and emits hostAppeared only on a true answer. available() runs
 * both checks synchronously; the asynchronous path only ever reports an appearance, never a
 * disappearance.
 */
#include "linux/StatusNotifierHostWatcher.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace tovi::app {

namespace {

// Upper bound for each property query; available() can hold the GUI thread this long.
constexpr int kCallTimeoutMs = 1000;
const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

StatusNotifierHostWatcher::StatusNotifierHostWatcher(QDBusConnection bus, int x11Screen, QObject* parent)
    : TrayHostPort(parent)
    , m_bus(std::move(bus))
    , m_x11Screen(x11Screen)
    , m_serviceWatcher(new QDBusServiceWatcher(QString::fromLatin1(kService), m_bus,
                                               QDBusServiceWatcher::WatchForRegistration, this))
{
    // A registered watcher name does not yet mean a host exists, so it only triggers a fresh query
    // rather than emitting directly.
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierHostWatcher::watcherChanged);
    // QDBusConnection::connect takes the SLOT macro, so watcherChanged must stay declared as a
    // slot for this to bind; it covers a host registering with a watcher that was already running.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), kInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(watcherChanged()));
}

StatusNotifierHostWatcher::~StatusNotifierHostWatcher() = default;

// The D-Bus query runs first; the X11 check runs only when that query says no.
bool StatusNotifierHostWatcher::available() { return statusNotifierHostRegistered() || xembedTrayPresent(m_x11Screen); }

namespace {

// A Properties.Get call for the watcher's host flag, shared by the blocking and the asynchronous
// query.
QDBusMessage hostQuery()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(StatusNotifierHostWatcher::kService),
                                                      QString::fromLatin1(StatusNotifierHostWatcher::kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool hostRegistered(const QDBusMessage& reply)
{
    // An error reply, including a time-out, or a reply without arguments counts as no host.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().first();
    // Properties.Get returns the value wrapped in a D-Bus variant, so it is unwrapped when it
    // converts; otherwise the argument is read as a bool directly.
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toBool() : value.toBool();
}

} // namespace

bool StatusNotifierHostWatcher::statusNotifierHostRegistered() const
{
    // Without a bus connection the blocking call is not attempted.
    if (!m_bus.isConnected())
        return false;
    return hostRegistered(m_bus.call(hostQuery(), QDBus::Block, kCallTimeoutMs));
}

void StatusNotifierHostWatcher::watcherChanged()
{
    // Asked without blocking: the watcher that just appeared may be slow to answer.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(hostQuery(), kCallTimeoutMs), this);
    // Each trigger gets its own pending-call watcher parented to this object, so a reply that
    // comes after destruction is dropped along with it.
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // deleteLater rather than delete, since the watcher is still emitting finished.
        finished->deleteLater();
        if (hostRegistered(finished->reply()))
            Q_EMIT hostAppeared();
    });
}

bool xembedTrayPresent(int screen)
{
    // Off Qt's X11 platform there is no native X11 interface or connection, and the answer is
    // false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The selection name ends in the screen number: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    // only_if_exists is 1, so the atom is not created when no client has interned it;
    // XCB_ATOM_NONE then comes back and no tray can own it. xcb allocates each reply with malloc,
    // hence std::free.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection,
                                                                           xcb_get_selection_owner(connection, selection),
                                                                           nullptr);
    if (!owner)
        return false;
    // A tray is present only while some window owns the selection.
    const bool present = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

} // namespace tovi::app
