#pragma once
// Keeps the computer reachable from outside the local network: runs `cloudflared` in quick-tunnel
// mode towards the daemon's loopback port, picks the public https URL out of its output and hands
// every new URL to the caller's callback, then looks after the tunnel: a 45 s start watchdog, a
// probe of the public URL 15 s after it is known and every 120 s after that (two failures in a row
// restart), a check after each wake from sleep, and respawns after an exit with back-off 3, 6, 12,
// 24, 30 s. GUI thread only; every timer runs on the injected Clock. Destroying the manager ends a
// tunnel still running.
#include "core/base/Clock.hpp"
#include "core/base/ServiceLog.hpp"
#include "core/reachability/TunnelService.hpp"
#include "core/reachability/TunnelState.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::app {

class ChildProcess;
class ProcessLauncher;
class StatusProbe;
class WakeNotifier;

class TunnelManager final : public QObject, public RecoverableTunnel, public TunnelService {
    Q_OBJECT
public:
    using State = TunnelState;
    using URLCallback = std::function<void(const QString& url)>;

    struct Options {
        // The host suffix of the public URLs the tool prints.
        QString quickTunnelDomain = QStringLiteral("trycloudflare.com");
        // Where the tool is looked for, in order; the first executable regular file is used.
        QStringList candidates = defaultCloudflaredCandidates();
    };

    static constexpr std::size_t kMaxIngestCharacters = 32'000;
    static constexpr std::size_t kKeptIngestCharacters = 8'000;

    TunnelManager(Clock& clock, ProcessLauncher& launcher, StatusProbe& probe, WakeNotifier* wake, LogSink log,
                  Options options, QObject* parent = nullptr);
    ~TunnelManager() override;

    // Launches the tool unless a process exists (then nothing happens, not even a new callback).
    void start(int daemonPort, URLCallback onURLAssigned) override;
    // Replaces callback and port and starts a fresh process: at once, or after the current exits.
    void restart(int daemonPort, URLCallback onURLAssigned);
    // Ends the tunnel and keeps it ended until the next start or restart.
    void stop() override;

    // RecoverableTunnel: restarts a failed or stopped tunnel unless stop() ended it.
    TunnelState tunnelState() const override { return m_state; }
    bool deliberatelyStopped() const override { return m_deliberatelyStopped; }
    void recover() override;

    State state() const { return m_state; }
    bool hasProcess() const { return m_process != nullptr; }

    // Takes one chunk of the tool's output (valid UTF-8) and looks for the URL while not running.
    // The pipes feed it; public so the benchmark can too.
    void ingest(std::string_view chunk);
    std::size_t ingestBufferBytes() const { return m_ingestBuffer.size(); }

    // Next to the tovi executable, /usr/local/bin, /usr/bin; never the search path.
    static QStringList defaultCloudflaredCandidates();
    // "recover(): tunnel <state> — restarting", the failure message as a quoted, escaped literal.
    static QString recoverLine(const State& state);

Q_SIGNALS:
    void stateChanged();

private:
    enum class Stream { output, error };
    using StoredCallback = std::optional<URLCallback>;

    void startWith(int daemonPort, StoredCallback onURLAssigned);
    void restartWith(int daemonPort, StoredCallback onURLAssigned);
    std::optional<QString> locateProgram() const;
    void setState(State state);
    void ingestBytes(Stream stream, const QByteArray& bytes);
    void trimIngestBuffer();
    static std::size_t resumeSearchAt(std::string_view searched, std::size_t from);
    void handleExit(int status);
    void scheduleRespawn();
    void scheduleStartWatchdog(int daemonPort);
    void cancelStartWatchdog();
    void startHealthCheckLoop(int daemonPort, StoredCallback onURLAssigned);
    void cancelHealthCheckLoop();
    void healthCheckStep(std::uint64_t loop, int daemonPort, StoredCallback onURLAssigned);
    void probeTunnel(std::function<void(bool healthy)> done);
    void installWakeObserver();
    void recoverAfterWake();
    StoredCallback storedOrNoop() const;

    Clock& m_clock;
    ProcessLauncher& m_launcher;
    StatusProbe& m_probe;
    WakeNotifier* m_wake;
    const LogSink m_log;
    const Options m_options;
    const std::string m_domain;

    State m_state = State::stopped();
    std::unique_ptr<ChildProcess> m_process;
    std::string m_ingestBuffer;
    std::size_t m_searchFrom = 0; // the buffer before it holds no match, now or later
    std::string m_outputCarry;    // an unfinished UTF-8 character at the end of the last read
    std::string m_errorCarry;
    StoredCallback m_onURLAssigned;
    int m_lastDaemonPort = 9876;
    std::uint64_t m_healthLoop = 0; // the running loop's number; 0: none
    std::uint64_t m_healthLoopCounter = 0;
    Clock::TimerId m_healthTimer = 0;
    int m_consecutiveFailures = 0;
    double m_respawnBackoffSeconds = 0;
    bool m_wakeObserverInstalled = false;
    Clock::TimerId m_startWatchdog = 0;
    bool m_pendingRestart = false;
    bool m_deliberatelyStopped = false;
};

} // namespace tovi::app
