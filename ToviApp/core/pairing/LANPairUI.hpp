#pragma once
// Asks the user about each LAN pairing request and answers the daemon's coordinator. The
// coordinator calls requestLANPairApproval on its event-loop thread; it logs and hands the request
// to the GUI thread at once. There one alert is open at a time (later requests wait their turn,
// and one no longer pending when its turn comes is never shown); "Reject" is the default and the
// escape button, and an alert still open when its request's 60 s run out closes without an answer.
// Approval hands the phone currentPayload(). The settings, client and coordinator are held weakly.
// Made only by create(); the last reference may go on any thread, the object is deleted on the
// GUI thread.
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "pairing/LANPairApprovalPayload.hpp"
#include "pairing/LANPairApprover.hpp"

#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tovi {
class LANPairCoordinator;
}

namespace tovi::app {

class AlertHandle;
class AlertPort;
class AppConfig;
class Clock;
class Rendezvous;

class LANPairUI final : public LANPairApprover, public std::enable_shared_from_this<LANPairUI> {
public:
    static constexpr std::chrono::seconds kRequestLifetime{60};

    // Builds the approver and registers it with the coordinator (which holds it weakly).
    static std::shared_ptr<LANPairUI> create(AppConfig* config, Rendezvous* rendezvous,
                                             const std::shared_ptr<LANPairCoordinator>& coordinator, AlertPort& alerts,
                                             Clock& clock, PairingEnvironment environment);
    ~LANPairUI() override;

    // Any thread; returns at once.
    void requestLANPairApproval(const std::string& id, const std::string& phoneName,
                                const std::string& peerAddress) override;
    // GUI thread: queues the request and shows its alert when its turn comes.
    void present(const QString& id, const QString& phoneName, const QString& peerAddress);
    // Told (GUI thread) the phone's name each time the user approves a request and the phone is
    // handed its credentials.
    void setApprovalObserver(std::function<void(const QString& phoneName)> observer)
    {
        m_approvalObserver = std::move(observer);
    }
    // What an approved phone receives; absent when the settings object is gone. GUI thread.
    std::optional<LANPairApprovalPayload> currentPayload() const;

    static constexpr int kTitleNameLength = 24;
    // The alert's texts for a phone name (cleaned as the coordinator cleans it, shown isolated): the
    // title names it cut to 24 user-perceived characters and "…", the text starts with it whole in
    // quotes.
    static QString titleName(const QString& phoneName);
    static QString alertTitle(const QString& phoneName);
    static QString alertText(const QString& phoneName, const QString& peerAddress);

private:
    struct Request {
        QString id;
        QString phoneName;
        QString peerAddress;
        std::chrono::milliseconds receivedAt; // Clock::monotonic()
    };

    LANPairUI(AppConfig* config, Rendezvous* rendezvous, std::weak_ptr<LANPairCoordinator> coordinator, AlertPort& alerts,
              Clock& clock, PairingEnvironment environment);
    void present(Request request);
    void showNext();
    void answer(const Request& request, int button);
    void expireOpenAlert();

    const QPointer<AppConfig> m_config;
    const QPointer<Rendezvous> m_rendezvous;
    const std::weak_ptr<LANPairCoordinator> m_coordinator;
    AlertPort& m_alerts;
    Clock& m_clock;
    const PairingEnvironment m_environment;

    // GUI thread only.
    std::function<void(const QString&)> m_approvalObserver;
    std::deque<Request> m_waiting;
    std::optional<Request> m_shown;
    std::shared_ptr<AlertHandle> m_alert;
    bool m_closingForExpiry = false;
    std::uint64_t m_expiryTimer = 0;
    std::unique_ptr<QObject> m_context; // the GUI-thread context of the alert and its timer
};

// The request id as logs show it: its first 8 characters.
QString shortRequestId(const QString& id);

} // namespace tovi::app
