/*
 * Resolves light or dark from a stored text or, in follow mode, from the desktop portal's
 * color-scheme setting over D-Bus. apply() either pins the value or starts following. Following
 * subscribes to SettingChanged once and sends an asynchronous Read. Both the reply and the signal
 * pass through onPortalValue(), which records the portal value and applies it only while
 * following. m_readGeneration orders them: each read and each signal raises it, and a reply
 * carrying an older generation is dropped.
 */
#include "core/design/Appearance.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace tovi::app {

namespace {

constexpr auto kNamespace = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";

} // namespace

Appearance::Appearance(QDBusConnection session, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(session))
{
}

bool Appearance::isDarkScheme(const QVariant& value)
{
    QVariant v = value;
    // At most 8 nested QDBusVariant layers are unwrapped, which keeps the loop bounded.
    for (int depth = 0; depth < 8 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    // A QDBusArgument here is a structured value, not a number, and counts as light.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return false;
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // A uint 1 is dark; 0, 2 or a value toUInt() cannot convert is light.
    return ok && scheme == 1;
}

void Appearance::apply(const QString& text)
{
    m_text = text;
    if (text == QLatin1String("light")) {
        m_followingPortal = false;
        setDark(false);
    } else if (text == QLatin1String("dark")) {
        m_followingPortal = false;
        setDark(true);
    } else {
        // Any text other than exactly "light" or "dark", the empty text included, follows the
        // portal.
        m_followingPortal = true;
        followPortal();
    }
}

void Appearance::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged(dark);
}

void Appearance::followPortal()
{
    // Until the portal answers, the last known value holds (light before any answer).
    setDark(m_portalDark);
    if (!m_bus.isConnected())
        return;
    // If connect() fails the flag stays false, so the next followPortal() tries to subscribe
    // again.
    if (!m_portalSubscribed) {
        m_portalSubscribed = m_bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                           QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                                           SLOT(onSettingChanged(QDBusMessage)));
    }
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    read.setArguments({QString::fromLatin1(kNamespace), QString::fromLatin1(kKey)});
    // An answer to an older read must not overwrite a newer signal or read.
    const quint64 generation = ++m_readGeneration;
    // The call times out after 5000 ms; a timeout or error reply is not a ReplyMessage and so
    // gives light.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_readGeneration)
            return;
        const QDBusMessage reply = watcher->reply();
        // No portal, or one without the setting: light.
        const bool dark = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                          && isDarkScheme(reply.arguments().first());
        onPortalValue(dark);
    });
}

void Appearance::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // SettingChanged carries namespace, key and value; a change to any other setting is ignored.
    if (args.size() < 3 || args[0].toString() != QLatin1String(kNamespace) || args[1].toString() != QLatin1String(kKey))
        return;
    ++m_readGeneration;
    onPortalValue(isDarkScheme(args[2]));
}

void Appearance::onPortalValue(bool dark)
{
    // Kept even while pinned, so switching back to following shows the last known value at once.
    m_portalDark = dark;
    if (m_followingPortal)
        setDark(dark);
}

} // namespace tovi::app
