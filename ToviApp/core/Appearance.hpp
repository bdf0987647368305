#pragma once
// The application's light or dark appearance, which Theme's colours resolve against. Set from
// the "tovi.daemon.appearance" text: exactly "light" or "dark" pins it; any other text follows
// the desktop's colour scheme (org.freedesktop.portal.Settings "org.freedesktop.appearance"
// "color-scheme": 1 dark, anything else light; its SettingChanged signal is followed). Without a
// portal it is light. The portal is asked asynchronously: start-up never waits for it.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tovi::app {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    // `session`: the bus to find the portal on (tests pass a private bus with a fake portal).
    explicit Appearance(QDBusConnection session, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    // The stored appearance text; see the class comment.
    void apply(const QString& text);
    QString appliedText() const { return m_text; }

    // The process's appearance (session bus), created on first use on the GUI thread.
    static Appearance& shared();

Q_SIGNALS:
    void darkChanged(bool dark);

private:
    void setDark(bool dark);
    void followPortal();
    void onPortalValue(const QVariant& value);

    QDBusConnection m_bus;
    QString m_text;
    bool m_dark = false;
    bool m_followingPortal = false;
    bool m_portalSubscribed = false;
    bool m_portalDark = false;
};

} // namespace tovi::app
