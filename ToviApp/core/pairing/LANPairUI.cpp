/*
 * Shows LAN pairing requests from a LANPairCoordinator as approval alerts, one at a time.
 * requestLANPairApproval posts each request to the GUI thread, where present() queues it in
 * m_waiting. showNext then opens an alert for the first request still pending and within its
 * lifetime. The alert's callback, or the expiry timer through expireOpenAlert, ends in answer(),
 * which approves with the current pairing credentials or rejects. answer() then queues showNext
 * for the next request. Resetting m_context in the destructor turns late alert callbacks into
 * no-ops.
 */
#include "core/pairing/LANPairUI.hpp"

#include "core/base/Clock.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/base/ToviLog.hpp"
#include "core/config/AppConfig.hpp"
#include "core/ports/AlertPort.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "pairing/LANPairCoordinator.hpp"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <QThread>

namespace tovi::app {

namespace {

const QString kCategory = QStringLiteral("tovi.lanpair");

constexpr int kApproveButton = 0;
constexpr int kRejectButton = 1;

// Names go through the coordinator's cleanPhoneName, so the alerts and the logs show the same
// cleaned name.
QString cleanName(const QString& phoneName)
{
    return QString::fromStdString(LANPairCoordinator::cleanPhoneName(phoneName.toStdString()));
}

bool onGuiThread()
{
    // Gives false without an application object. The deleter in create() checks for that case
    // separately and then deletes at once.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// The first 8 characters, for logs. A shorter id comes back whole.
QString shortRequestId(const QString& id) { return id.left(8); }

QString LANPairUI::titleName(const QString& phoneName)
{
    const QString name = cleanName(phoneName);
    // Counts grapheme clusters, not UTF-16 units, so a cut never splits a character built from
    // several code points.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary()) {
        // Cuts only when text follows the kTitleNameLength-th cluster, so a name of exactly that
        // many clusters stays whole, without an ellipsis. Whitespace at the cut is trimmed before
        // the ellipsis.
        if (++count == kTitleNameLength && at < name.size())
            return name.left(at).trimmed() + QChar(0x2026);
    }
    return name;
}

QString LANPairUI::alertTitle(const QString& phoneName)
{
    return QStringLiteral("Pair with %1?").arg(isolatedForDisplay(titleName(phoneName)));
}

QString LANPairUI::alertText(const QString& phoneName, const QString& peerAddress)
{
    // The whole name, quoted, so a name that reads like the alert's own words is seen as a name.
    return QChar(0x201C) + isolatedForDisplay(cleanName(phoneName)) + QChar(0x201D)
           + QStringLiteral(" found this computer on your WiFi and wants to send notes through Tovi. "
                            "Approve only if you started this on your phone.\nFrom ")
           + peerAddress;
}

std::shared_ptr<LANPairUI> LANPairUI::create(AppConfig* config, Rendezvous* rendezvous,
                                             const std::shared_ptr<LANPairCoordinator>& coordinator, AlertPort& alerts,
                                             Clock& clock, PairingEnvironment environment)
{
    // The coordinator may drop the last reference on its event-loop thread; the alert and the
    // timer belong to the GUI thread, so deletion always happens there.
    std::shared_ptr<LANPairUI> ui(new LANPairUI(config, rendezvous, coordinator, alerts, clock, std::move(environment)),
                                  [](LANPairUI* p) {
                                      if (onGuiThread() || !QCoreApplication::instance())
                                          delete p;
                                      else
                                          QMetaObject::invokeMethod(
                                              QCoreApplication::instance(), [p] { delete p; }, Qt::QueuedConnection);
                                  });
    // A null coordinator is accepted: m_coordinator is then expired, and present() refuses every
    // request.
    if (coordinator)
        coordinator->setApprover(ui);
    ToviLog::info(kCategory, QStringLiteral("LANPairUI constructed; approver wired to coordinator"));
    return ui;
}

LANPairUI::LANPairUI(AppConfig* config, Rendezvous* rendezvous, std::weak_ptr<LANPairCoordinator> coordinator,
                     AlertPort& alerts, Clock& clock, PairingEnvironment environment)
    : m_config(config)
    , m_rendezvous(rendezvous)
    , m_coordinator(std::move(coordinator))
    , m_alerts(alerts)
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_context(std::make_unique<QObject>())
{
}

LANPairUI::~LANPairUI()
{
    // The timer is cancelled first so it cannot fire into a half-destroyed object. Queued requests
    // are dropped without an answer.
    m_clock.cancelTimer(m_expiryTimer);
    m_waiting.clear();
    if (auto alert = std::move(m_alert)) {
        // Closing answers the callback, which must not reach this half-destroyed object.
        m_context.reset();
        alert->close();
    }
}

void LANPairUI::requestLANPairApproval(const std::string& id, const std::string& phoneName, const std::string& peerAddress)
{
    const QString requestId = QString::fromStdString(id);
    const QString name = cleanName(QString::fromStdString(phoneName));
    const QString peer = QString::fromStdString(peerAddress);
    ToviLog::info(kCategory, QStringLiteral("approval requested id=%1 phone=%2").arg(shortRequestId(requestId), name));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The request's lifetime started when the coordinator recorded it, just before this call.
    const std::chrono::milliseconds receivedAt = m_clock.monotonic();
    // Posted to the application object so present() runs on the GUI thread. Only a weak pointer is
    // captured, so a UI destroyed in between is not touched.
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this(), requestId, name, peer, receivedAt] {
            const std::shared_ptr<LANPairUI> self = weak.lock();
            if (!self) {
                ToviLog::warn(kCategory, QStringLiteral("approver deallocated; cannot present"));
                return;
            }
            self->present(Request{requestId, name, peer, receivedAt});
        },
        Qt::QueuedConnection);
}

void LANPairUI::present(const QString& id, const QString& phoneName, const QString& peerAddress)
{
    // A request presented directly starts its lifetime now.
    present(Request{id, cleanName(phoneName), peerAddress, m_clock.monotonic()});
}

void LANPairUI::present(Request request)
{
    ToviLog::info(kCategory, QStringLiteral("presenting approval alert for ") + request.phoneName);
    // Also checked here, not only in showNext, so a request is not queued when nothing could
    // answer it.
    if (m_coordinator.expired()) {
        ToviLog::warn(kCategory, QStringLiteral("coordinator deallocated; cannot present"));
        return;
    }
    m_waiting.push_back(std::move(request));
    showNext();
}

void LANPairUI::showNext()
{
    // Loops so that requests already settled or past their lifetime are skipped in one call, until
    // one is shown or the queue is empty.
    while (!m_shown && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        const std::shared_ptr<LANPairCoordinator> coordinator = m_coordinator.lock();
        if (!coordinator) {
            ToviLog::warn(kCategory, QStringLiteral("coordinator deallocated; cannot present"));
            m_waiting.clear();
            return;
        }
        const auto state = coordinator->state(request.id.toStdString());
        const auto waited = m_clock.monotonic() - request.receivedAt;
        // A request that waited kRequestLifetime or longer in the queue is dropped, even when the
        // coordinator still reports it pending.
        if (!state || !state->isPending() || waited >= kRequestLifetime) {
            ToviLog::info(kCategory,
                          QStringLiteral("request id=%1 no longer pending; not shown").arg(shortRequestId(request.id)));
            continue;
        }

        AlertSpec spec;
        spec.title = alertTitle(request.phoneName);
        spec.text = alertText(request.phoneName, request.peerAddress);
        spec.buttons = {QStringLiteral("Approve"), QStringLiteral("Reject")};
        // The default and escape buttons are both Reject, so only choosing Approve approves.
        spec.defaultButton = kRejectButton;
        spec.escapeButton = kRejectButton;

        // Set before show(), because the port may call back during show(). answer() checks m_shown
        // against the request id.
        m_shown = request;
        m_closingForExpiry = false;
        // The callback checks this QPointer, so it does nothing once the destructor has reset
        // m_context.
        QPointer<QObject> context = m_context.get();
        std::shared_ptr<AlertHandle> alert = m_alerts.show(spec, [this, context, request](int button) {
            if (context)
                answer(request, button);
        });
        if (!m_shown || m_shown->id != request.id)
            return; // answered while being shown; answer() queued the next turn
        m_alert = std::move(alert);
        // The timer covers only the remaining lifetime. A request that waited 5 s in the queue
        // closes 5 s before a full lifetime from showing.
        m_expiryTimer = m_clock.startTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kRequestLifetime) - waited,
                                           m_context.get(), [this] { expireOpenAlert(); });
        if (m_alert)
            m_alert->raise();
    }
}

void LANPairUI::answer(const Request& request, int button)
{
    // An answer for an alert that is no longer the shown one is ignored, so each shown request is
    // answered once.
    if (!m_shown || m_shown->id != request.id)
        return;
    m_clock.cancelTimer(m_expiryTimer);
    m_expiryTimer = 0;
    // Read before the state is cleared. An alert closed for expiry neither approves nor rejects.
    const bool expired = m_closingForExpiry;
    m_shown.reset();
    m_alert.reset();
    m_closingForExpiry = false;

    if (expired) {
        ToviLog::info(kCategory, QStringLiteral("request id=%1 expired while shown").arg(shortRequestId(request.id)));
    } else if (const std::shared_ptr<LANPairCoordinator> coordinator = m_coordinator.lock()) {
        const std::string id = request.id.toStdString();
        // Approve without a payload, that is without a config, falls back to reject.
        const auto payload = button == kApproveButton ? currentPayload() : std::nullopt;
        if (payload) {
            coordinator->approve(id, *payload);
            ToviLog::info(kCategory, QStringLiteral("approved id=%1").arg(shortRequestId(request.id)));
            if (m_approvalObserver)
                m_approvalObserver(request.phoneName);
        } else {
            coordinator->reject(id);
            ToviLog::info(kCategory, QStringLiteral("rejected id=%1").arg(shortRequestId(request.id)));
        }
    } else {
        ToviLog::warn(kCategory, QStringLiteral("coordinator deallocated; cannot answer"));
    }
    // The next alert opens from the event loop, not inside the closing alert's callback.
    QMetaObject::invokeMethod(
        m_context.get(),
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->showNext();
        },
        Qt::QueuedConnection);
}

void LANPairUI::expireOpenAlert()
{
    // The timer has already fired, so its handle is cleared rather than cancelled later.
    m_expiryTimer = 0;
    if (!m_shown)
        return;
    m_closingForExpiry = true;
    if (const std::shared_ptr<AlertHandle> alert = m_alert)
        alert->close(); // answers kNoAnswer, which answer() takes as the expiry
    // m_closingForExpiry still being set means answer() did not run during close().
    if (m_shown && m_closingForExpiry) {
        // The port did not call back: finish here all the same.
        answer(*m_shown, AlertPort::kNoAnswer);
    }
}

std::optional<LANPairApprovalPayload> LANPairUI::currentPayload() const
{
    // Without a config there are no credentials, and answer() then rejects.
    if (!m_config)
        return std::nullopt;
    const PairingCredentials credentials = pairingCredentials(gatherPairingFacts(*m_config, m_rendezvous.data(),
                                                                                 m_environment));
    std::optional<std::string> deviceId;
    // The device id is passed on only when the credentials carry one.
    if (credentials.deviceId)
        deviceId = credentials.deviceId->toStdString();
    return LANPairApprovalPayload(credentials.url.toStdString(), credentials.token.toStdString(),
                                  credentials.host.toStdString(), std::move(deviceId));
}

} // namespace tovi::app
