#pragma once
// The update framework's user interface: turns each step of a check, download and installation
// into a phase of the update window's model, shows or hides the window (made once, on first
// need) and hands the user's choices back to the framework. Keeps whether an offered update is
// still pending and tells its owner through onUpdateAvailable / onUpdateCleared. GUI thread.
#include "core/ports/UpdateFramework.hpp"
#include "core/ports/UpdateWindowPort.hpp"
#include "core/updates/UpdateViewModel.hpp"

#include <memory>

namespace tovi::app {

class ToviUserDriver final : public UpdateUserDriver {
public:
    // `appVersion`: the running version ("" when unknown).
    ToviUserDriver(UpdateWindowFactory makeWindow, QString appVersion);
    ~ToviUserDriver() override;

    UpdateViewModel& model() { return m_model; }
    bool hasPendingUpdate() const { return m_hasPendingUpdate; }
    bool hasWindow() const { return m_window != nullptr; }
    void presentIfPending();

    std::function<void(const QString& version)> onUpdateAvailable;
    std::function<void()> onUpdateCleared;

    void showUpdatePermissionRequest(std::function<void(UpdatePermission)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
    void showUpdateFound(const UpdateItem& item, UpdateState state, std::function<void(UpdateChoice)> reply) override;
    void showUpdateReleaseNotes(const QByteArray& data) override;
    void showUpdateReleaseNotesFailedToDownload(const QString& error) override;
    void showUpdateNotFound(const QString& error, std::function<void()> acknowledge) override;
    void showUpdaterError(const QString& error, std::function<void()> acknowledge) override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    void present();
    void hide();
    void clearPending();

    UpdateViewModel m_model;
    UpdateWindowFactory m_makeWindow;
    const QString m_appVersion;
    bool m_hasPendingUpdate = false;
    std::unique_ptr<UpdateWindowPort> m_window;
};

} // namespace tovi::app
