/*
 * Holds a single power inhibitor through the first of three D-Bus services that is present.
 * GNOME's session manager and freedesktop PowerManagement sit on the session bus and answer with a
 * uint cookie; logind sits on the system bus and answers with a file descriptor. inhibit() walks
 * that chain through NameHasOwner lookups in tryHolder, asks the first owner in askHolder, and
 * hold() records the cookie or a duplicate of the descriptor. m_holder is the shared state: while
 * it is set, further inhibit() calls succeed at once, and release() undoes whichever holder it
 * names.
 */
#include "linux/SessionPowerInhibitor.hpp"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace tovi::app {

namespace {

constexpr std::uint32_t kGnomeInhibitSuspend = 4;

const QString kGnomeService = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kPowerManagementService = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPowerManagementPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPowerManagementInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");

QDBusMessage methodCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

// Only a proper reply whose first argument converts to an unsigned int yields a cookie; error
// replies, empty replies and non-numeric values give nullopt.
std::optional<std::uint32_t> cookieOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const std::uint32_t cookie = reply.arguments().first().toUInt(&ok);
    return ok ? std::optional(cookie) : std::nullopt;
}

} // namespace

SessionPowerInhibitor::SessionPowerInhibitor(QDBusConnection session, QDBusConnection system,
                                             std::chrono::milliseconds callTimeout)
    : m_session(std::move(session))
    , m_system(std::move(system))
    , m_callTimeout(callTimeout)
{
}

SessionPowerInhibitor::~SessionPowerInhibitor()
{
    // At exit the message must leave before the connection closes: the one call that waits.
    releaseWith(QDBus::Block);
}

void SessionPowerInhibitor::inhibit(const QString& who, const QString& reason, Done done)
{
    auto request = std::make_shared<Request>(Request{who, reason, std::move(done)});
    // Already holding: the answer is true (still queued) and no second inhibitor is taken. No
    // count is kept, so one release() ends the inhibitor for every caller.
    if (m_holder != Holder::none) {
        finish(request, true);
        return;
    }
    tryHolder(Holder::gnome, std::move(request));
}

void SessionPowerInhibitor::tryHolder(Holder holder, std::shared_ptr<Request> request)
{
    if (holder == Holder::none) {
        finish(request, false);
        return;
    }
    // Fallback order is gnome, powerManagement, logind, then none, which answers false.
    const Holder next = holder == Holder::gnome             ? Holder::powerManagement
                        : holder == Holder::powerManagement ? Holder::logind
                                                            : Holder::none;
    const QDBusConnection& bus = holder == Holder::logind ? m_system : m_session;
    // A disconnected bus skips to the next holder with no lookup. With no session bus, for
    // example, the chain passes through the first two holders synchronously and reaches logind.
    if (!bus.isConnected()) {
        tryHolder(next, std::move(request));
        return;
    }
    const QString service = holder == Holder::gnome             ? kGnomeService
                            : holder == Holder::powerManagement ? kPowerManagementService
                                                                : kLogindService;
    const QDBusMessage lookup = methodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"),
                                           {service});
    callAsync(bus, lookup, [this, holder, next, request](const QDBusMessage& reply) {
        // An error reply, such as a timeout, counts the same as false: the service is treated as
        // absent.
        const bool present = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                             && reply.arguments().first().toBool();
        if (present)
            askHolder(holder, request); // the first service present is the one used
        else
            tryHolder(next, request);
    });
}

void SessionPowerInhibitor::askHolder(Holder holder, std::shared_ptr<Request> request)
{
    QDBusMessage message;
    switch (holder) {
    case Holder::gnome:
        // GNOME's Inhibit takes an app id, a toplevel window id (0 for none), the reason and a
        // flags word.
        message = methodCall(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("Inhibit"),
                             {request->who, QVariant::fromValue(std::uint32_t(0)), request->reason,
                              QVariant::fromValue(kGnomeInhibitSuspend)});
        break;
    case Holder::powerManagement:
        message = methodCall(kPowerManagementService, kPowerManagementPath, kPowerManagementInterface,
                             QStringLiteral("Inhibit"), {request->who, request->reason});
        break;
    case Holder::logind:
        message = methodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                             {QStringLiteral("idle"), request->who, request->reason, QStringLiteral("block")});
        break;
    case Holder::none:
        finish(request, false);
        return;
    }
    const QDBusConnection& bus = holder == Holder::logind ? m_system : m_session;
    callAsync(bus, message, [this, holder, request](const QDBusMessage& reply) {
        // If another request took a holder while this one was in flight, this reply is not
        // recorded and the answer is still true.
        finish(request, m_holder != Holder::none || hold(holder, reply));
    });
}

bool SessionPowerInhibitor::hold(Holder holder, const QDBusMessage& reply)
{
    if (holder != Holder::logind) {
        const auto cookie = cookieOf(reply);
        if (!cookie)
            return false;
        m_holder = holder;
        m_cookie = *cookie;
        return true;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid())
        return false;
    // The reply's descriptor closes with the message; the inhibitor lives as long as our copy.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return false;
    m_holder = Holder::logind;
    m_fd = fd;
    return true;
}

void SessionPowerInhibitor::finish(const std::shared_ptr<Request>& request, bool held)
{
    // Moving done out means a request is answered at most once; a second finish finds it empty and
    // returns.
    Done done = std::move(request->done);
    if (!done)
        return;
    // Never inside inhibit() itself: the caller has finished its own bookkeeping first.
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), held] { done(held); }, Qt::QueuedConnection);
}

void SessionPowerInhibitor::callAsync(const QDBusConnection& bus, const QDBusMessage& message,
                                      std::function<void(const QDBusMessage&)> onReply)
{
    // Every call is bounded by m_callTimeout, so an unresponsive service costs at most that long
    // before an error reply moves the chain on.
    const QDBusPendingCall call = bus.asyncCall(message, int(m_callTimeout.count()));
    // Watchers are children of m_context, so destroying the inhibitor also drops pending replies
    // and the callbacks that capture this.
    auto* watcher = new QDBusPendingCallWatcher(call, &m_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         onReply(finished->reply());
                     });
}

// Sends without waiting; only the destructor blocks.
void SessionPowerInhibitor::release() { releaseWith(QDBus::NoBlock); }

void SessionPowerInhibitor::releaseWith(QDBus::CallMode mode)
{
    // Only the session bus carries release messages; logind needs none.
    const auto send = [this, mode](const QDBusMessage& message) {
        if (mode == QDBus::Block)
            m_session.call(message, QDBus::Block, int(m_callTimeout.count()));
        else
            m_session.asyncCall(message, int(m_callTimeout.count()));
    };
    switch (m_holder) {
    case Holder::none:
        return;
    case Holder::gnome:
        send(methodCall(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("Uninhibit"),
                        {QVariant::fromValue(m_cookie)}));
        break;
    case Holder::powerManagement:
        // This service's method is spelled UnInhibit, with a capital I, unlike GNOME's.
        send(methodCall(kPowerManagementService, kPowerManagementPath, kPowerManagementInterface,
                        QStringLiteral("UnInhibit"), {QVariant::fromValue(m_cookie)}));
        break;
    case Holder::logind:
        ::close(m_fd);
        m_fd = -1;
        break;
    }
    // Reset so that a repeated release does nothing and the next inhibit() walks the chain again.
    m_holder = Holder::none;
    m_cookie = 0;
}

} // namespace tovi::app
