#pragma once
// How the application ends ("Quit Tovi", SIGTERM, SIGINT), in this order: ask every run still
// going to end its processes (nothing waits for them or their archiving), stop the tunnel (its
// child reaped), withdraw the local-network advertisement, stop the server and wait for its thread, flush the log and
// standard streams, then end the process with std::quick_exit(0), so no static destructor runs
// under threads that still use the stores. Every wait is bounded. GUI thread; runs once.
#include <chrono>
#include <functional>

namespace tovi::app {

class AdvertiserService;
class ServerSupervisor;
class TunnelService;

class QuitSequence {
public:
    struct Steps {
        TunnelService& tunnel;
        AdvertiserService& advertiser;
        ServerSupervisor& supervisor;
        std::chrono::milliseconds serverBound{5000};
        std::function<void()> flushLog; // default: ToviLog::flush
        std::function<void(int)> exit;  // default: std::quick_exit
    };

    explicit QuitSequence(Steps steps);
    // Later calls (a second signal while quitting) return at once.
    void quit();

private:
    Steps m_steps;
    bool m_quitting = false;
};

} // namespace tovi::app
