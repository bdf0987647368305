/*
 * Holds the Phones section's decisions as free functions over a phone list and a reference minute.
 * PhonesModel keeps that minute along with the disconnect and reset state. A self-rearming timer
 * refreshes the minute while the section is shown, and so does listChanged(). The rendezvous
 * client's signals are forwarded as list, layout and notice changes. Disconnect and reset run on
 * the client, and their callbacks are guarded against the model being destroyed.
 */
#include "core/pairing/PhonesModel.hpp"

#include "core/base/Clock.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/base/Fmt.hpp"
#include "core/pairing/PairingModel.hpp"
#include "core/rendezvous/Rendezvous.hpp"

#include <QPointer>

namespace tovi::app {

namespace {

QString lowerPlatform(const QString& platform) { return platform.toLower(); }

} // namespace

PhonesLayout phonesLayout(const std::vector<PairedPhone>& phones, std::optional<bool> isPaired)
{
    // An empty list still gets the list layout when the client says a phone is paired. An unknown
    // or false status with no phones gets inline pairing.
    if (!phones.empty() || isPaired == true)
        return PhonesLayout::phoneList;
    return PhonesLayout::inlinePairing;
}

bool isPhoneActive(const PairedPhone& phone, const QDateTime& minute)
{
    if (!phone.lastSeenAt)
        return false;
    // For example, a phone seen 119 s before the minute gives 119000 < 120000, so it is active; at
    // 120 s it is not. A time after the minute makes msecsTo negative, which also counts as
    // active.
    return phone.lastSeenAt->msecsTo(minute) < qint64(PhonesModel::kActiveSeconds) * 1000;
}

QString phoneName(const PairedPhone& phone)
{
    if (phone.name) {
        const QString name = displayPhoneName(*phone.name);
        if (!name.isEmpty())
            return name;
    }
    // Any platform other than "android" in any letter case, including an empty one, falls back to
    // "iPhone".
    return lowerPlatform(phone.platform) == QLatin1String("android") ? QStringLiteral("Android phone")
                                                                     : QStringLiteral("iPhone");
}

QString platformLabel(const QString& platform)
{
    const QString lower = lowerPlatform(platform);
    if (lower == QLatin1String("ios"))
        return QStringLiteral("iOS");
    if (lower == QLatin1String("android"))
        return QStringLiteral("Android");
    return QStringLiteral("Phone");
}

QString deviceSymbol(const QString& platform)
{
    return lowerPlatform(platform) == QLatin1String("android") ? QStringLiteral("candybarphone") : QStringLiteral("iphone");
}

QString secondaryLine(const PairedPhone& phone, bool active, const QDateTime& minute)
{
    const QString label = platformLabel(phone.platform);
    if (active)
        return label + QStringLiteral(" · active now");
    if (phone.lastSeenAt)
        return label + QStringLiteral(" · last seen ") + Fmt::relative(*phone.lastSeenAt, minute);
    return label + QStringLiteral(" · paired ") + Fmt::relative(phone.addedAt, minute);
}

QString summaryLine(const std::vector<PairedPhone>& phones, const QDateTime& minute)
{
    if (phones.empty())
        return QStringLiteral("A phone is paired with this computer.");
    const auto n = phones.size();
    // For example, three phones with one seen within 120 s give "3 phones paired · 1 active now";
    // a single phone gives "1 phone paired".
    QString line = QStringLiteral("%1 phone%2 paired").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    const auto active = std::count_if(phones.begin(), phones.end(),
                                      [&minute](const PairedPhone& p) { return isPhoneActive(p, minute); });
    if (active > 0)
        line += QStringLiteral(" · %1 active now").arg(active);
    return line;
}

QString disconnectMessage(const PairedPhone& phone)
{
    return phoneName(phone)
           + QStringLiteral(" will stop receiving runs and pushes, and must scan the pairing QR "
                            "again before it can Tovi to this computer.");
}

std::vector<ReceivedRow> receivedRows(const std::vector<NoteRunPair>& runs, const QDateTime& minute)
{
    std::vector<ReceivedRow> rows;
    for (const NoteRunPair& entry : runs) {
        // Runs keep the order they are given in, so the rows are newest first only when the caller
        // passes them that way.
        if (rows.size() == PhonesModel::kReceivedRows)
            break;
        rows.push_back({fromCore(entry.run.id), runStateForExitCode(entry.run.exitCode), fromCore(entry.note.title),
                        fromCore(entry.run.project), Fmt::relative(fromCore(entry.run.startedAt), minute)});
    }
    return rows;
}

PhonesModel::PhonesModel(Rendezvous& rendezvous, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_rendezvous(rendezvous)
    , m_clock(clock)
    , m_minute(clock.now())
{
    // A phone-list change moves the minute and may change the layout; the paired flag affects only
    // the layout.
    connect(&m_rendezvous, &Rendezvous::pairedPhonesChanged, this, &PhonesModel::listChanged);
    connect(&m_rendezvous, &Rendezvous::pairedPhonesChanged, this, &PhonesModel::layoutChanged);
    connect(&m_rendezvous, &Rendezvous::isPairedChanged, this, &PhonesModel::layoutChanged);
    connect(&m_rendezvous, &Rendezvous::deviceTokenRevokedChanged, this, &PhonesModel::codePairingNoticeChanged);
}

QString PhonesModel::codePairingNotice() const
{
    if (!m_rendezvous.deviceTokenRevoked())
        return {};
    return QStringLiteral("The pairing service gave this computer its old key again: phones paired by code must "
                          "pair again by QR.");
}

PhonesModel::~PhonesModel() { m_clock.cancelTimer(m_timer); }

void PhonesModel::shown()
{
    // Without this guard, a second shown() before hidden() would start a second timer chain.
    if (m_shown)
        return;
    m_shown = true;
    tick();
}

void PhonesModel::hidden()
{
    m_shown = false;
    m_clock.cancelTimer(m_timer);
    m_timer = 0;
}

void PhonesModel::tick()
{
    m_minute = m_clock.now();
    // Each tick arms the next one, so the minute steps every 30 s until hidden() cancels the
    // pending timer.
    m_timer = m_clock.startTimer(kMinuteStep, this, [this] { tick(); });
    Q_EMIT minuteChanged();
}

void PhonesModel::listChanged()
{
    const QDateTime now = m_clock.now();
    // An unchanged time emits nothing, so several list changes at the same instant cause no
    // redraw.
    if (now == m_minute)
        return;
    m_minute = now;
    Q_EMIT minuteChanged();
}

PhonesLayout PhonesModel::layout() const { return phonesLayout(m_rendezvous.pairedPhones(), m_rendezvous.isPaired()); }

void PhonesModel::askToDisconnect(const PairedPhone& phone)
{
    m_phoneToDisconnect = phone;
    Q_EMIT phoneToDisconnectChanged();
}

void PhonesModel::cancelDisconnect()
{
    if (!m_phoneToDisconnect)
        return;
    m_phoneToDisconnect.reset();
    Q_EMIT phoneToDisconnectChanged();
}

void PhonesModel::confirmDisconnect()
{
    if (!m_phoneToDisconnect)
        return;
    // The phone is copied out first because the callback may clear m_phoneToDisconnect. The dialog
    // stays bound to it until the reply arrives.
    const PairedPhone phone = *m_phoneToDisconnect;
    QPointer<PhonesModel> guard(this);
    // The guard drops the reply if the model is gone. The selection is cleared only if it is still
    // this phone, so a confirmation opened meanwhile for another phone stays.
    m_rendezvous.disconnectPhone(phone, [guard, id = phone.id](bool) {
        // The result is not shown: the refreshed list tells.
        if (guard && guard->m_phoneToDisconnect && guard->m_phoneToDisconnect->id == id)
            guard->cancelDisconnect();
    });
}

QString PhonesModel::resetButtonLabel() const
{
    return m_resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset…");
}

void PhonesModel::confirmReset()
{
    if (m_resetting)
        return;
    // The flag blocks a second reset until the client's callback runs, and the callback clears it
    // whatever the outcome.
    m_resetting = true;
    Q_EMIT resettingChanged();
    QPointer<PhonesModel> guard(this);
    m_rendezvous.reset([guard] {
        if (!guard)
            return;
        guard->m_resetting = false;
        Q_EMIT guard->resettingChanged();
    });
}

} // namespace tovi::app
