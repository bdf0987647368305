/*
 * Drives the pairing screen: it builds the pairing payload from the settings, the rendezvous
 * client and the environment, and renders a QR image only when the payload's JSON text changes. It
 * also shows a one-time code with a countdown, and a confirmation once a phone pairs. shown()
 * starts two timers: a tick that refreshes m_now for the countdown, and a chain of paired-status
 * polls. hidden() stops both timers and masks the code. m_generation goes up on each hide, so poll
 * replies and timers from an earlier showing do nothing. Rendezvous signals unmask the code,
 * rebuild the payload and fire the one-time paired callback.
 */
#include "core/PairingModel.hpp"

#include "core/AppConfig.hpp"
#include "core/Clock.hpp"
#include "core/CoreConversions.hpp"
#include "core/QRCode.hpp"
#include "core/Rendezvous.hpp"
#include "pairing/LANPairCoordinator.hpp"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tovi::app {

namespace {

// Splits text at grapheme cluster boundaries, so a letter with combining marks counts as one part;
// empty text gives an empty list.
QStringList graphemes(const QString& text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary returns -1 once past the end; each boundary closes the slice that began at
    // the previous one.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // Skips zero-length slices, so no empty string enters the list.
        if (end > start)
            parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

} // namespace

// The checks run in a fixed order: refreshing first, then an error with no code, then no expiry,
// then expired, then the countdown. The tone is amber once fewer than 30 seconds remain, which
// includes a code that has already expired.
OtpHint otpHint(bool refreshing, const std::optional<QString>& code, const std::optional<QString>& lastError,
                const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    HintTone tone = HintTone::tertiary;
    double remaining = 0;
    if (expiresAt) {
        // Converts to seconds with the fraction kept: an expiry 12,500 ms away gives 12.5.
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
    // Truncates toward zero: 0.9 s left gives 0 and reads as expired; 75.6 s gives 75.
    const auto whole = static_cast<long long>(std::trunc(remaining));
    if (whole < 1)
        return {QStringLiteral("Code expired — refresh below."), tone};
    // Minutes, then seconds padded to two digits: 75 gives "Expires in 1:15", and 65 gives "1:05".
    return {QStringLiteral("Expires in %1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0')), tone};
}

// Takes the first three and the last three graphemes. "ABC123" gives "ABC" and "123". A shorter
// code makes the groups overlap: "ABCD" gives "ABC" and "BCD". Empty text gives two empty strings.
CodeGroups codeGroups(const QString& code)
{
    const QStringList parts = graphemes(code);
    return {parts.mid(0, 3).join(QString()), parts.mid(std::max<qsizetype>(0, parts.size() - 3)).join(QString())};
}

// Stopped and starting share the amber "Bringing up" line; only the notInstalled line sets the
// third field, to false.
PairingStatusLine pairingStatusLine(const TunnelState& tunnel)
{
    switch (tunnel.kind()) {
    case TunnelState::Kind::running:
        return {QStringLiteral("Waiting for your phone…"), StatusTone::ember};
    case TunnelState::Kind::failed:
        return {QStringLiteral("Tunnel failed — pairing works on the same WiFi."), StatusTone::rose};
    case TunnelState::Kind::notInstalled:
        return {QStringLiteral("Phones pair on this network (no tunnel installed)."), StatusTone::secondary, false};
    case TunnelState::Kind::stopped:
    case TunnelState::Kind::starting:
        break;
    }
    return {QStringLiteral("Bringing up the tunnel…"), StatusTone::amber};
}

QString displayPhoneName(const QString& name)
{
    // Converts to the core string type for LANPairCoordinator's cleaning, then back.
    return fromCore(LANPairCoordinator::cleanPhoneName(toCore(name)));
}

// Looks only at the first paired phone. It falls back to the generic line when the list is empty,
// the phone has no name, or the cleaned name is empty.
QString pairedName(const std::vector<PairedPhone>& phones)
{
    if (!phones.empty() && phones.front().name) {
        const QString name = displayPhoneName(*phones.front().name);
        if (!name.isEmpty())
            return name + QStringLiteral(" is connected.");
    }
    return QStringLiteral("Your phone is connected.");
}

// Uses QRCode::image when no renderer is given. m_lastPaired is seeded from the current state, so
// an already paired client does not count as a rise. m_issued is the issue time in milliseconds
// that goes into the payload.
PairingModel::PairingModel(AppConfig& config, Rendezvous& rendezvous, Clock& clock, PairingEnvironment environment,
                           std::function<void()> onPaired, QrRenderer renderer, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_rendezvous(rendezvous)
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_onPaired(std::move(onPaired))
    , m_renderer(renderer ? std::move(renderer) : QrRenderer(&QRCode::image))
    , m_lastPaired(rendezvous.isPaired())
    , m_now(clock.now())
    , m_issued(clock.now().toMSecsSinceEpoch())
{
    connect(&m_rendezvous, &Rendezvous::isPairedChanged, this, &PairingModel::pairedStatusChanged);
    connect(&m_rendezvous, &Rendezvous::pairedPhonesChanged, this, [this] {
        // Re-emits only while the confirmation is up, since the phone list changes nothing else on
        // this model.
        if (showsConfirmation())
            Q_EMIT confirmationChanged();
    });
    // A new code or a new expiry unmasks the card directly, even one masked by hidden() or
    // requestNewCode().
    for (auto signal : {&Rendezvous::pairingCodeChanged, &Rendezvous::pairingCodeExpiresAtChanged}) {
        connect(&m_rendezvous, signal, this, [this] {
            m_codeHidden = false;
            Q_EMIT codeCardChanged();
        });
    }
    connect(&m_rendezvous, &Rendezvous::lastErrorChanged, this, &PairingModel::codeCardChanged);
    // A new device id, public URL, token or port all change the payload, so each rebuilds it.
    connect(&m_rendezvous, &Rendezvous::deviceIdChanged, this, &PairingModel::refreshPayload);
    for (auto signal : {&AppConfig::publicURLChanged, &AppConfig::tokenChanged, &AppConfig::portChanged})
        connect(&m_config, signal, this, &PairingModel::refreshPayload);
    // Builds the payload and QR now, so an image exists before the first shown().
    refreshPayload();
}

// Both timer callbacks capture this as a raw pointer, so both timers are cancelled here.
PairingModel::~PairingModel()
{
    m_clock.cancelTimer(m_tickTimer);
    m_clock.cancelTimer(m_pollTimer);
}

// Repeated calls are ignored. Re-seeding m_issued gives the payload a fresh issue time on each
// showing.
void PairingModel::shown()
{
    if (m_shown)
        return;
    m_shown = true;
    m_lastPaired = m_rendezvous.isPaired();
    m_now = m_clock.now();
    m_issued = m_now.toMSecsSinceEpoch();
    refreshPayload();
    // The refresh reply may arrive after the model is gone; the guard checks for that, and the
    // code is unmasked only when one came back.
    QPointer<PairingModel> guard(this);
    m_rendezvous.refreshPairingCode([guard](std::optional<QString> code) {
        if (guard && code)
            guard->unmaskCode();
    });
    // tick() starts this timer again each time it runs.
    m_tickTimer = m_clock.startTimer(kTick, this, [this] { tick(); });
    poll(m_generation);
    Q_EMIT codeCardChanged();
}

// Masking the code keeps a reopened screen from showing the old code until the next code or expiry
// change arrives.
void PairingModel::hidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    // Bumped before the timers are cancelled, so a poll reply already on its way finds a stale
    // generation and stops.
    ++m_generation;
    m_clock.cancelTimer(m_tickTimer);
    m_clock.cancelTimer(m_pollTimer);
    // Zeroed so the destructor's cancels have no old ids to act on.
    m_tickTimer = m_pollTimer = 0;
    m_codeHidden = true;
    Q_EMIT codeCardChanged();
}

// Refreshes the clock reading behind the countdown and schedules the next tick.
void PairingModel::tick()
{
    m_now = m_clock.now();
    m_tickTimer = m_clock.startTimer(kTick, this, [this] { tick(); });
    Q_EMIT codeCardChanged();
}

// Each reply is dropped if the model is gone, hidden, or hidden and shown again (the generation
// moved). Otherwise it rebuilds the payload and schedules the next poll after kPollPause, so the
// chain continues only within one showing.
void PairingModel::poll(std::uint64_t generation)
{
    QPointer<PairingModel> guard(this);
    m_rendezvous.fetchPairedStatus([guard, generation] {
        if (!guard || !guard->m_shown || guard->m_generation != generation)
            return;
        PairingModel* self = guard.data();
        self->refreshPayload(); // a new LAN address or host name shows within a poll
        self->m_pollTimer = self->m_clock.startTimer(kPollPause, self, [self, generation] {
            // The timer has fired, so its id is cleared before anything else.
            self->m_pollTimer = 0;
            if (self->m_shown && self->m_generation == generation)
                self->poll(generation);
        });
    });
}

// Detects a rising edge of an optional<bool>: unknown to true and false to true both count, true
// to true does not. m_firedPaired is only set here, so onPaired runs at most once per model, and
// only while shown.
void PairingModel::pairedStatusChanged()
{
    const std::optional<bool> paired = m_rendezvous.isPaired();
    const bool rose = paired == true && m_lastPaired != true;
    m_lastPaired = paired;
    if (rose && m_shown && !m_firedPaired) {
        m_firedPaired = true;
        Q_EMIT confirmationChanged();
        if (m_onPaired)
            m_onPaired();
        return;
    }
    // Once the confirmation has fired, any later change, such as unpairing, makes the view re-read
    // showsConfirmation().
    if (m_firedPaired)
        Q_EMIT confirmationChanged();
}

void PairingModel::setTunnelState(const TunnelState& state)
{
    // Equal states emit nothing, so repeated tunnel reports cause no redraws.
    if (m_tunnel == state)
        return;
    m_tunnel = state;
    Q_EMIT statusChanged();
}

void PairingModel::toggleMode()
{
    m_showOTP = !m_showOTP;
    Q_EMIT modeChanged();
}

QString PairingModel::modeLinkText() const
{
    return m_showOTP ? QStringLiteral("Show QR code") : QStringLiteral("Can’t scan?");
}

// Masks the old code while a new one is fetched. The reply unmasks only if a code came back, but
// it always clears the refreshing state, so a failure still ends the spinner.
void PairingModel::requestNewCode()
{
    setRefreshing(true);
    m_codeHidden = true;
    Q_EMIT codeCardChanged();
    QPointer<PairingModel> guard(this);
    m_rendezvous.refreshPairingCode([guard](std::optional<QString> code) {
        if (!guard)
            return;
        if (code)
            guard->unmaskCode();
        guard->setRefreshing(false);
    });
}

void PairingModel::setRefreshing(bool refreshing)
{
    // Emits only on a real change; requestNewCode relies on this when the reply lands.
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT codeCardChanged();
}

void PairingModel::unmaskCode()
{
    // Emits only when the code was actually masked.
    if (!m_codeHidden)
        return;
    m_codeHidden = false;
    Q_EMIT codeCardChanged();
}

bool PairingModel::showsConfirmation() const
{
    // Needs both conditions, so unpairing after the callback hides the confirmation again.
    return m_firedPaired && m_rendezvous.isPaired() == true;
}

QString PairingModel::pairedName() const
{
    return app::pairedName(m_rendezvous.pairedPhones());
}

std::optional<QString> PairingModel::code() const
{
    // A masked code reads as no code, and the same holds for expiresAt below; hint() and
    // codeBoxContent() follow from this.
    return m_codeHidden ? std::nullopt : m_rendezvous.pairingCode();
}

std::optional<QDateTime> PairingModel::expiresAt() const
{
    return m_codeHidden ? std::nullopt : m_rendezvous.pairingCodeExpiresAt();
}

CodeBoxContent PairingModel::codeBoxContent() const
{
    // Refreshing takes priority over a code that is still shown.
    if (m_refreshing)
        return CodeBoxContent::refreshing;
    return code() ? CodeBoxContent::code : CodeBoxContent::placeholder;
}

OtpHint PairingModel::hint() const
{
    // Uses m_now, which only tick() and shown() update, so the countdown moves once per tick.
    return otpHint(m_refreshing, code(), m_rendezvous.lastError(), expiresAt(), m_now);
}

void PairingModel::refreshPayload()
{
    // The payload object is always stored, but the QR is rendered again and qrChanged emitted only
    // when the JSON text differs; m_renderCount counts those renders.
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
