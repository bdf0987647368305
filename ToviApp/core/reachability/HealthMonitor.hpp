#pragma once
// The application's one verdict on its own health: green when the daemon answers on loopback, the
// Claude Code tool is executable and the tunnel runs or is not installed at all (local network
// only, with that as the reason); amber when only the tunnel is not running;
// red when the daemon does not answer or the tool cannot be run; starting while the server starts.
// Probes every 15 s (counted from the end of the previous probe) and at once when the server's state
// changes, drives the tunnel's recovery when it stays down while the daemon answers, logs in
// "tovi.health" and shows one desktop notification per red streak once it has lasted 30 s. The tool
// tested is the one the running server started with (it keeps that path until it restarts). GUI
// thread; timers on the injected Clock. Every collaborator outlives the monitor.
#include "core/base/Clock.hpp"
#include "core/base/ServiceLog.hpp"
#include "core/reachability/TunnelState.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

class AppConfig;
class DesktopNotifier;
class ServerStatusReader;
class StatusProbe;

class HealthMonitor final : public QObject {
    Q_OBJECT
public:
    class OverallStatus {
    public:
        enum class Kind { amber, red, starting, green };

        static OverallStatus amber(QString reason) { return OverallStatus(Kind::amber, std::move(reason)); }
        static OverallStatus red(QString reason) { return OverallStatus(Kind::red, std::move(reason)); }
        static OverallStatus starting() { return OverallStatus(Kind::starting, {}); }
        static OverallStatus green(QString reason = {}) { return OverallStatus(Kind::green, std::move(reason)); }

        Kind kind() const { return m_kind; }
        const QString& reason() const { return m_reason; }
        // "AMBER(reason)", "RED(reason)", "STARTING", "GREEN", or "GREEN(reason)" when it has one.
        QString describe() const;

        friend bool operator==(const OverallStatus&, const OverallStatus&) = default;

    private:
        OverallStatus(Kind kind, QString reason)
            : m_kind(kind)
            , m_reason(std::move(reason))
        {
        }
        Kind m_kind;
        QString m_reason;
    };

    static constexpr std::chrono::seconds kProbeInterval{15};
    static constexpr std::chrono::seconds kLocalProbeTimeout{2};
    static constexpr std::chrono::seconds kRedBeforeNotifying{30};

    // Reads the server's state through `supervisor`, the tunnel's through `tunnel` and the configured
    // port and tool through `config`; nothing is probed before start().
    HealthMonitor(Clock& clock, StatusProbe& probe, DesktopNotifier& notifier, const ServerStatusReader& supervisor,
                  RecoverableTunnel& tunnel, const AppConfig& config, LogSink log, QObject* parent = nullptr);

    // Replaces a running probe loop with a new one whose first probe runs at once; returns at once.
    void start();

    // The server's state or bound port changed: the pending probe (or the one in flight, whose answer
    // is then dropped) gives way to one at once, and the 15 s wait restarts from its end. It counts
    // toward the red streak, not toward the tunnel's recovery. Ignored before start() and while a
    // running server has not bound its port yet (that change follows).
    void serverChanged();

    OverallStatus status() const { return m_status; }

    // "running", "starting", "stopped", "not installed" or "failed(<message>)".
    static QString tunnelText(const TunnelState& state);
    // The notification body with &, < and > escaped (the reason may hold a user's path).
    static QString notificationBody(const QString& reason);

Q_SIGNALS:
    void statusChanged();
    // After every probe, whether the verdict changed or not.
    void published();

private:
    struct Reading {
        bool serverRunning;
        bool serverStarting;
        int port;
        QString claudeBin;
        std::chrono::milliseconds startedAt;
    };

    enum class ProbeKind { timed, extra };

    void probeOnce(std::uint64_t loop, ProbeKind kind);
    void finishProbe(std::uint64_t loop, ProbeKind kind, const Reading& reading, bool localAnswered);
    void scheduleNextProbe(std::uint64_t loop);
    void trackRedStreak(const OverallStatus& verdict);
    void postRedNotification(const QString& reason);
    void deliverNotification(const QString& body);

    Clock& m_clock;
    StatusProbe& m_probe;
    DesktopNotifier& m_notifier;
    const ServerStatusReader& m_supervisor;
    RecoverableTunnel& m_tunnel;
    const AppConfig& m_config;
    const LogSink m_log;

    OverallStatus m_status = OverallStatus::starting();
    std::uint64_t m_loop = 0; // the running probe loop's number; 0: none
    Clock::TimerId m_nextProbe = 0;
    std::optional<std::chrono::milliseconds> m_redSince;
    bool m_notifiedThisRedStreak = false;
    bool m_notificationAuthRequested = false;
    int m_probeCount = 0;
    int m_tunnelDownProbes = 0;
};

} // namespace tovi::app
