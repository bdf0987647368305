/*
 * Forwards the dispatch reporter's two calls to the push and telemetry senders, and the update
 * check's query, action and availability signal to the updater.
 */
#include "core/shell/ServiceAdapters.hpp"

#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/TelemetrySender.hpp"
#include "core/updates/UpdaterController.hpp"

namespace tovi::app {

void SenderDispatchReporter::notifyDispatchComplete(const std::optional<QString>& noteTitle, const QString& summary,
                                                    int exitCode, const QString& host)
{
    m_notifications.notifyDispatchComplete(noteTitle, summary, exitCode, host);
}

void SenderDispatchReporter::record(std::int64_t durationMs, bool ok) { m_telemetry.record(durationMs, ok); }

UpdaterUpdateCheck::UpdaterUpdateCheck(UpdaterController& updater, QObject* parent)
    : UpdateCheck(parent)
    , m_updater(updater)
{
    // A signal-to-signal connection: each change the updater announces is re-emitted as the update
    // check's own, which the tray menu listens to.
    connect(&m_updater, &UpdaterController::canCheckForUpdatesChanged, this, &UpdateCheck::canCheckForUpdatesChanged);
}

bool UpdaterUpdateCheck::canCheckForUpdates() const { return m_updater.canCheckForUpdates(); }

void UpdaterUpdateCheck::checkForUpdates() { m_updater.checkForUpdates(); }

} // namespace tovi::app
