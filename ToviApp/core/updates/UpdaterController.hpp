#pragma once
// Owns the updater and its user driver: decides whether automatic updating may run (a real
// update-signing public key), starts the updater, schedules a background check 4 s after start,
// mirrors the updater's state for the windows and offers the "Check for Updates" action. With a
// placeholder key the updater is never started and every check shows the alpha-mode alert. While
// the updater cannot run (that key, a failed start) its automatic-check setting is never written:
// a later build that can update reads the user's own choice. GUI thread.
#include "core/base/Clock.hpp"
#include "core/ports/UpdateFramework.hpp"
#include "core/updates/ToviUserDriver.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tovi::app {

class AlertPort;
class DesktopPort;

struct UpdaterSetup {
    std::optional<QString> publicKey; // the build's update-signing public key
    QString appVersion;
    QUrl downloadPage;
    // Makes the updater over the driver it reports to.
    std::function<std::unique_ptr<UpdateFramework>(UpdateUserDriver& driver)> makeUpdater;
    UpdateWindowFactory makeWindow;
};

class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE setAutomaticallyChecksForUpdates
                   NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
public:
    static constexpr std::chrono::milliseconds kFirstCheckDelay{4000};

    UpdaterController(UpdaterSetup setup, Clock& clock, AlertPort& alerts, DesktopPort& desktop, QObject* parent = nullptr);
    ~UpdaterController() override;

    bool isPlaceholderKey() const { return m_isPlaceholderKey; }
    std::optional<QString> startError() const { return m_startError; }
    ToviUserDriver& userDriver() { return m_userDriver; }
    UpdateFramework& updater() { return *m_updater; }

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    std::optional<QDateTime> lastCheckedAt() const { return m_lastCheckedAt; }
    std::optional<QString> availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return m_availableVersion.value_or(QString()); }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecks; }
    // Passed on to the updater; ignored while the updater cannot run.
    void setAutomaticallyChecksForUpdates(bool on);
    // While the updater cannot run, what "Check for Updates" says instead of checking, in one
    // line (its alert's title, and a failed start's reason); none while it runs.
    std::optional<QString> unavailableNotice() const;

    void checkForUpdates();
    void showPendingUpdate();
    // The alpha-mode alert with its "Open Download Page" button; a build that names no real download
    // page gets a plain "OK" alert saying how to update instead.
    static void showAlphaModeAlert(AlertPort& alerts, DesktopPort& desktop, const QUrl& downloadPage);
    // An http(s) address whose host is not a reserved ".invalid" name.
    static bool namesRealDownloadPage(const QUrl& page);

    // A key of fewer than 30 characters, empty, absent or containing "placeholder" in any case.
    static bool isPlaceholder(const std::optional<QString>& key);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void lastCheckedAtChanged();
    void availableVersionChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool can);
    void setLastCheckedAt(std::optional<QDateTime> when);
    void setAvailableVersion(std::optional<QString> version);

    Clock& m_clock;
    AlertPort& m_alerts;
    DesktopPort& m_desktop;
    const QUrl m_downloadPage;
    const bool m_isPlaceholderKey;
    std::optional<QString> m_startError;
    bool m_canCheckForUpdates = true;
    std::optional<QDateTime> m_lastCheckedAt;
    std::optional<QString> m_availableVersion;
    bool m_automaticallyChecks = false;
    Clock::TimerId m_firstCheck = 0;
    ToviUserDriver m_userDriver;
    std::unique_ptr<UpdateFramework> m_updater; // after the driver it reports to
};

} // namespace tovi::app
