/*
 * Derives the sidebar badge, status line and banner as static functions of their inputs, and holds
 * the paired-status poll and the Reconnect flag as instance state. Each poll round calls the
 * status fetch, then, from its callback, the phone fetch, then arms one Clock timer that starts
 * the next round. m_round tags every chain, so callbacks from a stopped or restarted round return
 * without acting.
 */
#include "core/mainwindow/MainWindowModel.hpp"

#include "core/config/UnreadableSettingsNotice.hpp"

#include <QPointer>

namespace tovi::app {

MainWindowModel::MainWindowModel(Clock& clock, Fetch fetchPairedStatus, Fetch fetchPairedPhones, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_fetchStatus(std::move(fetchPairedStatus))
    , m_fetchPhones(std::move(fetchPairedPhones))
{
}

// Stopping here cancels the pending timer and bumps the round, so callbacks still in flight do
// nothing.
MainWindowModel::~MainWindowModel() { stopPolling(); }

std::optional<QString> MainWindowModel::badge(MainSection section, std::size_t noteCount, std::size_t phoneCount)
{
    std::size_t count = 0;
    if (section == MainSection::notes)
        count = noteCount;
    else if (section == MainSection::phones)
        count = phoneCount;
    if (count == 0)
        return std::nullopt;
    return QString::number(count);
}

MainWindowModel::StatusLine MainWindowModel::statusLine(const HealthMonitor::OverallStatus& status)
{
    switch (status.kind()) {
    case HealthMonitor::OverallStatus::Kind::green:
        return {QStringLiteral("Listening"), &Theme::sage, false};
    case HealthMonitor::OverallStatus::Kind::amber:
        return {QStringLiteral("Recovering"), &Theme::amber, false};
    case HealthMonitor::OverallStatus::Kind::red:
        return {QStringLiteral("Offline"), &Theme::rose, false};
    case HealthMonitor::OverallStatus::Kind::starting:
        break;
    }
    return {QStringLiteral("Starting"), &Theme::amber, true};
}

std::optional<MainWindowModel::Banner> MainWindowModel::banner(const TunnelState& tunnel, const ServerStatus& server,
                                                               bool reconnecting)
{
    // Nothing else can be mended while the settings cannot be read: it goes first.
    if (!server.unreadableSettings.isEmpty())
        return Banner{BannerKind::serverDown, UnreadableSettingsNotice::message(server.unreadableSettings),
                      UnreadableSettingsNotice::kTryAgain, &Theme::rose, false};
    // Checked before the server, so a failed tunnel wins when both have failed. Its acting flag
    // follows the Reconnect state.
    if (tunnel.kind() == TunnelState::Kind::failed)
        return Banner{BannerKind::tunnelDown, QStringLiteral("Tunnel is down. Your phone can\u2019t reach this computer."),
                      QStringLiteral("Reconnect"), &Theme::amber, reconnecting};
    if (server.state != ServerState::failed)
        return std::nullopt;
    QString message = QStringLiteral("Tovi\u2019s daemon isn\u2019t running.");
    // A positive port is named: 8080 gives "port 8080 is in use". A value of 0 or less keeps the
    // plain message.
    if (server.portInUse > 0)
        message = QStringLiteral("Tovi\u2019s daemon isn\u2019t running: port %1 is in use. Change it in Settings \u203a "
                                 "Connection, or free it and press Start.")
                      .arg(server.portInUse);
    return Banner{BannerKind::serverDown, message, QStringLiteral("Start"), &Theme::rose, false};
}

void MainWindowModel::startPolling()
{
    // A second start while polling is ignored, so two chains never run at once.
    if (m_polling)
        return;
    m_polling = true;
    ++m_round;
    fetchRound();
}

void MainWindowModel::stopPolling()
{
    m_polling = false;
    m_fetching = false;
    // Bumping the round makes every callback of the current chain a no-op. m_fetching is cleared
    // at once, even though a request may still be running.
    ++m_round;
    if (m_timer) {
        m_clock.cancelTimer(*m_timer);
        m_timer.reset();
    }
}

void MainWindowModel::fetchRound()
{
    // The timer that fired is forgotten first, so a later stop does not cancel a used id.
    m_timer.reset();
    m_fetching = true;
    const std::uint64_t round = m_round;
    // The QPointer lets a callback that arrives after this object is destroyed see null and
    // return.
    QPointer<MainWindowModel> self(this);
    m_fetchStatus([self, round] {
        if (!self || self->m_round != round)
            return;
        self->m_fetchPhones([self, round] {
            if (!self || self->m_round != round)
                return;
            self->m_fetching = false;
            // The next round is timed from the end of both fetches, not from its start. A fetch
            // that never calls done stalls the poll.
            self->m_timer = self->m_clock.startTimer(kPollInterval, self, [self, round] {
                if (self && self->m_round == round)
                    self->fetchRound();
            });
        });
    });
}

void MainWindowModel::beginReconnect() { setReconnecting(true); }

void MainWindowModel::endReconnect() { setReconnecting(false); }

void MainWindowModel::tunnelStateChanged(const TunnelState& state)
{
    // Only failed or notInstalled end the busy state here; every other state leaves it as it is.
    if (state.kind() == TunnelState::Kind::failed || state.kind() == TunnelState::Kind::notInstalled)
        setReconnecting(false);
}

void MainWindowModel::setReconnecting(bool on)
{
    // Emits only on a real change.
    if (m_reconnecting == on)
        return;
    m_reconnecting = on;
    Q_EMIT reconnectingChanged();
}

} // namespace tovi::app
