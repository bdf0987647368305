#pragma once
// What the update controller and its user driver use of an update framework, and nothing more:
// an updater made over a user driver, started (which can fail), asked for user-initiated and
// background checks, with three observable properties (whether a check may start, the last check
// time, the automatic-check setting); the driver callbacks; the install/dismiss/skip choices; the
// permission answer; the update item and state. Linux: FeedUpdater. GUI thread.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovi::app {

enum class UpdateChoice { install, dismiss, skip };

struct UpdatePermission {
    bool automaticallyCheck = false;
    bool sendSystemProfile = false;
};

struct UpdateItem {
    QString displayVersion;
    std::optional<QString> description;
    std::optional<QUrl> releaseNotesUrl;
};

struct UpdateState {
    bool userInitiated = false;
};

// The framework's user interface; every callback arrives on the GUI thread.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdatePermissionRequest(std::function<void(UpdatePermission)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const UpdateItem& item, UpdateState state, std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const QByteArray& data) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const QString& error) = 0;
    virtual void showUpdateNotFound(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void showUpdaterError(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancel) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double fraction) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void dismissUpdateInstallation() = 0;
};

class UpdateFramework : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty on success, else why the updater cannot run.
    virtual std::optional<QString> start() = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;

    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void lastUpdateCheckDateChanged();
    void automaticallyChecksForUpdatesChanged();
};

} // namespace tovi::app
