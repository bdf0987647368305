/*
 * Sends desktop notifications and the permission probe over D-Bus. Every message is built by one
 * helper aimed at the notifications service and sent asynchronously. Only the probe's reply is
 * watched, and its answer always comes back through the context's event loop.
 */
#include "linux/FreedesktopNotifier.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace tovi::app {
namespace {

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

void FreedesktopNotifier::requestPermission(QObject* context, std::function<void(bool granted)> answer)
{
    // Even with no bus the refusal is queued on the context, so the caller never gets its answer
    // inside this call.
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    // The watcher is parented to the context, so destroying the context drops the pending answer
    // with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notificationsCall(QStringLiteral("GetServerInformation"))),
                                                context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answer(!finished->isError());
                     });
}

void FreedesktopNotifier::notify(const QString& title, const QString& body, const QVariantMap& hints)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // Notify's arguments in order: app name, replaces-id 0 (a new notification), no icon, summary,
    // body, no actions, hints, and timeout -1 (the server's default).
    call << QStringLiteral("Tovi") << quint32(0) << QString() << title << body << QStringList() << hints << qint32(-1);
    m_bus.asyncCall(call);
}

} // namespace tovi::app
