#pragma once
// What the main window shows, without the widgets: the sidebar's badges, the status line's word,
// colour and dot, the one degraded banner, the paired-status poll and the Reconnect state. The
// poll fetches at start() (status, then phones), again 8 s after both have ended, never two at
// once, and not after stop(); its timers run on the injected Clock. GUI thread.
#include "core/base/Clock.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/MainSection.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/reachability/TunnelState.hpp"
#include "core/server/ServerStatusReader.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tovi::app {

class MainWindowModel : public QObject {
    Q_OBJECT
public:
    struct StatusLine {
        QString word;
        const ThemeColor* colour;
        bool breathing; // a pulsing dot; otherwise a still one
    };

    enum class BannerKind { tunnelDown, serverDown };
    struct Banner {
        BannerKind kind;
        QString message;
        QString actionLabel;
        const ThemeColor* tone;
        bool acting;
    };

    static constexpr std::chrono::seconds kPollInterval{8};

    // Calls `done` on the GUI thread once the request has ended, successfully or not.
    using Fetch = std::function<void(std::function<void()> done)>;

    MainWindowModel(Clock& clock, Fetch fetchPairedStatus, Fetch fetchPairedPhones, QObject* parent = nullptr);
    ~MainWindowModel() override;

    // Notes and Phones show their count when it is not 0; every other section shows nothing.
    static std::optional<QString> badge(MainSection section, std::size_t noteCount, std::size_t phoneCount);
    static StatusLine statusLine(const HealthMonitor::OverallStatus& status);
    // A settings file that cannot be read beats everything ("Try Again" reads it again); then a
    // failed tunnel beats a failed server; no other state raises a banner. A server that failed
    // because its port is taken names the port.
    static std::optional<Banner> banner(const TunnelState& tunnel, const ServerStatus& server, bool reconnecting);

    // The paired-status poll.
    void startPolling();
    void stopPolling();
    bool isFetching() const { return m_fetching; }

    // Reconnect: busy from the click until the tunnel reports a URL, or reports failed again.
    bool reconnecting() const { return m_reconnecting; }
    void beginReconnect();
    void endReconnect();
    // Follows the tunnel's state while reconnecting: failed (or no tunnel program at all) ends it, so
    // the button does not stay busy.
    void tunnelStateChanged(const TunnelState& state);

Q_SIGNALS:
    void reconnectingChanged();

private:
    void fetchRound();
    void setReconnecting(bool on);

    Clock& m_clock;
    Fetch m_fetchStatus;
    Fetch m_fetchPhones;
    bool m_polling = false;
    bool m_fetching = false;
    std::uint64_t m_round = 0; // bumped at every start and stop: a late answer of an older round is dropped
    std::optional<Clock::TimerId> m_timer;
    bool m_reconnecting = false;
};

} // namespace tovi::app
