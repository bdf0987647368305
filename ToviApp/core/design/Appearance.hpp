#pragma once
// The application's light or dark appearance, which Theme's colours resolve against. Set from
// the "tovi.daemon.appearance" text: exactly "light" or "dark" pins it; any other text follows
// the desktop's colour scheme (org.freedesktop.portal.Settings Read("org.freedesktop.appearance",
// "color-scheme"): 1 dark, anything else light; its SettingChanged signal is followed). Without a
// portal it is light. The portal is asked asynchronously: start-up never waits for it. GUI thread.
#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace tovi::app {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

    // `session`: the bus to find the portal on (tests pass a private bus with a fake portal).
    explicit Appearance(QDBusConnection session, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    // The stored appearance text; see the class comment.
    void apply(const QString& text);
    QString appliedText() const { return m_text; }
    // True while the desktop's scheme is followed (the text was neither "light" nor "dark").
    bool followsDesktop() const { return m_followingPortal; }

    // A color-scheme value as the portal sends it (variants nested to any depth): 1 is dark.
    static bool isDarkScheme(const QVariant& value);

Q_SIGNALS:
    void darkChanged(bool dark);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void setDark(bool dark);
    void followPortal();
    void onPortalValue(bool dark);

    QDBusConnection m_bus;
    QString m_text;
    bool m_dark = false;
    bool m_followingPortal = false;
    bool m_portalSubscribed = false;
    bool m_portalDark = false;
    quint64 m_readGeneration = 0;
};

} // namespace tovi::app
