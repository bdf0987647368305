/*
 * Tracks the Avahi FQDN by asking for it on construction, on every StateChanged signal and on
 * every change of the service's owner. Each asynchronous call is numbered, and only the newest
 * one's reply reaches `changed`.
 */
#include "linux/AvahiHostName.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace tovi::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Avahi");
const QString kInterface = QStringLiteral("org.freedesktop.Avahi.Server");

} // namespace

AvahiHostName::AvahiHostName(QDBusConnection bus, std::function<void(const QString&)> changed, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_changed(std::move(changed))
{
    // Any state reported, whatever its error text, triggers a new query.
    m_bus.connect(kService, QStringLiteral("/"), kInterface, QStringLiteral("StateChanged"), this,
                  SLOT(stateChanged(int, QString)));
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // The daemon starting, stopping or restarting triggers a query; with no daemon the reply is an
    // error and `changed` receives "".
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { query(); });
    query();
}

void AvahiHostName::stateChanged(int, const QString&) { query(); }

void AvahiHostName::query()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kInterface,
                                                             QStringLiteral("GetHostNameFqdn"));
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 asked = ++m_asked;
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* watcher) {
        // Deleted before the staleness test, so dropped replies free their watchers too.
        watcher->deleteLater();
        if (asked != m_asked)
            return;
        const QDBusPendingReply<QString> reply = *watcher;
        m_changed(reply.isError() ? QString() : reply.value());
    });
}

} // namespace tovi::app
