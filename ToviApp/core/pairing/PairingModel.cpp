/*
 * Drives the pairing card: the QR payload, the one-time code box and its hint, the tunnel status
 * line and the paired confirmation. The free functions format the hint, the code groups, the
 * status line and the paired name from plain values. PairingModel rebuilds the payload and its QR
 * image when the config or the rendezvous device id changes. Between shown() and hidden() it ticks
 * the clock for the countdown and polls the paired status in a chain tied to m_generation. It also
 * asks for a code tagged with m_codeRequest and watches LocalPairings. hidden() bumps both
 * counters, so answers and timers left over from an earlier showing are dropped. firePaired runs
 * at most once per model, because m_firedPaired is never cleared.
 */
#include "core/pairing/PairingModel.hpp"

#include "core/base/Clock.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/config/AppConfig.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/pairing/QRCode.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "pairing/LANPairCoordinator.hpp"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tovi::app {

namespace {

// Splits the text where a user sees character boundaries, so a code is grouped by visible
// characters rather than UTF-16 units. Zero-width pieces are skipped, and empty text gives an
// empty list.
QStringList graphemes(const QString& text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

} // namespace

OtpHint otpHint(bool refreshing, const std::optional<QString>& code, const std::optional<QString>& lastError,
                const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    // The tone is chosen before any branch, so the refreshing, error and expired texts also turn
    // amber once fewer than 30 s remain, including after expiry.
    HintTone tone = HintTone::tertiary;
    double remaining = 0;
    if (expiresAt) {
        remaining = double(now.msecsTo(*expiresAt)) / 1000.0;
        if (remaining < 30.0)
            tone = HintTone::amber;
    }
    if (refreshing)
        return {QStringLiteral("Generating a new code…"), tone};
    if (!code && lastError)
        return {*lastError, tone};
    if (!expiresAt)
        return {QStringLiteral("Enter this code in the Tovi app."), tone};
    // The countdown is truncated, not rounded: 95.7 s gives 95, shown as "Expires in 1:35", while
    // 0.9 s gives 0 and reads as expired.
    const auto whole = static_cast<long long>(std::trunc(remaining));
    if (whole < 1)
        return {QStringLiteral("Code expired — refresh below."), tone};
    return {QStringLiteral("Expires in %1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0')), tone};
}

CodeGroups codeGroups(const QString& code)
{
    const QStringList parts = graphemes(code);
    // Takes the first three and the last three graphemes: "ABC123" gives "ABC" and "123". Shorter
    // codes overlap: "ABCD" gives "ABC" and "BCD", and a code of three or fewer shows whole in
    // both groups.
    return {parts.mid(0, 3).join(QString()), parts.mid(std::max<qsizetype>(0, parts.size() - 3)).join(QString())};
}

PairingStatusLine pairingStatusLine(const TunnelState& tunnel, CodeService service)
{
    // Stopped and starting fall out of the switch to the amber "Bringing up" line. Only
    // notInstalled sets the third field, to false.
    switch (tunnel.kind()) {
    case TunnelState::Kind::running:
        return {QStringLiteral("Waiting for your phone…"), StatusTone::ember};
    case TunnelState::Kind::failed:
        return {QStringLiteral("Tunnel failed — pairing works on the same WiFi."), StatusTone::rose};
    case TunnelState::Kind::notInstalled:
        if (service == CodeService::absent)
            return {QStringLiteral("Phones pair on this network: scan the code, or ask from the Tovi app."),
                    StatusTone::secondary, false};
        return {QStringLiteral("Phones pair on this network."), StatusTone::secondary, false};
    case TunnelState::Kind::stopped:
    case TunnelState::Kind::starting:
        break;
    }
    return {QStringLiteral("Bringing up the tunnel…"), StatusTone::amber};
}

// Cleans the name exactly as the coordinator does, passing through the core string type and back.
QString displayPhoneName(const QString& name) { return fromCore(LANPairCoordinator::cleanPhoneName(toCore(name))); }

// Only the first rendezvous entry is checked: with phones [nullopt, "Kitchen phone"] the second
// name is never used, and the approved LAN name or the generic sentence is used instead. A name
// that cleans to empty also falls through.
QString pairedName(const QList<std::optional<QString>>& phones, const std::optional<QString>& lanPhoneName)
{
    if (!phones.isEmpty() && phones.front()) {
        const QString name = displayPhoneName(*phones.front());
        if (!name.isEmpty())
            return name + QStringLiteral(" is connected.");
    }
    if (lanPhoneName) {
        const QString name = displayPhoneName(*lanPhoneName);
        if (!name.isEmpty())
            return name + QStringLiteral(" is connected.");
    }
    return QStringLiteral("Your phone is connected.");
}

// m_paired and m_phoneNames start from the status source, so the first statusSourceChanged
// compares against the state at construction. m_issued stamps the payload built below.
PairingModel::PairingModel(AppConfig& config, Rendezvous& rendezvous, const StatusSource& status, Clock& clock,
                           PairingEnvironment environment, std::function<void()> onPaired, QrRenderer renderer,
                           QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_rendezvous(rendezvous)
    , m_status(status)
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_onPaired(std::move(onPaired))
    , m_renderer(renderer ? std::move(renderer) : QrRenderer(&QRCode::image))
    , m_paired(status.isPaired())
    , m_phoneNames(status.pairedPhoneNames())
    , m_now(clock.now())
    , m_issued(clock.now().toMSecsSinceEpoch())
{
    connect(&m_status, &StatusSource::changed, this, &PairingModel::statusSourceChanged);
    connect(&m_rendezvous, &Rendezvous::lastErrorChanged, this, &PairingModel::codeCardChanged);
    connect(&m_rendezvous, &Rendezvous::deviceIdChanged, this, &PairingModel::refreshPayload);
    // Any change to the public URL, the token or the port rebuilds the payload.
    for (auto signal : {&AppConfig::publicURLChanged, &AppConfig::tokenChanged, &AppConfig::portChanged})
        connect(&m_config, signal, this, &PairingModel::refreshPayload);
    refreshPayload();
}

PairingModel::~PairingModel()
{
    // Undoes the watch() made by shown() or acceptLocalPairings, only while the card is still
    // shown.
    if (m_shown && m_local)
        m_local->unwatch();
    m_clock.cancelTimer(m_tickTimer);
    m_clock.cancelTimer(m_pollTimer);
}

void PairingModel::shown()
{
    if (m_shown)
        return;
    m_shown = true;
    // Resets the baseline so statusSourceChanged reacts only to changes after this showing.
    m_paired.reset(m_status.isPaired());
    m_now = m_clock.now();
    // Each showing stamps the payload with a new issue time.
    m_issued = m_now.toMSecsSinceEpoch();
    refreshPayload();
    if (serviceConfigured()) {
        QPointer<PairingModel> guard(this);
        // The request number is incremented here; adoptCode drops any answer whose number is no
        // longer the latest.
        m_rendezvous.refreshPairingCode([guard, request = ++m_codeRequest](std::optional<QString> code) {
            if (guard)
                guard->adoptCode(request, code);
        });
    }
    m_tickTimer = m_clock.startTimer(kTick, this, [this] { tick(); });
    poll(m_generation);
    Q_EMIT codeCardChanged();
    // fireIfAlreadyPaired covers a pairing that happened before the card was shown.
    if (m_local) {
        m_local->watch();
        fireIfAlreadyPaired();
    }
}

void PairingModel::acceptLocalPairings(LocalPairings& local)
{
    // Only the first LocalPairings is accepted; later calls are ignored.
    if (m_local)
        return;
    m_local = &local;
    connect(&local, &LocalPairings::pairingSeen, this, &PairingModel::localPairingSeen);
    if (m_shown) {
        local.watch();
        fireIfAlreadyPaired();
    }
}

void PairingModel::fireIfAlreadyPaired()
{
    if (m_firedPaired)
        return;
    // The service status comes first and counts as not local. An unknown status (empty optional)
    // is not treated as paired.
    if (m_status.isPaired() == true)
        firePaired(false);
    else if (m_local->seen())
        firePaired(true);
}

void PairingModel::localPairingSeen()
{
    // Local pairings count only while the card is shown.
    if (m_shown && !m_firedPaired)
        firePaired(true);
}

void PairingModel::firePaired(bool locally)
{
    // Both flags are set before onPaired runs, so the callback and any listeners see the
    // confirmation state.
    m_firedPaired = true;
    m_firedLocally = locally;
    Q_EMIT confirmationChanged();
    if (m_onPaired)
        m_onPaired();
}

bool PairingModel::serviceConfigured() const { return m_status.rendezvousConfigured(); }

void PairingModel::hidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_local)
        m_local->unwatch();
    // Bumping the generation makes any poll callback or pause timer still in flight end its chain.
    ++m_generation;
    m_clock.cancelTimer(m_tickTimer);
    m_clock.cancelTimer(m_pollTimer);
    m_tickTimer = m_pollTimer = 0;
    // The existing comment covers this; the cleared code and expiry reset the code box too.
    ++m_codeRequest; // an answer still on its way is not this card's any more
    m_code.reset();
    m_expiresAt.reset();
    Q_EMIT codeCardChanged();
}

void PairingModel::tick()
{
    m_now = m_clock.now();
    // Each timer fires once, so tick arms the next one itself.
    m_tickTimer = m_clock.startTimer(kTick, this, [this] { tick(); });
    Q_EMIT codeCardChanged();
}

void PairingModel::poll(std::uint64_t generation)
{
    QPointer<PairingModel> guard(this);
    // The chain runs as fetch, then payload refresh, then a kPollPause wait, then fetch again. It
    // continues only while shown and within the same generation.
    m_rendezvous.fetchPairedStatus([guard, generation] {
        if (!guard || !guard->m_shown || guard->m_generation != generation)
            return;
        PairingModel* self = guard.data();
        self->refreshPayload(); // a new LAN address or host name shows within a poll
        self->m_pollTimer = self->m_clock.startTimer(kPollPause, self, [self, generation] {
            self->m_pollTimer = 0;
            if (self->m_shown && self->m_generation == generation)
                self->poll(generation);
        });
    });
}

void PairingModel::statusSourceChanged()
{
    // A change of names re-emits only while the confirmation is visible, since the paired name
    // depends on them.
    if (m_phoneNames.changed(m_status.pairedPhoneNames()) && showsConfirmation())
        Q_EMIT confirmationChanged();
    const std::optional<bool> paired = m_status.isPaired();
    if (!m_paired.changed(paired))
        return;
    // Paired turning true while shown fires once. After firing, any later change, such as losing
    // the pairing, re-emits, because showsConfirmation reads the live status.
    if (paired == true && m_shown && !m_firedPaired) {
        firePaired(false);
        return;
    }
    if (m_firedPaired)
        Q_EMIT confirmationChanged();
}

void PairingModel::setTunnelState(const TunnelState& state)
{
    if (m_tunnel == state)
        return;
    m_tunnel = state;
    Q_EMIT statusChanged();
}

bool PairingModel::offersCode() const { return serviceConfigured(); }

PairingStatusLine PairingModel::status() const
{
    return pairingStatusLine(m_tunnel, serviceConfigured() ? CodeService::configured : CodeService::absent);
}

void PairingModel::toggleMode()
{
    // Switching to the code view needs the service; switching back to the QR view is always
    // allowed.
    if (!m_showOTP && !offersCode())
        return;
    m_showOTP = !m_showOTP;
    Q_EMIT modeChanged();
}

QString PairingModel::modeLinkText() const
{
    return m_showOTP ? QStringLiteral("Show QR code") : QStringLiteral("Can’t scan?");
}

void PairingModel::requestNewCode()
{
    if (!serviceConfigured())
        return;
    // The code is cleared at once so the box shows refreshing until the answer arrives.
    setRefreshing(true);
    m_code.reset();
    m_expiresAt.reset();
    Q_EMIT codeCardChanged();
    QPointer<PairingModel> guard(this);
    m_rendezvous.refreshPairingCode([guard, request = ++m_codeRequest](std::optional<QString> code) {
        if (!guard)
            return;
        guard->adoptCode(request, code);
        // Refreshing ends when any answer arrives, whether or not adoptCode took it.
        guard->setRefreshing(false);
    });
}

void PairingModel::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT codeCardChanged();
}

void PairingModel::adoptCode(std::uint64_t request, const std::optional<QString>& code)
{
    // Only the newest request of this showing counts: a code asked for by another card, or by
    // this one before it was hidden, never shows here.
    if (!code || !m_shown || request != m_codeRequest)
        return;
    // The expiry is read from the rendezvous when the code is adopted. An empty answer leaves the
    // box cleared.
    m_code = code;
    m_expiresAt = m_rendezvous.pairingCodeExpiresAt();
    Q_EMIT codeCardChanged();
}

bool PairingModel::showsConfirmation() const
{
    // A pairing this computer saw itself has no service status that could withdraw it.
    return m_firedPaired && (m_firedLocally || m_status.isPaired() == true);
}

QString PairingModel::pairedName() const
{
    return app::pairedName(m_status.pairedPhoneNames(), m_local ? m_local->lanPhoneName() : std::nullopt);
}

std::optional<QString> PairingModel::code() const { return m_code; }

std::optional<QDateTime> PairingModel::expiresAt() const { return m_expiresAt; }

CodeBoxContent PairingModel::codeBoxContent() const
{
    // Refreshing wins over a code that is still held.
    if (m_refreshing)
        return CodeBoxContent::refreshing;
    return code() ? CodeBoxContent::code : CodeBoxContent::placeholder;
}

OtpHint PairingModel::hint() const
{
    // Without a rendezvous service the hint is a fixed text with no countdown.
    if (!serviceConfigured())
        return {QString::fromUtf8(kNoRendezvousCodeHint), HintTone::tertiary};
    return otpHint(m_refreshing, code(), m_rendezvous.lastError(), expiresAt(), m_now);
}

void PairingModel::refreshPayload()
{
    // The payload object is always replaced, but the QR image is rendered again only when its JSON
    // text changed; m_renderCount counts those renders.
    const PairingFacts facts = gatherPairingFacts(m_config, &m_rendezvous, m_environment);
    PairingPayload payload = PairingPayloadBuilder::build(facts, m_issued);
    QString json = payload.jsonString();
    m_payload = std::move(payload);
    if (json == m_payloadJson)
        return;
    m_payloadJson = std::move(json);
    m_qr = m_renderer(m_payloadJson, kQrSize);
    ++m_renderCount;
    Q_EMIT qrChanged();
}

} // namespace tovi::app
