#pragma once
// The real services as the start-up sequence and the tray menu see them where an interface spans
// more than one object or needs more than forwarding: the push and telemetry senders, the updater. The adapted objects must outlive their adapters. GUI thread,
// except DispatchReporter's calls (any thread, as the senders are).
#include "core/shell/DispatchReporter.hpp"
#include "core/shell/UpdateCheck.hpp"

namespace tovi::app {

class NotificationSender;
class TelemetrySender;
class UpdaterController;

class SenderDispatchReporter final : public DispatchReporter {
public:
    SenderDispatchReporter(NotificationSender& notifications, TelemetrySender& telemetry)
        : m_notifications(notifications)
        , m_telemetry(telemetry)
    {
    }
    void notifyDispatchComplete(const std::optional<QString>& noteTitle, const QString& summary, int exitCode,
                                const QString& host) override;
    void record(std::int64_t durationMs, bool ok) override;

private:
    NotificationSender& m_notifications;
    TelemetrySender& m_telemetry;
};

class UpdaterUpdateCheck final : public UpdateCheck {
public:
    explicit UpdaterUpdateCheck(UpdaterController& updater, QObject* parent = nullptr);
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

private:
    UpdaterController& m_updater;
};

} // namespace tovi::app
