#pragma once
// The application's own settings, each stored in the user defaults under a "tovi.daemon." key and
// written back on every assignment (equal assignments too, and they notify). The daemon never
// reads this object: snapshot() copies it into the Config a server is started with. GUI thread.
#include "config/Config.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace tovi {
class UserDefaults;
class WorkerPool;
class ServerCredentials; // http/ServerCredentials.hpp: the running server's accepted tokens
}

namespace tovi::app {

class Appearance;
struct AppEnvironment;

class AppConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(QString claudeBin READ claudeBin WRITE setClaudeBin NOTIFY claudeBinChanged)
    Q_PROPERTY(QStringList scanRoots READ scanRoots WRITE setScanRoots NOTIFY scanRootsChanged)
    Q_PROPERTY(int scanDepth READ scanDepth WRITE setScanDepth NOTIFY scanDepthChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(QString publicURL READ publicURL WRITE setPublicURL NOTIFY publicURLChanged)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
public:
    // Loads every value (and stores the token, made fresh when absent or empty). `environment`
    // gives the home folder (the defaults and what "~" stands for) and the login shell's variable;
    // `pool` runs the login shell's Claude Code lookup; `appearance` receives each assigned appearance text;
    // `credentials`, when given, starts with the token and the stored "tovi.rendezvous.token" and
    // follows every token assignment. When the settings file exists but cannot be read, every
    // value is its default, the token is empty and none is made.
    AppConfig(UserDefaults& defaults, const AppEnvironment& environment, WorkerPool& pool, Appearance* appearance = nullptr,
              ServerCredentials* credentials = nullptr, QObject* parent = nullptr);

    // Loads every value again, as the constructor does, and notifies each (the settings file has
    // become readable).
    void reload();

    int port() const { return m_port; }
    QString token() const { return m_token; }
    QString claudeBin() const { return m_claudeBin; }
    QStringList scanRoots() const { return m_scanRoots; }
    int scanDepth() const { return m_scanDepth; }
    bool hasCompletedOnboarding() const { return m_onboarded; }
    QString publicURL() const { return m_publicURL; }
    QString appearance() const { return m_appearance; }
    bool showInDock() const { return m_showInDock; }
    // The user's home folder, no trailing slash, as the environment gave it at launch.
    const QString& homeFolder() const { return m_homeFolder; }

    void setPort(int port);
    void setToken(const QString& token);
    void setClaudeBin(const QString& path);
    // "~" and "~/…" roots are saved with the home folder in place of "~"; "~name" stays as typed.
    void setScanRoots(const QStringList& roots);
    void setScanDepth(int depth);
    void setHasCompletedOnboarding(bool done);
    void setPublicURL(const QString& url);
    // How a reported tunnel URL becomes the public URL: callable from any thread, it assigns on
    // this object's thread later (queued even there); a URL reported after the settings are gone
    // is dropped.
    std::function<void(const QString& url)> publicURLSetter();
    void setAppearance(const QString& text);
    void setShowInDock(bool show);

    // The daemon's configuration from the current values; altToken from "tovi.rendezvous.token".
    Config snapshot() const;
    // A fresh 48-hex-digit token, assigned (stored, published, handed to the live credentials).
    // The live credentials refuse the old token and the rendezvous device token from then on; the
    // device token's digest is stored, so it stays refused after a restart and if the service
    // hands the same token back.
    void regenerateToken();
    // When claudeBin is not an executable regular file, asks the login shell on the pool and
    // assigns a different answer; `done` runs on the GUI thread afterwards either way.
    void resolveClaudeBinIfNeeded(std::function<void()> done = {});

    static QString makeToken();
    // Sets the whole application's appearance from a stored text ("light", "dark", anything else
    // follows the desktop); the launch applies the stored value with it before anything is shown.
    static void applyAppearance(const QString& text, Appearance& target);

Q_SIGNALS:
    void portChanged();
    void tokenChanged();
    void claudeBinChanged();
    void scanRootsChanged();
    void scanDepthChanged();
    void hasCompletedOnboardingChanged();
    void publicURLChanged();
    void appearanceChanged();
    void showInDockChanged();

private:
    void load();
    template<typename Value>
    void assignAndStore(Value& member, const Value& value, void (AppConfig::*changed)(), const char* key);

    UserDefaults& m_defaults;
    const std::string m_home;                 // the home folder as the environment gave it, for the daemon's Config
    const QString m_homeFolder;               // the same as text
    const std::optional<std::string> m_shell; // $SHELL as set at launch
    WorkerPool& m_pool;
    Appearance* m_appearanceTarget;
    ServerCredentials* m_credentials;
    int m_port = 9876;
    QString m_token;
    QString m_claudeBin;
    QStringList m_scanRoots;
    int m_scanDepth = 3;
    bool m_onboarded = false;
    QString m_publicURL;
    QString m_appearance;
    bool m_showInDock = false;
};

// A regular file the current user may execute (a folder does not count).
bool isExecutableFile(const QString& path);

} // namespace tovi::app
