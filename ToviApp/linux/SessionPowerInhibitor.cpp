#include "linux/SessionPowerInhibitor.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace tovi::app {

namespace {

constexpr int kCallTimeoutMs = 3000;
constexpr std::uint32_t kGnomeInhibitSuspend = 4;

const QString kGnomeService = QStringLiteral("org.gnome.SessionManager");
const QString kPowerManagementService = QStringLiteral("org.freedesktop.PowerManagement");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");

bool hasService(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<std::uint32_t> cookieOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const std::uint32_t cookie = reply.arguments().first().toUInt(&ok);
    return ok ? std::optional(cookie) : std::nullopt;
}

} // namespace

SessionPowerInhibitor::SessionPowerInhibitor(QDBusConnection session, QDBusConnection system)
    : m_session(std::move(session)), m_system(std::move(system))
{
}

SessionPowerInhibitor::~SessionPowerInhibitor()
{
    release();
}

bool SessionPowerInhibitor::inhibit(const QString& who, const QString& reason)
{
    if (m_holder != Holder::none)
        return true;
    if (hasService(m_session, kGnomeService)) {
        return holdCookie(Holder::gnome,
                          call(m_session, kGnomeService, QStringLiteral("/org/gnome/SessionManager"), kGnomeService,
                               QStringLiteral("Inhibit"),
                               {who, QVariant::fromValue(std::uint32_t(0)), reason,
                                QVariant::fromValue(kGnomeInhibitSuspend)}));
    }
    if (hasService(m_session, kPowerManagementService)) {
        return holdCookie(Holder::powerManagement,
                          call(m_session, kPowerManagementService,
                               QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                               QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), QStringLiteral("Inhibit"),
                               {who, reason}));
    }
    if (hasService(m_system, kLogindService)) {
        const QDBusMessage reply = call(m_system, kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                                        {QStringLiteral("idle"), who, reason, QStringLiteral("block")});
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
    return false;
}

bool SessionPowerInhibitor::holdCookie(Holder holder, const QDBusMessage& reply)
{
    const auto cookie = cookieOf(reply);
    if (!cookie)
        return false;
    m_holder = holder;
    m_cookie = *cookie;
    return true;
}

void SessionPowerInhibitor::release()
{
    switch (m_holder) {
    case Holder::none:
        return;
    case Holder::gnome:
        call(m_session, kGnomeService, QStringLiteral("/org/gnome/SessionManager"), kGnomeService,
             QStringLiteral("Uninhibit"), {QVariant::fromValue(m_cookie)});
        break;
    case Holder::powerManagement:
        call(m_session, kPowerManagementService, QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
             QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), QStringLiteral("UnInhibit"),
             {QVariant::fromValue(m_cookie)});
        break;
    case Holder::logind:
        ::close(m_fd);
        m_fd = -1;
        break;
    }
    m_holder = Holder::none;
    m_cookie = 0;
}

} // namespace tovi::app
