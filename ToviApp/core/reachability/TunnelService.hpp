#pragma once
// The public quick tunnel as the start-up sequence and the quit see it. GUI thread.
#include <QString>

#include <functional>

namespace tovi::app {

class TunnelService {
public:
    virtual ~TunnelService() = default;
    // Starts the tunnel to the local port. `onURLAssigned` may run on any thread, once for each
    // public URL the tunnel reports.
    virtual void start(int daemonPort, std::function<void(const QString& url)> onURLAssigned) = 0;
    // Stops the tunnel by request so it is not started again; the child is reaped (SIGKILL after
    // 3 s). Returns within about 5 s. A tunnel that never started is skipped without error.
    virtual void stop() = 0;
};

} // namespace tovi::app
