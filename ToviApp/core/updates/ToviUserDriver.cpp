/*
 * Implements the update framework's UI callbacks by rewriting the shared UpdateViewModel and then,
 * for most steps, showing the window through present(). Steps that open a new screen reset the
 * model's notes, counts and actions, install closures that carry the user's answer back to the
 * framework, and then set the new phase. Progress calls only adjust the counts. The window is
 * built from the factory on the first present() that can make one and is kept afterwards.
 * m_hasPendingUpdate is set when an update is offered and cleared on skip, on no update found and
 * after installation, and each clear fires onUpdateCleared.
 */
#include "core/updates/ToviUserDriver.hpp"

namespace tovi::app {

ToviUserDriver::ToviUserDriver(UpdateWindowFactory makeWindow, QString appVersion)
    : m_makeWindow(std::move(makeWindow))
    , m_appVersion(std::move(appVersion))
{
}

ToviUserDriver::~ToviUserDriver() = default;

void ToviUserDriver::present()
{
    // Once a window exists, the factory is not called again; with no factory, or with a null
    // result, nothing is shown.
    if (!m_window && m_makeWindow)
        m_window = m_makeWindow(m_model);
    if (m_window)
        m_window->present();
}

void ToviUserDriver::hide()
{
    if (m_window)
        m_window->hide();
}

void ToviUserDriver::presentIfPending()
{
    if (m_hasPendingUpdate)
        present();
}

void ToviUserDriver::clearPending()
{
    m_hasPendingUpdate = false;
    if (onUpdateCleared)
        onUpdateCleared();
}

void ToviUserDriver::showUpdatePermissionRequest(std::function<void(UpdatePermission)> reply)
{
    // Answers at once with UpdatePermission{true, false} and shows nothing.
    reply(UpdatePermission{true, false});
}

void ToviUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel)
{
    // reset clears the previous step's actions before cancel is installed, so no earlier button
    // action survives into this screen.
    m_model.reset();
    m_model.onCancel = std::move(cancel);
    m_model.setPhase(UpdatePhase::checking());
    present();
}

void ToviUserDriver::showUpdateFound(const UpdateItem& item, UpdateState state, std::function<void(UpdateChoice)> reply)
{
    m_model.reset();
    // The description is shown as plain text only when the item has no release-notes URL.
    if (item.description && !item.releaseNotesUrl)
        m_model.setReleaseNotesText(*item.description);
    m_model.onInstall = [reply] { reply(UpdateChoice::install); };
    m_model.onLater = [reply] { reply(UpdateChoice::dismiss); };
    // Only skip clears the pending state; Later keeps the update pending, so presentIfPending can
    // show it again.
    m_model.onSkip = [this, reply] {
        reply(UpdateChoice::skip);
        clearPending();
    };
    m_model.setPhase(UpdatePhase::available(item.displayVersion,
                                            m_appVersion.isEmpty() ? QStringLiteral("your version") : m_appVersion));
    m_hasPendingUpdate = true;
    if (onUpdateAvailable)
        onUpdateAvailable(item.displayVersion);
    // A background check only records the offer and tells the owner; the window appears only for a
    // user-initiated check.
    if (state.userInitiated)
        present();
}

void ToviUserDriver::showUpdateReleaseNotes(const QByteArray& data) { m_model.setReleaseNotesHTML(data); }

void ToviUserDriver::showUpdateReleaseNotesFailedToDownload(const QString&) {}

void ToviUserDriver::showUpdateNotFound(const QString&, std::function<void()> acknowledge)
{
    m_model.reset();
    // Finding no update also drops any earlier offer and fires onUpdateCleared.
    clearPending();
    // The closure answers the framework first and then hides the window.
    m_model.onAcknowledge = [this, acknowledge] {
        acknowledge();
        hide();
    };
    m_model.setPhase(UpdatePhase::upToDate(m_appVersion));
    present();
}

void ToviUserDriver::showUpdaterError(const QString& error, std::function<void()> acknowledge)
{
    m_model.reset();
    m_model.onAcknowledge = [this, acknowledge] {
        acknowledge();
        hide();
    };
    m_model.setPhase(UpdatePhase::error(error));
    present();
}

void ToviUserDriver::showDownloadInitiated(std::function<void()> cancel)
{
    // The model is not reset here: only cancel, the received count and the phase change.
    m_model.onCancel = std::move(cancel);
    m_model.setBytesReceived(0);
    m_model.setPhase(UpdatePhase::downloading());
    present();
}

void ToviUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) { m_model.setExpectedBytes(length); }

void ToviUserDriver::showDownloadDidReceiveData(std::uint64_t length)
{
    // Each call reports one chunk's length, which is added to the running total.
    m_model.setBytesReceived(m_model.bytesReceived() + length);
}

void ToviUserDriver::showDownloadDidStartExtractingUpdate()
{
    // Cancel is withdrawn once extraction starts, which matches the extracting layout having no
    // buttons.
    m_model.onCancel = nullptr;
    m_model.setPhase(UpdatePhase::extracting());
    present();
}

void ToviUserDriver::showExtractionReceivedProgress(double fraction) { m_model.setExtractionProgress(fraction); }

void ToviUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply)
{
    // Only install and later are replaced; this phase's layout shows no other buttons.
    m_model.onInstall = [reply] { reply(UpdateChoice::install); };
    m_model.onLater = [reply] { reply(UpdateChoice::dismiss); };
    m_model.setPhase(UpdatePhase::readyToInstall());
    present();
}

void ToviUserDriver::showInstallingUpdate(bool, std::function<void()>)
{
    // Installing reuses the extracting phase, so the window keeps showing preparation; both
    // arguments are ignored.
    m_model.setPhase(UpdatePhase::extracting());
    present();
}

void ToviUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledge)
{
    // No window is shown here: the framework is acknowledged at once and the window is hidden.
    clearPending();
    acknowledge();
    hide();
}

void ToviUserDriver::showUpdateInFocus() { present(); }

void ToviUserDriver::dismissUpdateInstallation() { hide(); }

} // namespace tovi::app
