/*
 * Builds the update controller's behaviour around one gate: the constructor judges the key, starts
 * the updater only for a real one, and arms a one-shot first check. The updater's state is
 * mirrored into local fields through queued connections, and the driver's callbacks feed the
 * available version. checkForUpdates and unavailableNotice build their text from the same two
 * alert builders, so a menu's one-line notice matches the alert a check would show. The destructor
 * cancels the timer and drops the updater before the driver it reports to.
 */
#include "core/updates/UpdaterController.hpp"

#include "core/base/NotifyingAssign.hpp"
#include "core/ports/AlertPort.hpp"
#include "core/ports/DesktopPort.hpp"

namespace tovi::app {

namespace {

// The error becomes the alert's body under a fixed title, with a single "OK" button;
// unavailableNotice reuses only the title.
AlertSpec startFailureAlert(const QString& error)
{
    return AlertSpec{QStringLiteral("Auto-update couldn\u2019t start"), error, {QStringLiteral("OK")}};
}

// The alpha-mode alert; its first button opens the download page when `realPage`.
AlertSpec alphaModeAlert(const QUrl& downloadPage, bool realPage)
{
    AlertSpec spec;
    // Without a real page the alert has one "OK" button and no default or escape button set.
    if (!realPage) {
        // Nothing to point a user at: say what updating means for this build instead.
        spec.title = QStringLiteral("Automatic updates are off in this build.");
        spec.text = QStringLiteral("To update, install a newer Tovi package or rebuild from source.");
        spec.buttons = {QStringLiteral("OK")};
        return spec;
    }
    spec.title = QStringLiteral("Auto-update isn't enabled yet");
    spec.text = QStringLiteral("Tovi is in alpha. Auto-update turns on once release packages are signed and the "
                               "update-signing key pair has been generated (see UPDATES in man tovi).\n\n"
                               "For now, grab the latest version at\n")
                + downloadPage.toString();
    spec.buttons = {QStringLiteral("Open Download Page"), QStringLiteral("Not now")};
    // Button 0 is the one showAlphaModeAlert's callback answers by opening the page; escape maps
    // to "Not now".
    spec.defaultButton = 0;
    spec.escapeButton = 1;
    return spec;
}

} // namespace

bool UpdaterController::isPlaceholder(const std::optional<QString>& key)
{
    // The absence test comes first, so *key is read only when present; "my-PlaceHolder-key" counts
    // whatever its length, and any key of 29 characters counts too.
    return !key || key->isEmpty() || key->toUpper().contains(QLatin1String("PLACEHOLDER")) || key->size() < 30;
}

// Members are built in declaration order, so m_userDriver exists before makeUpdater is handed a
// reference to it.
UpdaterController::UpdaterController(UpdaterSetup setup, Clock& clock, AlertPort& alerts, DesktopPort& desktop,
                                     QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_alerts(alerts)
    , m_desktop(desktop)
    , m_downloadPage(setup.downloadPage)
    , m_isPlaceholderKey(isPlaceholder(setup.publicKey))
    , m_userDriver(std::move(setup.makeWindow), setup.appVersion)
    , m_updater(setup.makeUpdater(m_userDriver))
{
    // The starting values are read before the connections below exist, so the first mirrored state
    // is the updater's current one.
    m_automaticallyChecks = m_updater->automaticallyChecksForUpdates();
    m_userDriver.onUpdateAvailable = [this](const QString& version) { setAvailableVersion(version); };
    m_userDriver.onUpdateCleared = [this] { setAvailableVersion(std::nullopt); };
    m_canCheckForUpdates = m_updater->canCheckForUpdates();
    m_lastCheckedAt = m_updater->lastUpdateCheckDate();

    // With a placeholder key start() is never called and m_startError stays empty; otherwise it
    // holds the reason start() returned, none on success.
    if (!m_isPlaceholderKey) {
        m_startError = m_updater->start();
        if (!m_startError) {
            // The timer clears its own id when it fires; the background check is skipped if the
            // driver has already announced a version in the meantime.
            m_firstCheck = m_clock.startTimer(kFirstCheckDelay, this, [this] {
                m_firstCheck = 0;
                if (!m_availableVersion)
                    m_updater->checkForUpdatesInBackground();
            });
        }
    }

    UpdateFramework* updater = m_updater.get();
    // Each handler rereads the updater's current value when the queued call runs instead of
    // carrying a value in the signal.
    connect(
        updater, &UpdateFramework::canCheckForUpdatesChanged, this,
        [this] { setCanCheckForUpdates(m_updater->canCheckForUpdates()); }, Qt::QueuedConnection);
    connect(
        updater, &UpdateFramework::lastUpdateCheckDateChanged, this,
        [this] { setLastCheckedAt(m_updater->lastUpdateCheckDate()); }, Qt::QueuedConnection);
    connect(
        updater, &UpdateFramework::automaticallyChecksForUpdatesChanged, this,
        [this] {
            assignAndNotify(this, m_automaticallyChecks, m_updater->automaticallyChecksForUpdates(),
                            &UpdaterController::automaticallyChecksForUpdatesChanged);
        },
        Qt::QueuedConnection);
}

UpdaterController::~UpdaterController()
{
    // Cancelling first keeps the pending first-check lambda from running against a destroyed
    // controller.
    m_clock.cancelTimer(m_firstCheck);
    // The updater goes first: whatever it still reports reaches a live driver.
    m_updater.reset();
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool on)
{
    // Placeholder key or failed start: the updater's setting is left unwritten and the mirrored
    // value and signal are left alone.
    if (unavailableNotice())
        return;
    // The updater is written only when its value differs; the signal then fires only if the
    // mirrored value changes.
    if (m_updater->automaticallyChecksForUpdates() != on)
        m_updater->setAutomaticallyChecksForUpdates(on);
    if (on == m_automaticallyChecks)
        return;
    m_automaticallyChecks = on;
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

void UpdaterController::checkForUpdates()
{
    // The placeholder key is tested before the start error; the updater is asked to check only
    // when neither applies.
    if (m_isPlaceholderKey) {
        showAlphaModeAlert(m_alerts, m_desktop, m_downloadPage);
        return;
    }
    if (m_startError) {
        // The only button is "OK", so the callback has nothing to do.
        m_alerts.show(startFailureAlert(*m_startError), [](int) {});
        return;
    }
    m_updater->checkForUpdates();
}

std::optional<QString> UpdaterController::unavailableNotice() const
{
    if (m_isPlaceholderKey)
        return alphaModeAlert(m_downloadPage, namesRealDownloadPage(m_downloadPage)).title;
    // For an error "no network" the notice reads "Auto-update couldn’t start: no network".
    if (m_startError)
        return startFailureAlert(*m_startError).title + QStringLiteral(": ") + *m_startError;
    return std::nullopt;
}

void UpdaterController::showPendingUpdate() { m_userDriver.presentIfPending(); }

bool UpdaterController::namesRealDownloadPage(const QUrl& page)
{
    const QString host = page.host().toLower();
    return page.isValid() && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"))
           && !host.isEmpty() && host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"));
}

void UpdaterController::showAlphaModeAlert(AlertPort& alerts, DesktopPort& desktop, const QUrl& downloadPage)
{
    const bool realPage = namesRealDownloadPage(downloadPage);
    // The callback keeps a pointer to the desktop port and a copy of the page, and decides with
    // realPage as judged when the alert was shown.
    DesktopPort* opener = &desktop;
    alerts.show(alphaModeAlert(downloadPage, realPage), [realPage, opener, downloadPage](int button) {
        if (realPage && button == 0)
            opener->openUrl(downloadPage);
    });
}

void UpdaterController::setCanCheckForUpdates(bool can)
{
    assignAndNotify(this, m_canCheckForUpdates, can, &UpdaterController::canCheckForUpdatesChanged);
}

void UpdaterController::setLastCheckedAt(std::optional<QDateTime> when)
{
    assignAndNotify(this, m_lastCheckedAt, std::move(when), &UpdaterController::lastCheckedAtChanged);
}

// Called from the driver's callbacks; onUpdateCleared passes nullopt, which also lets a first
// check that has not fired yet run its background check.
void UpdaterController::setAvailableVersion(std::optional<QString> version)
{
    assignAndNotify(this, m_availableVersion, std::move(version), &UpdaterController::availableVersionChanged);
}

} // namespace tovi::app
